// The two timers: Timer1 (10 ms) watches the busy slots and ends a
// download-and-exit run; Timer2 (100 ms) searches, starts the batch
// download and searches again after firmware upgrades.
#include "app/StationApp.h"

#include "core/Format.h"
#include "engine/Results.h"

#include <filesystem>
#include <fstream>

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
        std::ofstream(st.shared.appDir + kResultFile, std::ios::binary) << "Download Success\r\n";
        if (hooks_.closeMainWindow)
            hooks_.closeMainWindow();
    }
}

void StationApp::OnTimer2()
{
    using namespace std::chrono_literals;
    core::Station& st = station_;
    if (st.shared.searchPending) {
        st.shared.searchPending = false;
        BitBtnFindDevClick();
    }
    if (st.shared.linkedCount >= st.shared.slotCount) {
        timer2Enabled_ = false;
        if (!st.shared.batchMode)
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
        for (int slot = 0; slot < st.shared.slotCount; ++slot) {
            st.shared.slots[slot].rxCount = 0;
            engine_.StartDownload(slot);
        }
        return;
    }
    if (!st.shared.awaitUpgradeEnd)
        return;
    for (int slot = 0; slot < st.shared.slotCount; ++slot)
        if (st.shared.slots[slot].upgrading)
            return;
    st.shared.awaitUpgradeEnd = false;
    st.clock.Sleep(500ms);
    BitBtnFindDevClick();
}

} // namespace vk::app
