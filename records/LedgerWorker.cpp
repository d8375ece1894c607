/*
 * Runs a line ledger's requests on one worker thread in the order given, and posts each result
 * back through the EventSink. Each public request wraps its server call in a Job that returns a
 * Done. Submit queues the Job under mutex_, Run pops it and runs it outside the lock, and Answer
 * posts the Done's answer behind a weak reference to alive_. Stop raises stopping_, joins the
 * thread and expires alive_, so answers still waiting are skipped.
 */
#include "records/LedgerWorker.h"

namespace vk::records {

namespace {

// Records sent in one transaction.
constexpr std::size_t kUploadBatch = 500;

} // namespace

// thread_ is declared last, so the worker starts only after every other member is set, including
// where_, which is read from the server here on the calling thread.
LedgerWorker::LedgerWorker(
    std::unique_ptr<LineLedger> server, std::string queueFolder, core::EventSink& events)
    : events_(events)
    , queueFolder_(std::move(queueFolder))
    , server_(std::move(server))
    , where_(server_->Where())
    , alive_(std::make_shared<LedgerWorker*>(this))
    , thread_([this] { Run(); })
{ }

LedgerWorker::~LedgerWorker()
{
    Stop();
}

void LedgerWorker::Stop()
{
    {
        std::lock_guard lock(mutex_);
        // It is set under the lock so that Run's wait predicate cannot miss it between its check
        // and its sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    // A second call, such as Stop followed by the destructor, finds nothing to join and skips it.
    if (thread_.joinable())
        thread_.join();
    // Expiring alive_ after the join turns every answer still queued on the UI thread into a
    // no-op.
    alive_.reset();
}

void LedgerWorker::Submit(Job job)
{
    {
        std::lock_guard lock(mutex_);
        // Once stopping, a request is dropped and its answer never runs.
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void LedgerWorker::Answer(std::function<void()> answer)
{
    // Captures a weak pointer rather than this, so the posted closure can outlive the worker.
    events_.Post([alive = std::weak_ptr<LedgerWorker*>(alive_), answer = std::move(answer)] {
        if (alive.lock())
            answer();
    });
}

void LedgerWorker::Run()
{
    bool serverFailed = false;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // Wakes on a new job or on Stop; jobs_ can be empty here only when stopping, so that
            // return ends a drained queue.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping: what waits is still made until the server fails one.
            if (jobs_.empty() || (stopping_ && serverFailed))
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs outside the lock, so Submit on the UI thread never waits for a slow server.
        Done done = job();
        // Only the latest job counts: with three jobs waiting at Stop, a failure of the first
        // drops the other two, while a failure before Stop changes nothing.
        serverFailed = done.failed;
        Answer(std::move(done.answer));
    }
}

void LedgerWorker::Reserve(ReserveRequest request, std::function<void(const Reservation&)> answer)
{
    Submit([this, request = std::move(request), answer = std::move(answer)]() mutable {
        Reservation reservation = server_->Reserve(request.series, request.first, request.step,
            request.claims, request.host, request.time);
        // failed only tells Run when to stop draining; the answer still carries the whole
        // reservation.
        const bool failed = !reservation.ok;
        return Done { [answer = std::move(answer), reservation = std::move(reservation)] {
                         answer(reservation);
                     },
            failed };
    });
}

void LedgerWorker::Settle(std::string series, std::uint32_t number, SerialState state,
    std::string chip, std::function<void(const std::string& error)> answer)
{
    Submit([this, series = std::move(series), number, state, chip = std::move(chip),
               answer = std::move(answer)]() mutable {
        std::string error = server_->Settle(series, number, state, chip);
        const bool failed = !error.empty();
        return Done { [answer = std::move(answer), error = std::move(error)] { answer(error); },
            failed };
    });
}

void LedgerWorker::ReserveParts(
    PartsRequest request, std::function<void(const PartReservation&)> answer)
{
    Submit([this, request = std::move(request), answer = std::move(answer)]() mutable {
        PartReservation reservation = request.shares
            ? server_->ReserveShares(request.job, request.limit, request.claims, request.host, request.time)
            : server_->ReserveParts(request.job, request.limit, request.claims, request.host, request.time);
        const bool failed = !reservation.ok;
        return Done { [answer = std::move(answer), reservation = std::move(reservation)] {
                         answer(reservation);
                     },
            failed };
    });
}

void LedgerWorker::SettlePart(
    std::int64_t part, PartState state, std::function<void(const std::string& error)> answer)
{
    Submit([this, part, state, answer = std::move(answer)]() mutable {
        std::string error = server_->SettlePart(part, state);
        const bool failed = !error.empty();
        return Done { [answer = std::move(answer), error = std::move(error)] { answer(error); },
            failed };
    });
}

void LedgerWorker::CountUnlock(std::string job, UnlockEvent event, std::int64_t at,
    std::function<void(const UnlockTries&)> answer)
{
    Submit([this, job = std::move(job), event, at, answer = std::move(answer)]() mutable {
        UnlockTries tries = server_->CountUnlock(job, event, at);
        const bool failed = !tries.ok;
        return Done { [answer = std::move(answer), tries = std::move(tries)] { answer(tries); }, failed };
    });
}

void LedgerWorker::UploadQueue(std::function<void(const Upload&)> answer)
{
    Submit([this, answer = std::move(answer)]() mutable {
        Upload upload;
        // The queue is opened lazily on the worker thread at the first upload; if opening fails,
        // error says why and the next upload tries again.
        if (!queue_)
            queue_ = RecordQueue::Open(queueFolder_, upload.error);
        if (queue_) {
            upload.queuePath = queue_->Path();
            upload.sent = queue_->Upload(
                [this](const std::vector<LineLedger::IdentifiedRecord>& records) {
                    return server_->StoreRecords(records);
                },
                kUploadBatch, upload.error);
            // The waiting count is taken only after a failure; Count's own error is discarded, and
            // waiting keeps whatever Count returns.
            if (!upload.error.empty()) {
                std::string countError;
                upload.waiting = queue_->Count(countError);
            }
        }
        const bool failed = !upload.error.empty();
        return Done { [answer = std::move(answer), upload = std::move(upload)] { answer(upload); },
            failed };
    });
}

} // namespace vk::records
