/*
 * Forwards every ledger request to the worker and counts it until its answer runs, so Idle can
 * tell when nothing is outstanding; each callback is wrapped to do that bookkeeping before the
 * caller's own. Production records are first added to the record queue of the log folder. Store
 * then asks for an upload of that queue, and QueueUploaded uses the answer to decide whether to
 * pause, send again at once or tell the memo. At most one upload is outstanding at a time: records
 * that arrive meanwhile set a flag, and that flag starts one more upload after a successful
 * answer.
 */
#include "records/ServerLedger.h"

#include "core/Format.h"
#include "records/RecordQueue.h"

#include <filesystem>
#include <utility>

namespace vk::records {

namespace fs = std::filesystem;

namespace {

// How long a server that did not take the queue is left alone: a dead
// server costs the worker thread its time-out once a pause, and a
// reservation waits behind it.
constexpr std::chrono::seconds kUploadPause { 30 };

} // namespace

ServerLedger::ServerLedger(std::unique_ptr<LineLedger> server, const std::string& folder,
    core::EventSink& events, LedgerNote note)
    : folder_(folder)
    , note_(std::move(note))
    , worker_(std::move(server), folder, events)
{
    // Records left in the queue by an earlier run are sent at once, before any new record arrives.
    const fs::path queue = fs::path(folder_) / kRecordQueueDatabase;
    note_("Serial numbers and production records: the ledger server " + Where()
        + " (records wait in " + queue.string() + " while it cannot be reached).");
    if (fs::exists(queue))
        UploadQueue();
}

void ServerLedger::Reserve(ReserveRequest request, std::function<void(const Reservation&)> done)
{
    ++requests_;
    worker_.Reserve(
        std::move(request), [this, done = std::move(done)](const Reservation& reservation) {
            --requests_;
            // Only while an upload has failed: a granted reservation shows the server answers, so
            // the queue does not wait out the pause.
            if (reservation.ok && !uploadProblem_.empty())
                UploadQueue();
            done(reservation);
        });
}

void ServerLedger::Settle(std::string series, std::uint32_t number, SerialState state,
    std::string chip, std::function<void(const std::string& error)> done)
{
    ++requests_;
    worker_.Settle(std::move(series), number, state, std::move(chip),
        [this, done = std::move(done)](const std::string& error) {
            --requests_;
            done(error);
        });
}

void ServerLedger::ReserveParts(
    PartsRequest request, std::function<void(const PartReservation&)> done)
{
    ++requests_;
    worker_.ReserveParts(
        std::move(request), [this, done = std::move(done)](const PartReservation& reservation) {
            --requests_;
            done(reservation);
        });
}

void ServerLedger::SettlePart(
    std::int64_t part, PartState state, std::function<void(const std::string& error)> done)
{
    ++requests_;
    worker_.SettlePart(part, state, [this, done = std::move(done)](const std::string& error) {
        --requests_;
        done(error);
    });
}

void ServerLedger::CountUnlock(std::string job, UnlockEvent event, std::int64_t at,
    std::function<void(const UnlockTries&)> done)
{
    ++requests_;
    worker_.CountUnlock(
        std::move(job), event, at, [this, done = std::move(done)](const UnlockTries& tries) {
            --requests_;
            done(tries);
        });
}

void ServerLedger::Store(const TraceRecord& record)
{
    std::string error;
    const std::unique_ptr<RecordQueue> queue = RecordQueue::Open(folder_, error);
    if (queue)
        error = queue->Add(NewRecordId(), record);
    if (!error.empty()) {
        note_(error + ". This record (C" + std::to_string(record.slot) + ", " + record.operation
            + ") does not reach " + Where() + "; it stays in the day's trace of the log folder.");
        return;
    }
    // An upload on its way may be the one that finds the server back: the
    // record then goes right after it.
    if (uploadAsked_ || std::chrono::steady_clock::now() >= nextUpload_)
        UploadQueue();
}

void ServerLedger::UploadQueue()
{
    // The record is in the queue already: the upload that is on its way, or
    // the one after it, takes it.
    if (uploadAsked_) {
        uploadAgain_ = true;
        return;
    }
    // Counted in requests_ like any other request, so Idle stays false while the queue is on its
    // way.
    uploadAsked_ = true;
    ++requests_;
    worker_.UploadQueue([this](const LedgerWorker::Upload& upload) { QueueUploaded(upload); });
}

void ServerLedger::QueueUploaded(const LedgerWorker::Upload& upload)
{
    --requests_;
    // Cleared before the repeated upload below, which would otherwise only set uploadAgain_ again.
    uploadAsked_ = false;
    const bool again = std::exchange(uploadAgain_, false);
    if (upload.error.empty()) {
        if (!uploadProblem_.empty())
            note_(core::Format("The production records that waited have reached %s (%d sent).",
                Where().c_str(), upload.sent));
        uploadProblem_.clear();
        nextUpload_ = {};
        if (again)
            UploadQueue();
        return;
    }
    // The again flag is dropped on failure: the queued records wait for the first upload after
    // this pause.
    nextUpload_ = std::chrono::steady_clock::now() + kUploadPause;
    // The same reason is told only once; a changed reason is told again.
    if (upload.error == uploadProblem_)
        return;
    uploadProblem_ = upload.error;
    note_(core::Format(
        "%s. %d production record(s) wait in %s and are sent in order when the server answers "
        "again; programming without serial numbers goes on.",
        uploadProblem_.c_str(), upload.waiting,
        upload.queuePath.empty() ? folder_.c_str() : upload.queuePath.c_str()));
}

} // namespace vk::records
