#pragma once

#include "app/BatchRun.h"
#include "app/LedgerChoice.h"
#include "app/NamedProject.h"
#include "app/OperationRecords.h"
#include "app/PendingReservation.h"
#include "app/SealedPartCount.h"
#include "app/SerialRound.h"
#include "app/ShiftCounts.h"
#include "core/EventSink.h"
#include "core/Station.h"
#include "data/LogFile.h"
#include "engine/OperationEngine.h"
#include "link/Discovery.h"
#include "link/ReceiveHandler.h"
#include "link/TComm.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vk::app {

// What the station's logic needs from the window and from the parts that
// come with their own dialogs and files.
struct AppHooks
{
    // Writes the serial number just collected into the image (online serial
    // numbers).
    std::function<void()> insertSerialNumber;
    // Loads a project file for the batch download; false when it failed.
    std::function<bool(const std::string& path)> openProject;
    // The modal "Specify Read Address" dialog; false when the operator
    // cancelled it, and then nothing is read.
    std::function<bool()> showReadAddressDialog;
    // Closes the main window (the end of a download-and-exit batch run).
    std::function<void()> closeMainWindow;
    // A programmer finished an automatic run.
    std::function<void()> advanceSerialNumber;
};

// Who follows the operations the commands start (the remote control): an
// idle slot starts one, and once it has ended, the slot's trace record (the
// one the trace file gets) says how. Unset members are skipped.
struct OperationWatch
{
    std::function<void(int slot)> started;
    std::function<void(int slot, const records::TraceRecord& record)> ended;
    // A command that waited for its serial numbers from the ledger server
    // has started its slots, or was refused.
    std::function<void()> reservationDecided;
};

// The operator station without its window: the ten serial channels bound to
// the slots, the operation engine, device discovery, the operator's
// commands and the two timers. The window (or a headless runner) calls the
// commands, calls OnTimer1 every 10 ms and, while Timer2Enabled(), OnTimer2
// every 100 ms.
class StationApp : public link::FrameDispatch
{
public:
    StationApp(core::Station& station, core::EventSink& events, AppHooks hooks = {}, link::SystemPaths paths = {});
    ~StationApp() override;

    // The start-up sequence of the shown main window; args are the command
    // line arguments after the program name.
    void StartUp(const std::vector<std::string>& args);

    // Operator commands.
    void AutoSpdBtnClick();
    void SpdBtnDownLoadClick();
    void SpdBtnBlankChkClick();
    void SpdBtnEraseClick();
    void SpdBtnProgClick();
    void SpdBtnVerifyClick();
    void SpdBtnWrtOPBClick();
    void WriteEepDataMemory1Click();
    void ReadChipMemory1Click();
    void ReadEEPMemory1Click();
    void ReadOptionByte1Click();
    void ReadChipCheckSum1Click();
    void ReadMG32xxChipID1Click();
    void ReadSpcAddressClick();
    void StartOfflineProgrm1Click();
    void BitBtnFindDevClick();
    void DoFirmwareUpgrade1Click();
    // "退出" and closing the window: every open channel is closed.
    void CloseChannels();
    // Before the main window closes: while slots are busy, the operator is
    // asked, naming them, whether to stop them (No is the default). Agreed
    // (or nobody at the screen), their operations end as cancelled and true
    // is returned; false keeps the window open and the slots running. While
    // the question is open, Timer1 follows the busy slots: when they change
    // the question is withdrawn and asked again naming those busy now, and
    // once none is busy the answer is true without asking.
    bool ConfirmClose();
    // Closing the main window: the channels close, then the log file is
    // written from the memo's lines.
    void MainWindowClosed(const std::vector<std::string>& memoLines);
    // The log settings read at start-up (the log dialog edits them).
    data::LogSettings& LogConfiguration() { return logSettings_; }
    // Where trace and ledger files go (the log folder).
    void SetLogFolder(std::string folder) { logFolder_ = std::move(folder); }
    const std::string& LogFolder() const { return logFolder_; }
    // The project the records name.
    NamedProject& Project() { return project_; }
    // The ledger of serial numbers, sealed jobs' parts and production
    // records.
    LedgerChoice& Ledger() { return ledger_; }
    // The record of every finished operation, the last one of each slot and
    // the on-line OK/NG counts.
    OperationRecords& Records() { return records_; }
    // The current shift's counts.
    ShiftCounts& Shift() { return shift_; }
    // The run is a sealed job's (vkgen-job with a sealed job; a batch run
    // sets it from its project at start-up): the programmers' firmware is
    // then upgraded only when the station policy says FirmwareUpgrade=yes.
    void SetSealedRun(bool sealed) { sealedRun_ = sealed; }
    bool SealedRun() const { return sealedRun_ || station_.production.Active(); }
    // Why the first programmer whose upgrade a sealed run held back is not
    // used; empty when none was.
    const std::string& UpgradeHeld() const { return upgradeHeld_; }
    // The commands act on these slots only (all by default); a slot left out
    // is searched and linked but never started.
    void SelectSlots(const std::array<bool, core::kMaxSlots>& selected) { selected_ = selected; }
    bool Selected(int slot) const { return selected_[slot]; }
    // One watcher at a time; an empty watch ends the watching.
    void WatchOperations(OperationWatch watch) { watch_ = std::move(watch); }
    // Ends every running operation, failed and cancelled, naming why in the
    // slot's log (as another command that takes a busy slot does).
    void CancelRunning(const std::string& why);
    // The slot's port hung up since the last device search: only a new
    // search links it again.
    bool HungUp(int slot) const { return hungUp_[slot]; }

