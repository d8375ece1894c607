// The two timers: Timer1 (10 ms) watches the busy slots and ends a
// download-and-exit run; Timer2 (100 ms) searches, starts the batch
// download and searches again after firmware upgrades.
#include "app/StationApp.h"

#include "core/Format.h"
#include "data/FileResult.h"
#include "engine/Results.h"

#include <filesystem>

namespace vk::app {

void StationApp::OnTimer1()
{
    core::Station& st = station_;
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        core::ProgrammerSlot& state = st.shared.slots[slot];
        if (!state.busy)
            continue;
        if (state.timedProgress) {
            st.gauges[slot].Advance(1);
            core::RefreshGauge(st, slot);
        }
        if (!state.watchdogHeld && state.watchdog > 0 && --state.watchdog == 0) {
            core::SlotLog(st, "命令执行操作超时！", slot);
            engine::EndOperation(st, true, slot);
        }
    }
    const core::SharedState& shared = st.shared;
    if (shared.exitAfterDownload && shared.downloadOkCount > 0 && shared.downloadOkCount == shared.linkedCount) {
        if (batchFinished_)
            return;
        batchFinished_ = true;
        WriteResultFile();
        if (hooks_.closeMainWindow)
            hooks_.closeMainWindow();
    }
}

void StationApp::WriteResultFile()
{
    static constexpr char kSuccess[] = "Download Success\r\n";
    const std::string path = station_.shared.appDir + kResultFile;
    const data::FileResult written = data::WriteWholeFile(path, kSuccess, sizeof kSuccess - 1);
    if (written.ok)
        return;
    // A file cut short must not pass for a result.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    FailBatch(written.error
        + ". The downloads succeeded, but no result file was written; make the program folder "
          "writable.");
}

void StationApp::FailBatch(const std::string& reason)
{
    batchFailure_ = reason;
    core::LogMessage(station_, reason);
    station_.ui.ShowMessage(core::MessageKind::Error, reason, core::MessageButtons::Ok);
}

void StationApp::OnTimer2()
{
    core::Station& st = station_;
    if (st.shared.searchPending) {
        st.shared.searchPending = false;
        BitBtnFindDevClick();
    }
    if (st.shared.awaitUpgradeEnd && AwaitUpgrades())
        return;
    if (st.shared.linkedCount >= st.shared.slotCount) {
        timer2Enabled_ = false;
        if (st.shared.batchMode)
            StartBatchDownload();
    }
}

bool StationApp::AwaitUpgrades()
{
    using namespace std::chrono_literals;
    core::Station& st = station_;
    std::vector<int> failed;
    for (int slot = 0; slot < st.shared.slotCount; ++slot) {
        const core::ProgrammerSlot& state = st.shared.slots[slot];
        if (!state.upgrading)
            continue;
        if (state.busy && state.opState == engine::kStepFirmwareUpgrade)
            return true; // still running: a linked slot is not ready yet
        failed.push_back(slot);
    }
    st.shared.awaitUpgradeEnd = false;
    if (failed.empty()) {
        // Identify the upgraded programmers with their new firmware.
        st.clock.Sleep(500ms);
        BitBtnFindDevClick();
        return true;
    }
    // A failed upgrade keeps its slot marked and no search follows: the
    // operator searches by hand. The batch cannot succeed without it.
    if (!st.shared.batchMode)
        return false;
    std::string slots;
    for (int slot : failed) {
        core::SlotLog(st,
            core::Format("Firmware upgrade on %s failed: batch download not started; check the "
                         "programmer, then start the batch again.",
                PortName(slot).c_str()),
            slot);
        slots += core::Format(
            "%sC%d on %s", slots.empty() ? "" : ", ", slot + 1, PortName(slot).c_str());
    }
    timer2Enabled_ = false;
    batchFailure_ = "firmware upgrade failed: " + slots;
    return true;
}

void StationApp::StartBatchDownload()
{
    core::Station& st = station_;
    // The run has failed before it started (an old result file stays).
    if (!batchFailure_.empty())
        return;
    const std::string& project = st.shared.projectArg;
    if (!std::filesystem::exists(project)) {
        const std::string text = core::Format("File of %s is not found!", project.c_str());
        core::LogMessage(st, text);
        st.ui.ShowMessage(core::MessageKind::Plain, text, core::MessageButtons::Ok);
        return;
    }
    if (!hooks_.openProject || !hooks_.openProject(project))
        return;
    downloaded_.fill(false);
    for (int slot = 0; slot < st.shared.slotCount; ++slot) {
        core::ProgrammerSlot& state = st.shared.slots[slot];
        state.rxCount = 0;
        // A slot that is gone, busy or marked by an upgrade is not ready.
        if (state.linked && !state.busy && !state.upgrading)
            engine_.StartDownload(slot);
    }
}

} // namespace vk::app
