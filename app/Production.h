#pragma once

#include "core/EventSink.h"
#include "core/Station.h"
#include "records/LedgerWorker.h"
#include "data/LogFile.h"
#include "records/SerialLedger.h"
#include "records/ShiftTally.h"
#include "records/Trace.h"
#include "engine/OperationEngine.h"
#include "link/PortList.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vk::app {

// The production side of the station: the traceability record of every
// finished on-line operation and stand-alone report, the serial-number
// ledger, and the per-slot OK/NG counts of automatic runs. StationApp
// feeds it from the engine's operation hooks, so the window and vkgen-job
// write the same records.
class Production
{
public:
    // events: where the answers of the ledger server come back to this
    // thread.
    Production(core::Station& station, const data::LogSettings& settings, link::SystemPaths paths,
        core::EventSink& events);

    // Where trace and ledger files go (the log folder).
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    const std::string& Folder() const { return folder_; }
    // The ledger server given on the command line (vkgen-job --ledger); it
    // goes before VKGEN_LEDGER_URL and ConfigVkg.ini.
    void SetLedgerOverride(std::string url) { ledgerOverride_ = std::move(url); }
    // At start: the ledger server of the program directory's configuration
    // (records::ChooseLedgerUrl), or none for the local ledger of the log
    // folder. With a server the memo names it and records that wait in the
    // queue from an earlier run are sent. The server is only ever talked to
    // from a thread of its own (records::LedgerWorker).
    void ChooseLedger(const std::string& appDir);
    // The ledger server in use (user@host:port/db), empty for the local one.
    std::string LedgerServer() const { return server_ ? server_->Where() : std::string(); }

    // The project the records and the ledger name (its file name); without
    // one the loaded object file's name stands for it.
    void SetProject(const std::string& path);
    std::string ProjectName() const;

    // Hooks of the station.
    void Linked(int slot, const std::string& identity);
    // patch: the slot's serial number as its operation sends and compares it.
    void Started(int slot, const engine::OperationEngine::SerialPatch& patch);
    void Ended(int slot, const engine::OperationEnd& end, const std::string& port);
    // A stand-alone report was shown; a completion report is recorded.
    void Reported(int slot, const std::string& port);

    // Serial numbers on-line: before a command's number goes into the image,
    // the value continues after the highest number the ledger holds for the
    // project (the memo says where). False when the ledger cannot be opened
    // or the number after it would pass 0xFFFFFFFF (the reason has been
    // shown). A ledger server is not asked here: its reservation continues
    // after its highest number itself, and says so.
    bool ContinueSerialNumbers();
    // Whether a command that hands out count numbers on-line may start, the
    // one decision every such command makes before its first number goes
    // into the image: the series continues after the ledger, the edits are
    // collected (a field that is no number shows the conversion error), a
    // step of 0 is refused (every chip would get the same number) and so is
    // a series that would pass 0xFFFFFFFF. False when the command must not
    // start (the reason has been shown); true starts the command's round.
    bool BeginSerialRound(int count);
    // Reserves in the ledger, in one transaction, the numbers of every slot
    // the command starts (the first started slot gets SNValue, the next
    // SNValue + SNStep, ...; after the ledger's highest when another station
    // took them meanwhile), then calls done: true when the slots may start,
    // false when the numbers cannot be reserved (no slot may start; the memo
    // and a warning box have said why). The local ledger answers before this
    // returns. A ledger server answers later, on this thread; meanwhile
    // ReservationPending() holds (the job is locked), and a server that has
    // not answered within kReservationTimeOut refuses the command
    // (CheckReservationTimeOut).
    void ReserveSerials(
        const std::vector<records::SerialClaim>& claims, std::function<void(bool reserved)> done);
    bool ReservationPending() const { return pending_.has_value(); }
    // Every request to the ledger server has been answered (a headless run
    // waits for this before it reports and ends).
    bool LedgerIdle() const { return serverRequests_ == 0; }
    // Called at every tick of the station's timer: a reservation the server
    // has not answered in time is refused with the reason.
    void CheckReservationTimeOut();
    static constexpr std::chrono::seconds kReservationTimeOut { 3 };
    // Whether the slot holds a reserved number that its programming has not
    // settled yet.
    bool HasReservedSerial(int slot) const { return reserved_[slot].has_value(); }
    // A slot whose numbers were reserved did not start: its number is void
    // (it is never handed out again).
    void ReleaseSerial(int slot) { SettleSerial(slot, false); }
    // The number reserved for the slot, which its programming writes.
    std::uint32_t AssignSerial(int slot);
    // A verify read the serial number the chip holds: the slot's record
    // names it.
    void ChipHoldsSerial(int slot, std::uint32_t number) { serial_[slot] = number; }