    void OnTimer1();
    void OnTimer2();
    bool Timer2Enabled() const { return timer2Enabled_; }
    // The search's answer time in Timer2 ticks, far longer than any
    // programmer takes to answer: then the silent programmers are named and
    // an unattended run gives up.
    static constexpr int kSearchAnswerTicks = 100;

    // The batch run and its verdict: which programmers hold the job, and
    // what stopped the run as a whole.
    const BatchRun& Batch() const { return batch_; }
    // Why the batch run cannot succeed (the old result file could not be
    // deleted, the project is missing or broken, a firmware upgrade failed,
    // the result file could not be written); empty while it can.
    const std::string& BatchFailure() const { return batch_.Failure(); }
    // The process may end well: no batch run, or one whose every programmer
    // holds the job.
    bool BatchSucceededOrNone() const { return !station_.shared.batchMode || batch_.Succeeded(); }
    // A batch run with "OFF": nobody is at the screen, so no box may wait
    // for an answer.
    bool Unattended() const { return station_.shared.batchMode && station_.shared.exitAfterDownload; }

    engine::OperationEngine& Engine() { return engine_; }
    link::Discovery& Devices() { return discovery_; }
    link::TComm& Channel(int slot) { return *channels_[slot]; }

    // The receive path hands frames here.
    void RunDispatch(int slot, std::uint16_t frameLength) override;
    void LinkDispatch(int slot, std::uint16_t frameLength) override;

private:
    enum class Needs { Chip, ChipAndImage };
    // The command's checks; a failed one shows its message.
    bool Check(Needs needs);
    bool CheckSlot0Linked();
    // The linked idle slots start, each with an empty receive buffer (and,
    // when given, its automatic-sequence flag); every other slot is left as
    // it is. When none starts, the memo says why.
    void ForEachIdleSlot(std::optional<bool> autoChain, const std::function<void(int)>& start);
    // No read-back into the images runs (Read Main Memory, Read EEP Data
    // Memory): an image changes when such a read ends, so a command that
    // starts programmers with the images is refused meanwhile, saying why.
    bool NoReadBackChangesImages(const std::string& command);
    // A slot about to start gets an empty receive buffer, unless an answer a
    // cancelled operation still owes has begun to arrive in it.
    void EmptyReceiveBuffer(int slot);
    // Why a command starts no slot: none is linked, or each linked one is
    // busy or not selected.
    std::string WhyNoSlotStarts() const;
    // The slot is linked, idle, not marked by a failed upgrade and
    // selected: the command starts it.
    bool Starts(int slot) const;
    // The slots in use that run an operation, in order.
    std::vector<int> BusySlots() const;
    // While the close question is open: when the busy slots are no longer
    // those it names, it is withdrawn, so ConfirmClose asks again.
    void FollowCloseQuestion();
    // The slots a command started now would start, in order.
    std::vector<int> StartingSlots() const;
    // Serial numbers on and on-line numbers allowed: programming writes
    // each chip's own number.
    bool OnlineSerialNumbers() const;
    // Online serial numbers of 自动 and 编程: whether the numbers for the
    // slots about to start can be handed out (SerialRound::Begin),
    // then the first goes into the image. Refused: the command must not start.
    enum class SerialNumbers { Off, On, Refused };
    SerialNumbers SerialNumberStep();
    // Starts the command's idle slots (as ForEachIdleSlot) with their serial
    // numbers: with on-line numbers those of every slot are reserved in the
    // ledger together before any starts, so the slots start when the ledger
    // answers (a server answers later), or none does when it refuses (the
    // reason has been shown).
    void StartWithSerials(
        SerialNumbers serial, std::optional<bool> autoChain, const std::function<void(int)>& start);
    // The programming commands (自动, 编程): with a sealed job's count limit
    // the parts of the slots about to start are reserved first
    // (SealedPartCount::Reserve), and only the slots that hold one go on to
    // StartWithSerials; without one, StartWithSerials right away.
    void StartProgramming(
        SerialNumbers serial, std::optional<bool> autoChain, const std::function<void(int)>& start);
    // The number the slot's programming writes (reserved first), or none.
    void PrepareSerial(int slot, SerialNumbers serial);
    // Starts the slot's download with its share of a sealed job's count as
    // the limit it sends (SealedPartCount::ShareOf), or the job's own.
    void StartDownloadWithShare(int slot);
    void ShowInformation(const std::string& text);
    // A command that takes a busy slot first ends the running operation:
    // failed, as cancelled, with the command named in the slot's log.
    void CancelIfBusy(int slot, const std::string& command);
    // The device search of the button and of Timer2; why names it in the
    // log of a slot whose operation it cancels.
    void SearchDevices(const std::string& why);
    // The port the slot's channel was opened on.
    const std::string& PortName(int slot) const;
    // The slot's channel hung up (the programmer vanished).
    void OnHangup(int slot);
    // Deletes the result file of an earlier run at start-up; a file that
    // stays stops a batch run before it starts.
    void DeleteOldResultFile(bool batchRun);
    // At start-up: reads the station policy (unless the owner set one) and
    // decides whether the station may produce (productionRefused); when it
    // may not, the operator is told why (a batch run fails).
    void CheckProductionAllowed();
    // A programmer's firmware is older than the firmware file's, or it runs
    // the other known firmware: its upgrade starts, unless a sealed job's
    // run holds it back (UpgradeHeldBack); an upgrade a sealed run is
    // allowed names the firmware's version and checksum in the memo.
    void UpgradeFoundProgrammer(int slot);
    // A sealed job governs the run (SealedRun()) and the station policy
    // does not say FirmwareUpgrade=yes: the slot is left unlinked, not
    // started, with the reason in its log; a batch run fails with it.
    void HoldUpgradeBack(int slot);
    // The linked slots "Do Firmware Upgrade" upgrades, in order: those whose
    // programmers run the firmware file's version or a newer one only when
    // the operator, asked naming them, agrees (No is the default).
    std::vector<int> SlotsToUpgrade();
    // Timer2 while firmware upgrades are awaited; true when the tick is done.
    bool AwaitUpgrades();
    // Loads the batch project and downloads it into every ready programmer.
    void StartBatchDownload();
    // Ends a download-and-exit run once it is over: the result file when
    // every programmer holds the job, then the window closes either way.
    void EndUnattendedRun();
    // Writes "ResDW.Txt" at the end of a successful download-and-exit run.
    void WriteResultFile();
    // Something stopped the batch run: logged, and shown in a box of the
    // given kind unless nobody is at the screen (the run then ends).
    void FailBatch(const std::string& reason, core::MessageKind box = core::MessageKind::Error);
    // The download outcomes of the slot go to the batch verdict.
    void NoteDownloadStart(int slot);
    void NoteDownloadEnd(int slot, const engine::OperationEnd& end);

