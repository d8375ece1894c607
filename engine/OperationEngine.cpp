#include "engine/OperationEngine.h"

#include "core/Format.h"
#include "engine/Results.h"
#include "link/Framing.h"

#include <span>
#include <utility>

namespace vk::engine {

OperationEngine::OperationEngine(core::Station& station, EngineHooks hooks)
    : station_(station)
    , hooks_(std::move(hooks))
{
}

void OperationEngine::Begin(
    int slot, std::uint8_t step, bool timedProgress, std::uint16_t ticks, std::uint16_t total, bool blockwise)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    state.opState = step;
    state.timedProgress = timedProgress;
    StartStep(station_, ticks, total, blockwise, slot);
}

std::uint16_t OperationEngine::EepKiloBytes() const
{
    return static_cast<std::uint16_t>((station_.chip.eepSize + 1023u) / 1024u);
}

bool OperationEngine::NextBlock(int slot, int barOffset)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    state.blockPos = static_cast<std::uint16_t>(state.blockPos + 4);
    if (barOffset >= 0)
        SetBar(slot, state.blockPos + barOffset);
    return state.blockPos < state.blockEnd;
}

void OperationEngine::SetBar(int slot, int value)
{
    station_.gauges[slot].SetProgress(value);
    core::RefreshGauge(station_, slot);
}

bool OperationEngine::HasPayload(int slot, std::size_t n)
{
    if (packetLength_[slot] >= link::kHeaderSize + n + link::kCheckSize)
        return true;
    ReportResult(station_, link::kStatusBadFrame, slot);
    return false;
}

const std::uint8_t* OperationEngine::Payload(int slot) const
{
    return station_.shared.slots[slot].packetBuffer.data() + link::kHeaderSize;
}

void OperationEngine::ReportDifference(
    int slot, std::uint8_t step, std::uint32_t address, std::uint8_t image, std::uint8_t chip)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    // The box keeps the event loop running, Timer1 included; however long the
    // operator takes, the step must not end as a time-out meanwhile.
    const bool wasHeld = std::exchange(state.watchdogHeld, true);
    station_.ui.ShowMessage(core::MessageKind::Error,
        core::Format("Chip %d: Address=0x%0.8x,Buffer=0x%0.2x,Chip=0x%0.2x", slot + 1, address, image, chip),
        core::MessageButtons::YesAbort);
    state.watchdogHeld = wasHeld;
    // The chip failed verification whatever happened while the box was open.
    // A hang-up or a new device search may have ended the operation already;
    // then only the message is added.
    if (state.busy && state.opState == step)
        ReportResult(station_, kResultVerifyMismatch, slot);
    else
        core::SlotLog(station_, ResultMessage(kResultVerifyMismatch), slot);
}

void OperationEngine::RunDispatch(int slot, std::uint16_t frameLength)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    std::uint16_t packetLength = 0;
    const std::uint8_t status
        = link::DecodeFrame(std::span(state.frameBuffer.data(), frameLength), state.packetBuffer, packetLength);
    packetLength_[slot] = packetLength;
    if (status != 0) {
        EndOperation(station_, true, slot);
        ReportResult(station_, link::kStatusBadFrame, slot);
        return;
    }
    const std::uint8_t result = link::VerifyPacket(state.packetBuffer.data(), packetLength);
    if (state.packetBuffer[0] == 0xFD) {
        DisplayProgrammerReport(station_, slot);
        return;
    }
    HandleResponse(result, slot);
}

void OperationEngine::HandleResponse(std::uint8_t result, int slot)
{
    switch (station_.shared.slots[slot].opState) {
    case kStepDownloadStart: return OnDownloadStart(result, slot);
    case kStepFlashDownload: return OnFlashDownload(result, slot);
    case kStepEepDownload: return OnEepDownload(result, slot);
    case kStepBlankCheck: return OnBlankCheck(result, slot);
    case kStepErase: return OnErase(result, slot);
    case kStepProgram: return OnProgram(result, slot);
    case kStepEepProgram: return OnEepProgram(result, slot);
    case kStepVerify: return OnVerify(result, slot);
    case kStepEepVerify: return OnEepVerify(result, slot);
    case kStepOptionWrite: return OnOptionWrite(result, slot);
    case kStepFlashRead: return OnFlashRead(result, slot);
    case kStepEepRead: return OnEepRead(result, slot);
    case kStepChecksumRead: return OnChecksumRead(result, slot);
    case kStepOptionRead: return OnOptionRead(result, slot);
    case kStepChipInfoRead: return OnChipInfoRead(result, slot);
    case kStepAddressRead: return OnAddressRead(result, slot);
    case kStepFirmwareUpgrade: return OnFirmwareBlock(result, slot);
    default:
        return; // no step pending: the answer is dropped
    }
}

} // namespace vk::engine