    // A sealed job's count limit, kept by the station itself across
    // restarts and, with a ledger server, across the stations of a line:
    // the job in production mode whose count limit is on ("限制烧写总数",
    // the limit in SpinEditNum). None for an unsealed job or one without a
    // limit, which are not counted.
    struct CountedJob
    {
        std::string name;
        std::string signature;
        std::uint64_t limit = 0;
    };
    std::optional<CountedJob> Counted() const;
    // Reserves in the ledger, in one transaction, one part of the job's
    // count per claim, as many as the limit leaves: the slots left out are
    // named in the memo and do not start. Then calls done: true when some
    // slots may start (those MayStart allows), false when none may (the
    // limit has been reached, or the ledger cannot count: the memo and a
    // warning box have said why). The local ledger answers before this
    // returns; a ledger server later, as for serial numbers.
    void ReserveParts(
        const std::vector<records::SerialClaim>& claims, std::function<void(bool reserved)> done);
    // Whether a programming command may start the slot: while its parts are
    // handed out, only a slot that holds one.
    bool MayStart(int slot) const
    {
        return !partsRound_ || (parts_[slot] && !parts_[slot]->started);
    }
    // The slot starts with its part: the operation that ends next on it
    // keeps the part or gives it back.
    void PartStarts(int slot)
    {
        if (parts_[slot])
            parts_[slot]->started = true;
    }
    // The command has started its slots: a part whose slot did not start
    // is given back.
    void EndPartsRound();

    // The slot's last finished on-line operation, and how many have ended
    // on it since the start (for the command-line tool, which counts only
    // the operations it started; stand-alone reports are no such thing).
    const std::optional<records::TraceRecord>& LastOperation(int slot) const { return last_[slot]; }
    int OperationsEnded(int slot) const { return ended_[slot]; }
    // OK/NG of automatic runs on the slot since the start.
    int OnlinePass(int slot) const { return pass_[slot]; }
    int OnlineFail(int slot) const { return fail_[slot]; }

    // The current shift's counts, fed with every record the trace gets
    // (whether or not the trace file is on). The shift starts when the
    // station does and again at NewShift.
    const records::ShiftTally& Shift() const { return shift_; }
    // When the current shift started: the one place that knows it.
    records::ShiftTally::TimePoint ShiftStart() const { return shift_.Start(); }
    // "New shift": the counts start again from now (the trace keeps every
    // record); the memo says when.
    void NewShift();
    // At start: the yield alarm of the program directory's ConfigVkg.ini
    // ([Yield]); a value that cannot be taken is named in the memo and the
    // built-in one is kept. Before the first record of the shift.
    void ChooseYieldAlarm(const std::string& appDir);
    // Called after each record is counted and after a new shift started
    // (the production page); one watcher.
    void WatchShift(std::function<void()> changed) { shiftChanged_ = std::move(changed); }

private:
    records::TraceRecord Common(int slot, const std::string& port) const;
    void Write(const records::TraceRecord& record);
    // The record counts in the shift; a slot whose yield it took below the
    // alarm is named in the memo.
    void CountInShift(const records::TraceRecord& record);
    // A command's serial numbers cannot be handed out: the memo and a
    // warning box say why.
    void RefuseSerialNumbers(const std::string& reason);
    // The ledger in use: the server's, or the one of the log folder (the
    // memo shows what an import of an older ledger did). Null when it cannot
    // be reached or opened (error says why).
    records::Ledger* OpenLedger(std::string& error);
    // With a server, the record goes into the queue of the log folder and
    // the queue is sent on; the memo says when records wait and when they
    // have gone.
    void SendToServer(const records::TraceRecord& record);
    // Asks the server to take the queue; one request at a time.
    void UploadQueue();
    void QueueUploaded(const records::LedgerWorker::Upload& upload);
    // The ledger's answer to a reservation: the numbers go to their slots,
    // or the command is refused. True when the slots may start.
    bool TakeReservation(const std::string& project, const std::vector<records::SerialClaim>& claims,
        const records::Reservation& reservation, const std::string& where);
    // The server's answer to the pending reservation with this id; an
    // answer that comes after the time-out voids the numbers it reserved.
    void ServerReserved(
        std::uint64_t id, const std::string& project, const records::Reservation& reservation);
    // The answers of the ledger for the parts of a sealed job's count.
    bool TakeParts(const CountedJob& job, const std::vector<records::SerialClaim>& claims,
        const records::PartReservation& reservation, const std::string& where);
    void ServerReservedParts(std::uint64_t id, const records::PartReservation& reservation);
    // The slot's operation ended: its part is kept when the chip was
    // programmed, else given back.
    void SettlePart(int slot, bool kept);
    void SettlePartInLedger(std::int64_t part, records::PartState state, std::optional<int> slot);
    // The pending reservation has its answer or is refused: the job is no
    // longer locked for it.
    struct PendingReservation;
    std::optional<PendingReservation> EndPendingReservation();
    // The slot's programming ended: its reserved number is written or void.
    void SettleSerial(int slot, bool written);
    // Marks a handed-out number written or void in the ledger; a failure
    // goes to the slot's log (or the memo without one).
    void SettleNumber(const std::string& series, std::uint32_t number, records::SerialState state,
        std::optional<int> slot);