    core::Station& station_;
    AppHooks hooks_;
    std::array<std::unique_ptr<link::TComm>, core::kMaxSlots> channels_;
    engine::OperationEngine engine_;
    link::Discovery discovery_;
    bool timer2Enabled_ = false;
    // Timer2 ticks since the last search while a listed programmer has not
    // answered it, up to kSearchAnswerTicks.
    int unansweredTicks_ = 0;
    data::LogSettings logSettings_;
    std::string logFolder_;
    NamedProject project_;
    LedgerChoice ledger_;
    PendingReservation reservation_;
    ShiftCounts shift_;
    OperationRecords records_;
    SerialRound serialRound_;
    SealedPartCount partCount_;
    std::array<bool, core::kMaxSlots> selected_;
    std::array<bool, core::kMaxSlots> hungUp_ {};
    OperationWatch watch_;
    BatchRun batch_;
    // The sealed job's checksum given on the batch command line.
    std::optional<std::string> batchChecksum_;
    // The download-and-exit run has ended (result file written or not).
    bool batchEnded_ = false;
    bool sealedRun_ = false;
    std::string upgradeHeld_;
    // The close question on screen: the busy slots it names, and whether it
    // has been withdrawn because they changed.
    struct CloseQuestion
    {
        std::vector<int> busy;
        bool withdrawn = false;
    };
    std::optional<CloseQuestion> closeQuestion_;
};

// The result file of a download-and-exit run, in the program directory.
constexpr const char* kResultFile = "ResDW.Txt";

} // namespace vk::app
