// Upgrading a programmer's firmware from the firmware file read at start-up.
#include "engine/OperationEngine.h"

#include "core/Format.h"
#include "engine/Results.h"
#include "link/FirmwareFile.h"

namespace vk::engine {

// Returns without touching the slot when no firmware file is loaded. Otherwise the slot is marked
// busy and set to the upgrade step. starts is read before busy is set, so NoteStart runs only when
// the slot was idle.
void OperationEngine::StartUpgrade(int slot)
{
    if (!station_.shared.firmwareAvailable)
        return;
    station_.shared.awaitUpgradeEnd = true;
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    const bool starts = !state.busy;
    state.upgrading = true;
    state.linked = true;
    state.busy = true;
    state.opState = kStepFirmwareUpgrade;
    state.timedProgress = false;
    state.watchdog = 500;
    state.blockPos = 0;
    // The number of 1024-byte blocks from kFirmwareFirstAddress to lastAddress, counting both
    // ends. A span of 2047 gives 2047/1024 + 1 = 2 blocks; a span of 2048 gives 3.
    state.blockEnd = static_cast<std::uint16_t>((station_.firmware.lastAddress - core::kFirmwareFirstAddress) / 1024 + 1);
    core::Gauge& gauge = station_.gauges[slot];
    gauge.SetProgress(2);
    gauge.SetMaxValue(state.blockEnd);
    gauge.colour = core::GaugeColour::Blue;
    core::RefreshGauge(station_, slot);
    core::SlotLog(station_, core::Format("开始升级编程器%d固件......", slot + 1), slot);
    if (starts)
        NoteStart(slot, kStepFirmwareUpgrade);
    // Only block 0 is sent here. Each later block is sent by OnFirmwareBlock when the programmer
    // acknowledges the one before.
    link::SendFirmwareBlock(station_, 0, slot);
}

void OperationEngine::OnFirmwareBlock(std::uint8_t result, int slot)
{
    if (result != kResultDone) {
        // Only 6 acknowledges a block. A 0 would read as success, yet the
        // programmer has not taken the block: the upgrade failed.
        if (result == kResultOk) {
            // Finish runs before the log line, so the slot is already idle when the failure is
            // logged.
            Finish(slot, true, result, GenericFailureMessage(result));
            core::SlotLog(station_, GenericFailureMessage(result), slot);
            return;
        }
        // Any other code goes to Report, where IsSuccess decides whether the operation failed.
        return Report(result, slot);
    }
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    station_.gauges[slot].Advance(1);
    core::RefreshGauge(station_, slot);
    ++state.blockPos;
    // With blockEnd 2: after block 0 is acknowledged, blockPos is 1 and block 1 is sent. After
    // block 1 is acknowledged, blockPos is 2 and the upgrade ends.
    if (state.blockPos < state.blockEnd)
        return void(link::SendFirmwareBlock(station_, state.blockPos, slot));
    // upgrading is cleared before the end packet goes out and the slot succeeds.
    state.upgrading = false;
    link::SendFirmwareEnd(station_, slot);
    core::SlotLog(station_, core::Format("Firmware %d Upgrade Completed!", slot + 1), slot);
    Succeed(slot, core::Format("Firmware %d Upgrade Completed!", slot + 1));
}

} // namespace vk::engine