    core::Station& station_;
    const data::LogSettings& settings_;
    link::SystemPaths paths_;
    std::string folder_;
    std::string project_;
    std::array<std::string, core::kMaxSlots> identity_;
    // The flash image's sums as the slot's operation uses it.
    struct ImageSums
    {
        std::uint16_t crc = 0;
        std::uint32_t acc32 = 0;
    };
    ImageSums SumsOfImage(const engine::OperationEngine::SerialPatch& patch);

    std::array<std::chrono::steady_clock::time_point, core::kMaxSlots> started_ {};
    std::array<ImageSums, core::kMaxSlots> startedImage_ {};
    std::array<std::optional<std::uint32_t>, core::kMaxSlots> pendingSerial_;
    // The number reserved for the slot and its series, until its
    // programming ends.
    struct ReservedSerial
    {
        std::string series;
        std::uint32_t number = 0;
    };
    std::array<std::optional<ReservedSerial>, core::kMaxSlots> reserved_;
    std::array<std::optional<std::uint32_t>, core::kMaxSlots> serial_;
    // The part of the sealed job's count the slot holds, until its
    // operation ends; started once the slot has started with it.
    struct HeldPart
    {
        std::int64_t id = 0;
        bool started = false;
    };
    std::array<std::optional<HeldPart>, core::kMaxSlots> parts_;
    // A programming command's parts are handed out and its slots not yet
    // started.
    bool partsRound_ = false;
    std::array<std::optional<records::TraceRecord>, core::kMaxSlots> last_;
    std::array<int, core::kMaxSlots> ended_ {};
    std::array<int, core::kMaxSlots> pass_ {};
    std::array<int, core::kMaxSlots> fail_ {};
    records::ShiftTally shift_;
    std::function<void()> shiftChanged_;
    // The project whose ledger has been consulted this run.
    std::optional<std::string> continuedFor_;
    // A write error is logged once, not at every operation.
    bool writeErrorLogged_ = false;

    std::optional<std::string> ledgerOverride_;
    core::EventSink& events_;
    // The reservation the server has been asked for and has not answered.
    struct PendingReservation
    {
        std::uint64_t id = 0;
        // What is reserved, for the refusal at the time-out.
        std::string what;
        std::string project;
        std::vector<records::SerialClaim> claims;
        std::chrono::steady_clock::time_point deadline;
        std::function<void(bool)> done;
    };
    std::optional<PendingReservation> pending_;
    // Requests to the ledger server whose answers have not run yet.
    int serverRequests_ = 0;
    std::uint64_t lastReservationId_ = 0;
    // The server of the line, when one is configured; else the local
    // ledger, opened at each use.
    std::unique_ptr<records::LedgerWorker> server_;
    std::unique_ptr<records::SerialLedger> local_;
    // A server that did not take the queue is asked again after a pause,
    // not at every record: a dead server costs the ledger's thread its
    // time-out once a pause, and a reservation waits behind it.
    std::chrono::steady_clock::time_point nextUpload_ {};
    // An upload has been asked for and not answered; another record came
    // meanwhile and is sent when it has been.
    bool uploadAsked_ = false;
    bool uploadAgain_ = false;
    // Records are waiting because of this reason (logged once).
    std::string uploadProblem_;
};

// The one-line JSON text of a record, as the trace file gets it.
std::string RecordLine(const records::TraceRecord& record);

// The name an operation has in the trace: "auto", "blank-check", "erase",
// "program", "eep-program", "verify", "eep-verify", "option-write",
// "download", "flash-read", ..., "firmware-upgrade".
std::string OperationName(const engine::OperationEnd& end);

} // namespace vk::app
