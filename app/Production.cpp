/*
 * Builds one trace record for each finished on-line operation or stand-alone completion report,
 * counts it in the shift tally and, with the trace on, queues it for the ledger server and appends
 * it to the day's trace file. It also hands out serial numbers and the parts of a sealed job's
 * count, from the local SerialLedger in the log folder or asynchronously from a LedgerWorker. A
 * server request waits as pending_ under an id, with the job locked, until its answer or its
 * deadline. A slot's number moves from reserved_ (ReserveSerials) to pendingSerial_
 * (AssignSerial), then to serial_ (Started), and Ended writes it into the record. Ended also
 * settles the number as Written or Void and the part as Kept or Returned.
 */
#include "app/Production.h"

#include "core/Format.h"
#include "data/AddressDialogs.h"
#include "data/Checksum.h"
#include "records/LedgerConfig.h"
#include "records/RecordQueue.h"
#include "data/SerialNumbers.h"
#include "engine/Results.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>

namespace vk::app {

namespace fs = std::filesystem;

namespace {

// How long a server that did not take the queue is left alone.
constexpr std::chrono::seconds kUploadPause { 30 };

// "2024-05-01 10:22" in the local time zone.
std::string LocalMinuteText(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    localtime_r(&seconds, &local);
    // The format gives 16 characters, so 32 bytes leave room.
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string HostName()
{
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even for a truncated
    // name. When the call fails, the record's host is empty.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string EndName(engine::EndCause cause)
{
    switch (cause) {
    case engine::EndCause::Answer: return "answer";
    case engine::EndCause::TimeOut: return "timeout";
    case engine::EndCause::HangUp: return "hangup";
    case engine::EndCause::Cancelled: return "cancelled";
    }
    // Reached only by a value outside the four enumerators, which is then named "answer".
    return "answer";
}

} // namespace

std::string RecordLine(const records::TraceRecord& record) { return records::JsonText(records::ToJson(record)); }

std::string OperationName(const engine::OperationEnd& end)
{
    // Automatic runs are named "auto" whatever their first step. Otherwise the first step names
    // the operation: kStepErase gives "erase", and an unlisted step 42 gives "step-42".
    if (end.automatic)
        return "auto";
    switch (end.firstStep) {
    case engine::kStepDownloadStart: return "download";
    case engine::kStepBlankCheck: return "blank-check";
    case engine::kStepErase: return "erase";
    case engine::kStepProgram: return "program";
    case engine::kStepEepProgram: return "eep-program";
    case engine::kStepVerify: return "verify";
    case engine::kStepEepVerify: return "eep-verify";
    case engine::kStepOptionWrite: return "option-write";
    case engine::kStepFlashRead: return "flash-read";
    case engine::kStepEepRead: return "eep-read";
    case engine::kStepChecksumRead: return "checksum-read";
    case engine::kStepOptionRead: return "option-read";
    case engine::kStepChipInfoRead: return "chip-info-read";
    case engine::kStepAddressRead: return "address-read";
    case engine::kStepFirmwareUpgrade: return "firmware-upgrade";
    default: return core::Format("step-%d", end.firstStep);
    }
}

// The log folder is fixed here from the environment. The shift starts now with a default alarm
// until ChooseYieldAlarm replaces it.
Production::Production(core::Station& station, const data::LogSettings& settings,
    link::SystemPaths paths, core::EventSink& events)
    : station_(station)
    , settings_(settings)
    , paths_(std::move(paths))
    , folder_(data::SystemLogFolder(data::LogPlaces::FromEnvironment()))
    , shift_(std::chrono::system_clock::now(), records::YieldAlarm {})
    , events_(events)
{
}

void Production::ChooseYieldAlarm(const std::string& appDir)
{
    std::string text;
    // A missing file is no settings.
    data::ReadWholeFile(appDir + "ConfigVkg.ini", text);
    const records::YieldAlarmSettings settings = records::ReadYieldAlarm(text);
    // Each problem is logged with the file name, and the settings are still applied.
    for (const std::string& problem : settings.problems)
        core::LogMessage(station_, "ConfigVkg.ini: " + problem + ".");
    // Nothing has been counted yet: the shift keeps its start.
    shift_ = records::ShiftTally(shift_.Start(), settings.alarm);
}

void Production::NewShift()
{
    // Only the counts restart: the alarm carries over to the new tally.
    shift_ = records::ShiftTally(std::chrono::system_clock::now(), shift_.Alarm());
    core::LogMessage(station_,
        "New shift from " + LocalMinuteText(shift_.Start())
            + ": the production counts start again (the trace keeps every record).");
    if (shiftChanged_)
        shiftChanged_();
}

void Production::CountInShift(const records::TraceRecord& record)
{
    // Add returns a slot only when the tally raises its yield alarm for it. That slot's counts
    // then fill the memo line.
    if (const std::optional<int> slot = shift_.Add(record, std::chrono::system_clock::now())) {
        const records::ShiftTally::SlotCounts counts = shift_.Slot(*slot);
        core::LogMessage(station_,
            core::Format("C%d: yield %.1f %% this shift (%d of %d parts passed), below %g %%: "
                         "check C%d's socket and the chips it is given.",
                *slot, counts.parts.YieldPercent().value_or(0), counts.parts.passed,
                counts.parts.Judged(), shift_.Alarm().percent, *slot));
    }
    // The listener is told after every record, alarm or not.
    if (shiftChanged_)
        shiftChanged_();
}

// Only the file name is kept: "/jobs/a.prj" becomes "a.prj".
void Production::SetProject(const std::string& path) { project_ = fs::path(path).filename().string(); }

std::string Production::ProjectName() const
{
    // With no project set, the loaded image's file name names the series of serial numbers and the
    // records.
    return project_.empty() ? fs::path(station_.images.LoadedFileName).filename().string() : project_;
}

void Production::Linked(int slot, const std::string& identity) { identity_[slot] = identity; }

Production::ImageSums Production::SumsOfImage(const engine::OperationEngine::SerialPatch& patch)
{
    // The patch goes into the image for the sums only, as for a program
    // block, and the image is put back as the operator loaded it.
    std::vector<std::uint8_t>& image = station_.images.FlashImage;
    const engine::OperationEngine::PatchedImage patched(image, patch);
    // The sums run from offset 0 to flashEnd − flashStart: a chip with flash from 0x8000 to 0xFFFF
    // gives 0 to 0x7FFF.
    const std::uint32_t last = station_.chip.flashEnd - station_.chip.flashStart;
    return { data::CrcChecksum(image, 0, last), data::AccChecksum(image, 0, last) };
}

void Production::Started(int slot, const engine::OperationEngine::SerialPatch& patch)
{
    // The start time gives the record's ms. The sums take the patched serial, so the record names
    // the image as this chip was given it.
    started_[slot] = std::chrono::steady_clock::now();
    startedImage_[slot] = SumsOfImage(patch);
    // The number AssignSerial set moves to serial_ and pendingSerial_ is cleared, so an operation
    // started without an assigned number (a read, say) names none.
    serial_[slot] = pendingSerial_[slot];
    pendingSerial_[slot].reset();
}

records::TraceRecord Production::Common(int slot, const std::string& port) const
{
    const auto now = std::chrono::system_clock::now();
    records::TraceRecord r;
    r.time = records::IsoLocalTime(now);
    r.host = HostName();
    // Records count slots from 1: slot 0 is written as 1.
    r.slot = slot + 1;
    r.port = port;
    r.adapter = link::AdapterSerial(port, paths_);
    r.programmer = identity_[slot];
    r.chip = station_.chip.modelName;
    r.project = ProjectName();
    r.file = station_.images.LoadedFileName;
    r.crc = station_.images.FlashCrc;
    r.acc32 = station_.images.FlashAcc32;
    r.projectSum = station_.images.ProjectSum;
    // The job signature is written only while a sealed job holds production mode.
    if (station_.production.Active())
        r.jobSignature = station_.production.job->signature;
    return r;
}

void Production::Ended(int slot, const engine::OperationEnd& end, const std::string& port)
{
    records::TraceRecord r = Common(slot, port);
    r.serial = serial_[slot];
    // Clearing the number keeps a later operation on the slot from naming it again.
    serial_[slot].reset();
    r.imageCrc = startedImage_[slot].crc;
    r.imageAcc32 = startedImage_[slot].acc32;
    // The number becomes Written and the part Kept only when the operation did not fail; otherwise
    // they become Void and Returned.
    SettleSerial(slot, !end.failed);
    SettlePart(slot, !end.failed);
    r.operation = OperationName(end);
    r.ok = !end.failed;
    // Only an end by answer carries the programmer's code; a timeout, hang-up or cancel leaves it
    // unset.
    if (end.cause == engine::EndCause::Answer)
        r.code = end.code;
    r.end = EndName(end.cause);
    r.result = end.text;
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_[slot])
               .count();
    // The conditional picks the fail_ or the pass_ array, then increments that slot's element.
    // Only automatic runs are counted, and the record carries the running totals: a third passing
    // auto run writes pass 3.
    if (end.automatic)
        ++(end.failed ? fail_ : pass_)[slot];
    r.pass = pass_[slot];
    r.fail = fail_[slot];
    // Stand-alone reports update neither last_ nor ended_, so the command-line tool counts only
    // on-line operations.
    last_[slot] = r;
    ++ended_[slot];
    Write(r);
}

void Production::Reported(int slot, const std::string& port)
{
    const core::ProgrammerSlot& state = station_.shared.slots[slot];
    // The first 8 bytes of the slot's packet buffer are read as the report.
    const std::uint8_t* report = state.packetBuffer.data();
    int sum = 0;
    // The 8 bytes must add up to a multiple of 256: a sum of 512 passes (512 % 256 = 0), a sum of
    // 513 does not.
    for (int i = 0; i < 8; ++i)
        sum += report[i];
    // Only the completion report ends a chip; the display ignored a report
    // whose bytes do not add up, and so does the record.
    if (report[0] != 0xFD || report[1] != 0xF0 || sum % 256 != 0)
        return;
    records::TraceRecord r = Common(slot, port);
    r.operation = "stand-alone";
    // The programmer works from what was downloaded: the image as it is.
    const ImageSums sums = SumsOfImage({});
    r.imageCrc = sums.crc;
    r.imageAcc32 = sums.acc32;
    // The report's third byte is both the code and the verdict: ok only when it equals
    // kResultDone.
    r.ok = report[2] == engine::kResultDone;
    r.code = report[2];
    r.end = "report";
    r.result = r.ok ? "Progrmming Completed : Successed !"
                    : core::Format("Progrmming Completed : Failed : Error=0x%0.2x!", report[2]);
    // A stand-alone record takes the programmer's own pass and fail counts from the shared state,
    // not pass_ and fail_, and names no serial number.
    r.pass = state.passCount;
    r.fail = state.failCount;
    Write(r);
}

void Production::Write(const records::TraceRecord& record)
{
    // Every record is counted in the shift even with the trace off; with it off, nothing goes to
    // the server or the file.
    CountInShift(record);
    if (!settings_.traceOn)
        return;
    // The record is queued for the server before the file append, so a failing log folder does not
    // hold back the server copy.
    if (server_)
        SendToServer(record);
    const data::FileResult written = records::AppendLineDurably(folder_,
        records::TraceFileName(records::LocalDate(std::chrono::system_clock::now())),
        RecordLine(record));
    if (written.ok) {
        // Success re-arms the error message, so a later failure is logged again while a run of
        // failures is logged once.
        writeErrorLogged_ = false;
        return;
    }
    if (writeErrorLogged_)
        return;
    writeErrorLogged_ = true;
    core::LogMessage(station_,
        written.error + ". The trace record is lost until the log folder is writable again; free space or fix "
                        "its permissions, or switch the trace off in " + data::kLogConfigFile + ".");
}

void Production::ChooseLedger(const std::string& appDir)
{
    // An empty URL means no server: serial numbers and parts then come from the local ledger in
    // the log folder.
    const std::string url = records::ChooseLedgerUrl(ledgerOverride_, appDir);
    server_ = url.empty() ? nullptr : std::make_unique<records::LedgerWorker>(url, folder_, events_);
    if (!server_)
        return;
    core::LogMessage(station_,
        "Serial numbers and production records: the ledger server " + server_->Where()
            + " (records wait in " + (fs::path(folder_) / records::kRecordQueueDatabase).string()
            + " while it cannot be reached).");
    // Records left queued by an earlier run start uploading at once.
    if (fs::exists(fs::path(folder_) / records::kRecordQueueDatabase))
        UploadQueue();
}

void Production::SendToServer(const records::TraceRecord& record)
{
    std::string error;
    // The record first goes into the durable queue under a new id. If that fails, it is logged and
    // reaches only the trace file, which Write still appends.
    const std::unique_ptr<records::RecordQueue> queue = records::RecordQueue::Open(folder_, error);
    if (queue)
        error = queue->Add(records::NewRecordId(), record);
    if (!error.empty()) {
        core::LogMessage(station_,
            error + ". This record (C" + std::to_string(record.slot) + ", " + record.operation
                + ") does not reach " + server_->Where() + "; it stays in the day's trace of the log folder.");
        return;
    }
    // An upload on its way may be the one that finds the server back: the
    // record then goes right after it.
    if (uploadAsked_ || std::chrono::steady_clock::now() >= nextUpload_)
        UploadQueue();
}

// At most one upload is in flight. serverRequests_ counts the worker requests still unanswered and
// drops again in each callback.
void Production::UploadQueue()
{
    // The record is in the queue already: the upload that is on its way, or
    // the one after it, takes it.
    if (uploadAsked_) {
        uploadAgain_ = true;
        return;
    }
    uploadAsked_ = true;
    ++serverRequests_;
    server_->UploadQueue(
        [this](const records::LedgerWorker::Upload& upload) { QueueUploaded(upload); });
}

void Production::QueueUploaded(const records::LedgerWorker::Upload& upload)
{
    --serverRequests_;
    uploadAsked_ = false;
    // The again flag is read and cleared for both outcomes. After a failure it is dropped, and the
    // records it stood for wait in the queue for the next upload after the pause.
    const bool again = std::exchange(uploadAgain_, false);
    if (upload.error.empty()) {
        // Recovery is logged only when a problem was logged before.
        if (!uploadProblem_.empty())
            core::LogMessage(station_,
                core::Format("The production records that waited have reached %s (%d sent).",
                    server_->Where().c_str(), upload.sent));
        uploadProblem_.clear();
        // Resetting the pause lets the next record upload at once.
        nextUpload_ = {};
        if (again)
            UploadQueue();
        return;
    }
    nextUpload_ = std::chrono::steady_clock::now() + kUploadPause;
    // The same error as last time is not logged again, so an unreachable server produces one
    // message until the error changes or uploads succeed.
    if (upload.error == uploadProblem_)
        return;
    uploadProblem_ = upload.error;
    core::LogMessage(station_,
        core::Format(
            "%s. %d production record(s) wait in %s and are sent in order when the server answers "
            "again; programming without serial numbers goes on.",
            uploadProblem_.c_str(), upload.waiting,
            upload.queuePath.empty() ? folder_.c_str() : upload.queuePath.c_str()));
}

void Production::RefuseSerialNumbers(const std::string& reason)
{
    core::LogMessage(station_, reason);
    station_.ui.ShowMessage(core::MessageKind::Warning, reason, core::MessageButtons::Ok);
}

records::Ledger* Production::OpenLedger(std::string& error)
{
    std::vector<std::string> notes;
    // Each call opens the ledger anew into local_, which releases the one opened before. The
    // returned pointer stays valid only until the next call, and it is null on failure with error
    // set.
    local_ = records::SerialLedger::Open(folder_, error, &notes);
    for (const std::string& note : notes)
        core::LogMessage(station_, note + ".");
    return local_.get();
}

bool Production::ContinueSerialNumbers()
{
    // The server's reservation continues after its highest number in the
    // same transaction; asking here as well would hold the click up on the
    // server.
    if (server_)
        return true;
    // Only the local ledger is consulted here.
    const std::string project = ProjectName();
    std::string error;
    records::Ledger* const ledger = OpenLedger(error);
    const std::optional<std::uint32_t> highest = ledger ? ledger->Highest(project, error) : std::optional<std::uint32_t> {};
    if (!ledger || !error.empty()) {
        RefuseSerialNumbers(error + ". Without the ledger a serial number could be handed out twice: make the log "
                                    "folder writable. No chip was started.");
        return false;
    }
    const bool firstLook = continuedFor_ != project;
    continuedFor_ = project;
    core::Controls& c = station_.controls;
    const std::optional<std::uint32_t> shown = data::ParseSettingNumber(c.SNEdit1);
    // With nothing recorded for the project, or an edit that does not parse, the edit stands and
    // the later checks decide.
    if (!highest || !shown)
        return true;
    const std::string path = ledger->Where();
    // The step is cut to 16 bits (0x10005 gives 5), and a step of 0 counts as 1 here. With highest
    // 0x10 and step 1, the next number is 0x11.
    const std::uint32_t step = data::ParseSettingNumber(c.GainEdit).value_or(1) & 0xFFFF;
    const std::uint64_t following = std::uint64_t { *highest } + (step == 0 ? 1 : step);
    // Widening to 64 bits catches the wrap: highest 0xFFFFFFFF plus 1 gives 0x100000000, which is
    // refused.
    if (following > 0xFFFFFFFFu) {
        RefuseSerialNumbers(core::Format("Serial numbers of \"%s\" exhausted: 0x%0.8x has been handed out (%s) and "
                                         "the next would pass 0xFFFFFFFF. No chip was started.",
            project.c_str(), *highest, path.c_str()));
        return false;
    }
    const auto next = static_cast<std::uint32_t>(following);
    // An edit already at or past the next number is kept. firstLook logs that only once per
    // project.
    if (*shown >= next) {
        if (firstLook)
            core::LogMessage(station_,
                core::Format("Serial numbers of \"%s\" continue at 0x%0.8x; the highest recorded in %s is 0x%0.8x.",
                    project.c_str(), *shown, path.c_str(), *highest));
        return true;
    }
    // The edit keeps its display form: 17 in decimal, or 0x00000011 in hex.
    c.SNEdit1 = c.ChkBoxSNDP ? core::Format("%u", next) : core::Format("0x%0.8x", next);
    station_.ui.ControlsChanged();
    core::LogMessage(station_,
        core::Format("Serial numbers of \"%s\" continue at 0x%0.8x, after 0x%0.8x recorded in %s.", project.c_str(),
            next, *highest, path.c_str()));
    return true;
}

bool Production::BeginSerialRound(int count)
{
    if (!ContinueSerialNumbers() || !data::CollectSerialNumberSettings(station_))
        return false;
    const core::SerialNumberSettings& serial = station_.shared.serial;
    if (serial.SNStep == 0) {
        RefuseSerialNumbers(core::Format("The serial-number step (序列号增量) is 0: every chip would get the number "
                                         "0x%0.8x. Set a step of at least 1. No chip was started.",
            serial.SNValue));
        return false;
    }
    // This is the number the round's last chip would get. With 0xFFFFFFF0, step 8 and 3 chips, it
    // is 0x100000000, so the round is refused. A count of 0 or 1 checks only the first number.
    const std::uint64_t last = serial.SNValue + std::uint64_t { serial.SNStep } * static_cast<std::uint64_t>(std::max(count - 1, 0));
    if (last > 0xFFFFFFFFu) {
        RefuseSerialNumbers(core::Format("Serial numbers of \"%s\" exhausted: %d chips from 0x%0.8x in steps of %u "
                                         "would pass 0xFFFFFFFF. Set a new first number (序列号1初值). No chip was "
                                         "started.",
            ProjectName().c_str(), count, serial.SNValue, unsigned { serial.SNStep }));
        return false;
    }
    return true;
}

void Production::ReserveSerials(
    const std::vector<records::SerialClaim>& claims, std::function<void(bool)> done)
{
    // A round with no claims succeeds at once and asks nothing of any ledger.
    if (claims.empty())
        return done(true);
    const std::string project = ProjectName();
    const core::SerialNumberSettings& serial = station_.shared.serial;
    const std::string now = records::IsoLocalTime(std::chrono::system_clock::now());
    // The local ledger answers synchronously, so done runs before this returns.
    if (!server_) {
        std::string error;
        records::Ledger* const ledger = OpenLedger(error);
        const records::Reservation reservation = ledger
            ? ledger->Reserve(project, serial.SNValue, serial.SNStep, claims, HostName(), now)
            : records::Reservation { false, error, {} };
        return done(TakeReservation(
            project, claims, reservation, ledger ? ledger->Where() : std::string()));
    }
    const std::uint64_t id = ++lastReservationId_;
    // Server case: the request waits under a new id with a deadline, and the job is locked. done
    // runs later, from ServerReserved or CheckReservationTimeOut.
    pending_ = PendingReservation { id, "The serial numbers", project, claims,
        std::chrono::steady_clock::now() + kReservationTimeOut, std::move(done) };
    station_.shared.reservationPending = true;
    // The window locks the job's controls meanwhile.
    station_.ui.ControlsChanged();
    ++serverRequests_;
    server_->Reserve({ project, serial.SNValue, serial.SNStep, claims, HostName(), now },
        [this, id, project](
            const records::Reservation& reservation) { ServerReserved(id, project, reservation); });
}

std::optional<Production::PendingReservation> Production::EndPendingReservation()
{
    std::optional<PendingReservation> ended = std::exchange(pending_, std::nullopt);
    // The lock is lifted even when nothing was pending.
    station_.shared.reservationPending = false;
    station_.ui.ControlsChanged();
    return ended;
}

void Production::ServerReserved(
    std::uint64_t id, const std::string& project, const records::Reservation& reservation)
{
    --serverRequests_;
    // A missing or different pending id means this answer came too late for its command.
    if (!pending_ || pending_->id != id) {
        // The command was refused at the time-out; the numbers were taken
        // after all and are never written.
        if (!reservation.ok)
            return;
        core::LogMessage(station_,
            core::Format(
                "%s answered after the command was refused: the serial numbers it reserved then "
                "(0x%0.8x, %d in all) are void and never handed out.",
                server_->Where().c_str(), reservation.numbers.front(),
                static_cast<int>(reservation.numbers.size())));
        // Each late number is voided in the ledger, so none of them is ever handed out.
        for (const std::uint32_t number : reservation.numbers)
            SettleNumber(project, number, records::SerialState::Void, std::nullopt);
        return;
    }
    const PendingReservation asked = *EndPendingReservation();
    const bool reserved
        = TakeReservation(asked.project, asked.claims, reservation, server_->Where());
    // The server answers again: the records that waited for it go now.
    if (reserved && !uploadProblem_.empty())
        UploadQueue();
    asked.done(reserved);
}

void Production::CheckReservationTimeOut()
{
    // Nothing happens before the deadline; checking it is left to the caller's schedule.
    if (!pending_ || std::chrono::steady_clock::now() < pending_->deadline)
        return;
    const PendingReservation asked = *EndPendingReservation();
    RefuseSerialNumbers(
        core::Format("The serial-number ledger %s did not answer within %d s. %s "
                     "could not be reserved, so no chip was started; check the network and the "
                     "server, then start again.",
            server_->Where().c_str(), static_cast<int>(kReservationTimeOut.count()),
            asked.what.c_str()));
    asked.done(false);
}

bool Production::TakeReservation(const std::string& project,
    const std::vector<records::SerialClaim>& claims, const records::Reservation& reservation,
    const std::string& where)
{
    if (!reservation.ok) {
        RefuseSerialNumbers(reservation.error + ". The serial numbers could not be reserved, so no chip was started.");
        return false;
    }
    core::SerialNumberSettings& serial = station_.shared.serial;
    // The ledger's numbers follow the claims' order: numbers[i] goes to the slot of claims[i].
    const std::uint32_t first = reservation.numbers.front();
    // Example: the edit read 0x100 but the ledger returned 0x105, so SNValue and the edit both
    // become 0x105.
    if (first != serial.SNValue) {
        // Another station or run sharing the ledger took the numbers since
        // the edit was read.
        core::LogMessage(station_,
            core::Format(
                "Serial numbers of \"%s\" continue at 0x%0.8x: 0x%0.8x was taken meanwhile (%s).",
                project.c_str(), first, serial.SNValue, where.c_str()));
        serial.SNValue = first;
        core::Controls& c = station_.controls;
        c.SNEdit1 = c.ChkBoxSNDP ? core::Format("%u", first) : core::Format("0x%0.8x", first);
        station_.ui.ControlsChanged();
    }
    for (std::size_t i = 0; i < claims.size(); ++i)
        reserved_[claims[i].slot] = ReservedSerial { project, reservation.numbers[i] };
    return true;
}

std::uint32_t Production::AssignSerial(int slot)
{
    // value() throws bad_optional_access when nothing was reserved for the slot. The number stays
    // in reserved_ until SettleSerial settles it.
    const std::uint32_t number = reserved_[slot].value().number;
    pendingSerial_[slot] = number;
    return number;
}

void Production::SettleSerial(int slot, bool written)
{
    if (!reserved_[slot])
        return;
    // Taking the reservation out settles each number only once.
    const ReservedSerial reserved = *std::exchange(reserved_[slot], std::nullopt);
    SettleNumber(reserved.series, reserved.number,
        written ? records::SerialState::Written : records::SerialState::Void, slot);
}

void Production::SettleNumber(const std::string& series, std::uint32_t number,
    records::SerialState state, std::optional<int> slot)
{
    // An empty error means the settlement went through. Otherwise the message goes to the slot's
    // log when a slot is known, and to the memo otherwise.
    const auto report = [this, number, slot](const std::string& error) {
        if (error.empty())
            return;
        const std::string text = error
            + core::Format(
                ": serial number 0x%0.8x stays reserved (it is never handed out again).", number);
        if (slot)
            core::SlotLog(station_, text, *slot);
        else
            core::LogMessage(station_, text);
    };
    // With a server the settlement is asynchronous and its errors arrive in the callback; the
    // local ledger settles at once.
    if (server_) {
        ++serverRequests_;
        return server_->Settle(series, number, state, station_.chip.modelName,
            [this, report](const std::string& error) {
                --serverRequests_;
                report(error);
            });
    }
    std::string error;
    records::Ledger* const ledger = OpenLedger(error);
    if (ledger)
        error = ledger->Settle(series, number, state, station_.chip.modelName);
    report(error);
}

std::optional<Production::CountedJob> Production::Counted() const
{
    const core::Controls& c = station_.controls;
    // Parts are counted only while a sealed job is active and the count check box is set. The
    // limit is the spin edit's value.
    if (!station_.production.Active() || !c.CheckBoxCtrl)
        return std::nullopt;
    const core::SealedJob& job = *station_.production.job;
    return CountedJob { job.name, job.signature, c.SpinEditNum };
}

void Production::ReserveParts(
    const std::vector<records::SerialClaim>& claims, std::function<void(bool)> done)
{
    const std::optional<CountedJob> job = Counted();
    // With no counted job or no claims, the round succeeds without reserving.
    if (!job || claims.empty())
        return done(true);
    const std::string now = records::IsoLocalTime(std::chrono::system_clock::now());
    if (!server_) {
        std::string error;
        records::Ledger* const ledger = OpenLedger(error);
        const records::PartReservation reservation = ledger
            ? ledger->ReserveParts(job->signature, job->limit, claims, HostName(), now)
            : records::PartReservation { false, error, 0, {} };
        return done(TakeParts(*job, claims, reservation, ledger ? ledger->Where() : std::string()));
    }
    const std::uint64_t id = ++lastReservationId_;
    // The signature fills the project field, and the same time-out and lock apply as for serial
    // numbers.
    pending_ = PendingReservation { id, "The parts of the sealed job's count", job->signature,
        claims, std::chrono::steady_clock::now() + kReservationTimeOut, std::move(done) };
    station_.shared.reservationPending = true;
    station_.ui.ControlsChanged();
    ++serverRequests_;
    server_->ReserveParts({ job->signature, job->limit, claims, HostName(), now },
        [this, id](
            const records::PartReservation& reservation) { ServerReservedParts(id, reservation); });
}

void Production::ServerReservedParts(std::uint64_t id, const records::PartReservation& reservation)
{
    --serverRequests_;
    if (!pending_ || pending_->id != id) {
        // The command was refused at the time-out; the parts taken after
        // all are given back.
        for (const std::int64_t part : reservation.parts)
            SettlePartInLedger(part, records::PartState::Returned, std::nullopt);
        return;
    }
    const PendingReservation asked = *EndPendingReservation();
    // The job is checked again, because production mode may have ended while the answer was
    // awaited. Without it, the parts go back and done gets false.
    const std::optional<CountedJob> job = Counted();
    const bool reserved = job && TakeParts(*job, asked.claims, reservation, server_->Where());
    if (!job)
        for (const std::int64_t part : reservation.parts)
            SettlePartInLedger(part, records::PartState::Returned, std::nullopt);
    asked.done(reserved);
}

bool Production::TakeParts(const CountedJob& job, const std::vector<records::SerialClaim>& claims,
    const records::PartReservation& reservation, const std::string& where)
{
    if (!reservation.ok) {
        RefuseSerialNumbers(reservation.error
            + ". The count of the sealed job cannot be kept without the ledger, so no chip was "
              "started.");
        return false;
    }
    // An answer that succeeds with no parts means the limit is already reached.
    if (reservation.parts.empty()) {
        RefuseSerialNumbers(
            core::Format("The sealed job \"%s\" has reached its count limit: %llu parts of %llu "
                         "are programmed or under way (%s). No chip was started.",
                job.name.c_str(), static_cast<unsigned long long>(reservation.counted),
                static_cast<unsigned long long>(job.limit), where.c_str()));
        return false;
    }
    std::string left;
    // Claims past the parts received get no part, so those slots do not start. With limit 10, 8
    // counted and claims C1 to C4, C1 and C2 get parts, "C3, C4" are logged, and the count reaches
    // 10.
    for (std::size_t i = 0; i < claims.size(); ++i) {
        if (i < reservation.parts.size())
            parts_[claims[i].slot] = HeldPart { reservation.parts[i], false };
        else
            left += core::Format("%sC%d", left.empty() ? "" : ", ", claims[i].slot + 1);
    }
    // This marks a round whose unstarted parts EndPartsRound gives back.
    partsRound_ = true;
    const std::uint64_t counted = reservation.counted + reservation.parts.size();
    if (!left.empty())
        core::LogMessage(station_,
            core::Format("The sealed job \"%s\" reaches its count limit with these chips "
                         "(%llu of %llu): %s do not start.",
                job.name.c_str(), static_cast<unsigned long long>(counted),
                static_cast<unsigned long long>(job.limit), left.c_str()));
    return true;
}

void Production::EndPartsRound()
{
    // This runs once per round and gives back the parts whose started flag is still false.
    if (!std::exchange(partsRound_, false))
        return;
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        if (parts_[slot] && !parts_[slot]->started)
            SettlePartInLedger(
                std::exchange(parts_[slot], std::nullopt)->id, records::PartState::Returned, slot);
}

void Production::SettlePart(int slot, bool kept)
{
    // Only the operation the part was taken for settles it: a read that
    // took the slot while the part was being reserved does not.
    if (!parts_[slot] || !parts_[slot]->started)
        return;
    // Taking the part out settles it only once.
    const HeldPart part = *std::exchange(parts_[slot], std::nullopt);
    SettlePartInLedger(part.id, kept ? records::PartState::Kept : records::PartState::Returned, slot);
}

void Production::SettlePartInLedger(
    std::int64_t part, records::PartState state, std::optional<int> slot)
{
    const auto report = [this, slot](const std::string& error) {
        if (error.empty())
            return;
        // A part that stays reserved stays counted: the limit is never
        // passed, at worst one chip fewer can be made.
        const std::string text
            = error + ": the part stays counted against the sealed job's count limit.";
        if (slot)
            core::SlotLog(station_, text, *slot);
        else
            core::LogMessage(station_, text);
    };
    if (server_) {
        ++serverRequests_;
        // As with serial numbers, a server settles asynchronously and keeps serverRequests_
        // balanced in its callback.
        return server_->SettlePart(part, state, [this, report](const std::string& error) {
            --serverRequests_;
            report(error);
        });
    }
    std::string error;
    records::Ledger* const ledger = OpenLedger(error);
    if (ledger)
        error = ledger->SettlePart(part, state);
    report(error);
}

} // namespace vk::app
