// The two timers: Timer1 (10 ms) watches the busy slots and ends a
// download-and-exit run; Timer2 (100 ms) searches, starts the batch
// download and searches again after firmware upgrades.
#include "app/StationApp.h"

#include "app/SealedJobMode.h"
#include "core/Format.h"
#include "data/FileResult.h"
#include "data/OwnFiles.h"
#include "data/SerialNumbers.h"
#include "engine/Results.h"

#include <filesystem>

namespace vk::app {

void StationApp::OnTimer1()
{
    core::Station& st = station_;
    reservation_.CheckTimeOut();
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        core::ProgrammerSlot& state = st.shared.slots[slot];
        if (!state.busy)
            continue;
        if (state.timedProgress) {
            st.gauges[slot].Advance(1);
            core::RefreshGauge(st, slot);
        }
        if (state.watchdog > 0 && --state.watchdog == 0) {
            core::SlotLog(st, "命令执行操作超时！", slot);
            engine_.EndWithoutAnswer(slot, engine::EndCause::TimeOut, "命令执行操作超时！");
        }
    }
    if (st.shared.exitAfterDownload && !batchEnded_ && batch_.Over())
        EndUnattendedRun();
    FollowCloseQuestion();
}

void StationApp::NoteDownloadStart(int slot)
{
    if (station_.shared.slots[slot].opState != engine::kStepDownloadStart)
        return;
    batch_.DownloadStarted(slot);
    station_.shared.downloadOkCount = static_cast<std::uint8_t>(batch_.Holding());
}

void StationApp::NoteDownloadEnd(int slot, const engine::OperationEnd& end)
{
    // A success has been noted already (the engine's download hook).
    if (end.firstStep == engine::kStepDownloadStart && end.failed)
        batch_.DownloadFailed(slot);
}

void StationApp::EndUnattendedRun()
{
    batchEnded_ = true;
    if (batch_.Succeeded())
        WriteResultFile();
    else if (batch_.Failure().empty())
        core::LogMessage(station_, "Batch download failed: " + batch_.Shortfall() + ".");
    if (hooks_.closeMainWindow)
        hooks_.closeMainWindow();
}

void StationApp::WriteResultFile()
{
    static constexpr char kSuccess[] = "Download Success\r\n";
    const std::string path = station_.shared.appDir + kResultFile;
    const data::FileResult written = data::WriteOwnFile(path, kSuccess, sizeof kSuccess - 1);
    if (written.ok)
        return;
    // A file cut short must not pass for a result.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    FailBatch(written.error
        + ". The downloads succeeded, but no result file was written; make the program folder "
          "writable.");
}

void StationApp::FailBatch(const std::string& reason, core::MessageKind box)
{
    batch_.Fail(reason);
    core::LogMessage(station_, reason);
    // Unattended, Timer1 ends the run and the reason goes to stderr.
    if (!Unattended())
        station_.ui.ShowMessage(box, reason, core::MessageButtons::Ok);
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
    // A search that stopped at a port it could not open links no further
    // programmer: unattended, nobody will search again, so the run ends.
    const std::optional<link::SearchStop>& stop = discovery_.SearchStopped();
    if (stop && Unattended() && !batch_.Begun()) {
        timer2Enabled_ = false;
        FailBatch(core::Format(
            "cannot open C%d on %s (%s): the search stopped there and no programmer was probed",
            stop->slot + 1, stop->port.c_str(), stop->reason.c_str()));
        return;
    }
    if (st.shared.linkedCount >= st.shared.slotCount) {
        timer2Enabled_ = false;
        // The batch download starts once: a later search (after a menu
        // upgrade) does not download again.
        if (st.shared.batchMode && !batch_.Begun())
            StartBatchDownload();
        return;
    }
    // The answer time is far longer than any programmer takes to answer.
    if (unansweredTicks_ >= kSearchAnswerTicks || ++unansweredTicks_ < kSearchAnswerTicks)
        return;
    discovery_.ReportUnanswered();
    // A listed programmer that never answers the search keeps the batch
    // download from starting: unattended, nobody would notice, so the run
    // ends.
    if (Unattended() && !batch_.Begun()) {
        timer2Enabled_ = false;
        std::string silent;
        for (int slot = 0; slot < st.shared.slotCount; ++slot)
            if (!st.shared.slots[slot].linked)
                silent += core::Format("%sC%d on %s", silent.empty() ? "" : ", ", slot + 1, PortName(slot).c_str());
        FailBatch(core::Format("no answer to the search from %s within %d s: batch download not started",
            silent.c_str(), kSearchAnswerTicks / 10));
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
    batch_.Fail("firmware upgrade failed: " + slots);
    return true;
}

void StationApp::StartBatchDownload()
{
    core::Station& st = station_;
    // The run has failed before it started (an old result file stays).
    if (!batch_.Failure().empty())
        return;
    const std::string& project = st.shared.projectArg;
    if (!std::filesystem::exists(project)) {
        FailBatch(
            core::Format("File of %s is not found!", project.c_str()), core::MessageKind::Plain);
        return;
    }
    if (!hooks_.openProject || !hooks_.openProject(project)) {
        // The loader has logged why; the operator's window shows no box for it.
        batch_.Fail(core::Format("the project \"%s\" could not be loaded", project.c_str()));
        return;
    }
    // Nobody is asked in a batch run: a sealed job that wants its checksum
    // gets it on the command line, or no programmer gets the job.
    if (const std::string problem = GivenChecksumProblem(st, batchChecksum_, project);
        !problem.empty()) {
        FailBatch(problem + "; nothing was downloaded.", core::MessageKind::Warning);
        return;
    }
    if (const std::string problem = data::StandAloneSerialProblem(st.shared.serial, st.shared.slotCount);
        !problem.empty()) {
        FailBatch(problem, core::MessageKind::Warning);
        return;
    }
    batch_.Begin(st.shared.slotCount);
    // A slot that is gone, busy or marked by an upgrade is not ready: it
    // cannot hold the job. Only a slot that starts is touched.
    const auto ready = [&st](int slot) {
        const core::ProgrammerSlot& state = st.shared.slots[slot];
        return state.linked && !state.busy && !state.upgrading;
    };
    std::vector<records::SerialClaim> claims;
    for (int slot = 0; slot < st.shared.slotCount; ++slot)
        if (ready(slot))
            claims.push_back({ slot, PortName(slot) });
    // A sealed job's count is divided among the programmers first.
    partCount_.ReserveShares(claims, [this, ready](bool reserved) {
        core::Station& st = station_;
        if (!reserved) {
            const std::string& why = partCount_.Refusal();
            FailBatch(why.empty() ? "the programmers' shares of the sealed job's count were not "
                                    "reserved: batch download not started"
                                  : why,
                core::MessageKind::Warning);
            return;
        }
        for (int slot = 0; slot < st.shared.slotCount; ++slot) {
            if (!ready(slot)) {
                core::SlotLog(
                    st, "Not ready for the batch download (gone, busy or upgrade failed).", slot);
                batch_.DownloadFailed(slot);
            } else if (!partCount_.Downloads(slot)) {
                batch_.LeftOut(slot);
            } else {
                EmptyReceiveBuffer(slot);
                StartDownloadWithShare(slot);
            }
        }
        st.shared.downloadOkCount = static_cast<std::uint8_t>(batch_.Holding());
    });
}

} // namespace vk::app
