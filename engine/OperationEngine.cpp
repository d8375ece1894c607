#include "engine/OperationEngine.h"

#include "core/Format.h"
#include "engine/Results.h"
#include "link/Commands.h"
#include "link/Framing.h"
#include "link/Identity.h"

#include <span>
#include <utility>

namespace vk::engine {

OperationEngine::OperationEngine(core::Station& station, EngineHooks hooks)
    : station_(station)
    , hooks_(std::move(hooks))
    , differences_(station)
{
}

void OperationEngine::Begin(
    int slot, std::uint8_t step, bool timedProgress, std::uint16_t ticks, std::uint16_t total, bool blockwise)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    const bool starts = !state.busy;
    state.opState = step;
    state.timedProgress = timedProgress;
    StartStep(station_, ticks, total, blockwise, slot);
    if (starts)
        NoteStart(slot, step);
}

void OperationEngine::NoteStart(int slot, std::uint8_t step)
{
    firstStep_[slot] = step;
    flashWritten_[slot] = false;
    automatic_[slot] = step == kStepBlankCheck && station_.shared.slots[slot].autoChain;
    if (hooks_.operationStarted)
        hooks_.operationStarted(slot);
}

void OperationEngine::Finish(int slot, bool failed, std::uint8_t code, const std::string& text, EndCause cause)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    const bool wasBusy = state.busy;
    const std::uint8_t lastStep = state.opState;
    EndOperation(station_, failed, slot);
    // An answer or a hang-up on an idle slot ends nothing that was running.
    if (!wasBusy || !hooks_.operationEnded)
        return;
    hooks_.operationEnded(slot,
        OperationEnd { firstStep_[slot], automatic_[slot], lastStep, failed, code, cause, text,
            ChipWritten(slot, lastStep, code, cause) });
}

bool OperationEngine::ChipWritten(int slot, std::uint8_t lastStep, std::uint8_t code, EndCause cause) const
{
    if (flashWritten_[slot])
        return true;
    if (lastStep != kStepProgram)
        return false;
    // Ended on the first program block: only the programmer's own refusal,
    // read whole, says nothing was written. An answer that did not come or
    // could not be read leaves it open, and then the chip counts as
    // written.
    const bool unreadable = code == link::kStatusBadFrame || code == link::kStatusBadCheck;
    return cause != EndCause::Answer || unreadable;
}

void OperationEngine::Report(std::uint8_t code, int slot)
{
    Finish(slot, !IsSuccess(code), code, ResultMessage(code));
    core::SlotLog(station_, ResultMessage(code), slot);
}

void OperationEngine::EndWithoutAnswer(int slot, EndCause cause, const std::string& text)
{
    // A busy slot always waits for the answer to its last request. After a
    // time-out or a hang-up it is taken as lost; a cancelled operation's
    // answer is still to come, and the next operation must not take it for
    // its own.
    if (cause == EndCause::Cancelled && station_.shared.slots[slot].busy)
        ++staleAnswers_[slot];
    Finish(slot, true, 0, text, cause);
}

void OperationEngine::SetSerialPatch(int slot, SerialPatch patch)
{
    serialPatch_[slot] = std::move(patch);
    chipSerial_[slot] = {};
}

std::uint8_t OperationEngine::FlashByteFor(int slot, std::size_t offset) const
{
    if (!serialPatch_[slot].chipHolds)
        for (const auto& [at, value] : serialPatch_[slot].bytes)
            if (at == offset)
                return value;
    return station_.images.FlashImage[offset];
}

bool OperationEngine::TakeChipSerialByte(int slot, std::size_t offset, std::uint8_t chipByte)
{
    const SerialPatch& patch = serialPatch_[slot];
    if (!patch.chipHolds)
        return false;
    for (std::size_t j = 0; j < patch.bytes.size(); ++j) {
        if (patch.bytes[j].first != offset)
            continue;
        ChipSerial& serial = chipSerial_[slot];
        serial.number |= std::uint32_t { chipByte } << (8 * j);
        serial.seen |= 1u << j;
        if (serial.seen == (1u << patch.bytes.size()) - 1) {
            core::SlotLog(station_, core::Format("The chip holds serial number 0x%0.8x.", serial.number), slot);
            if (hooks_.serialNumberRead)
                hooks_.serialNumberRead(slot, serial.number);
        }
        return true;
    }
    return false;
}

void OperationEngine::SendProgramBlock(int slot, std::uint16_t blockPos)
{
    // The block is copied from the image while the packet is built, so the
    // slot's number is put in for that moment only; the image stays as
    // the operator loaded it for every other slot.
    const SerialPatch none;
    const PatchedImage patched(
        station_.images.FlashImage, serialPatch_[slot].chipHolds ? none : serialPatch_[slot]);
    link::SendProgramFlashBlock(station_, blockPos, station_.shared.flashBase, slot);
}

OperationEngine::PatchedImage::PatchedImage(std::vector<std::uint8_t>& image, const SerialPatch& patch)
    : image_(image)
{
    for (const auto& [at, value] : patch.bytes) {
        saved_.emplace_back(at, image_[at]);
        image_[at] = value;
    }
}

OperationEngine::PatchedImage::~PatchedImage()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
        image_[it->first] = it->second;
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
    Report(link::kStatusBadFrame, slot);
    return false;
}

const std::uint8_t* OperationEngine::Payload(int slot) const
{
    return station_.shared.slots[slot].packetBuffer.data() + link::kHeaderSize;
}

void OperationEngine::ReportDifference(
    int slot, std::uint32_t address, std::uint8_t image, std::uint8_t chip)
{
    // The slot ends before the operator is told, so no question holds up
    // its result, the other slots or an unattended run.
    const std::string line = core::Format(
        "Chip %d: Address=0x%0.8x,Buffer=0x%0.2x,Chip=0x%0.2x", slot + 1, address, image, chip);
    core::SlotLog(station_, line, slot);
    Report(kResultVerifyMismatch, slot);
    differences_.Add(slot, line);
}

void OperationEngine::RunDispatch(int slot, std::uint16_t frameLength)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    std::uint16_t packetLength = 0;
    const std::uint8_t status
        = link::DecodeFrame(std::span(state.frameBuffer.data(), frameLength), state.packetBuffer, packetLength);
    packetLength_[slot] = packetLength;
    // The answer to the probe of a search made while an earlier one was
    // still unanswered comes after the slot has linked on that earlier
    // answer: it answers none of the slot's steps.
    if (status == 0 && link::IsIdentityPacket(state.packetBuffer.data(), packetLength))
        return;
    const bool report = status == 0 && state.packetBuffer[0] == 0xFD;
    if (staleAnswers_[slot] > 0 && !report) {
        --staleAnswers_[slot];
        return;
    }
    if (status != 0) {
        Report(link::kStatusBadFrame, slot);
        return;
    }
    const std::uint8_t result = link::VerifyPacket(state.packetBuffer.data(), packetLength);
    if (report) {
        DisplayProgrammerReport(station_, slot);
        if (hooks_.reportShown)
            hooks_.reportShown(slot);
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
