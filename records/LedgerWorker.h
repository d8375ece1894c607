#pragma once

#include "core/EventSink.h"
#include "records/LineLedger.h"
#include "records/RecordQueue.h"
#include "records/StationLedger.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vk::records {

// The station's conversation with the ledger server of a line, on a thread
// of its own: a slow or unreachable server costs this thread its time-outs,
// never the UI thread. It owns the server's ledger (whatever keeps it) and
// its own connection to the record queue of the log folder. The UI thread hands it requests,
// which run one after the other in the order given; each answer comes back
// as a closure posted through the EventSink, so it runs on the UI thread,
// and never after the worker is gone.
class LedgerWorker
{
public:
    // server is used on the worker thread only, from now on.
    LedgerWorker(
        std::unique_ptr<LineLedger> server, std::string queueFolder, core::EventSink& events);
    // Stops the thread (see Stop).
    ~LedgerWorker();
    LedgerWorker(const LedgerWorker&) = delete;
    LedgerWorker& operator=(const LedgerWorker&) = delete;

    // The server as the memo shows it (user@host:port/db).
    const std::string& Where() const { return where_; }

    void Reserve(ReserveRequest request, std::function<void(const Reservation&)> answer);
    // answer receives the reason the number was not settled, empty when it was.
    void Settle(std::string series, std::uint32_t number, SerialState state, std::string chip,
        std::function<void(const std::string& error)> answer);

    void ReserveParts(PartsRequest request, std::function<void(const PartReservation&)> answer);
    // answer receives the reason the part was not settled, empty when it was.
    void SettlePart(
        std::int64_t part, PartState state, std::function<void(const std::string& error)> answer);

    void CountUnlock(std::string job, UnlockEvent event, std::int64_t at,
        std::function<void(const UnlockTries&)> answer);

    // What sending the record queue to the server did.
    struct Upload
    {
        int sent = 0;
        std::string error; // why records still wait; empty when none does
        int waiting = 0; // records left in the queue when error is set
        std::string queuePath;
    };
    // Sends the records that wait in the queue, oldest first.
    void UploadQueue(std::function<void(const Upload&)> answer);

    // Ends the thread. Requests that wait are still made, so that what was
    // settled or written reaches the server before the station exits, until
    // the first one fails: a server that is away would cost every one of
    // them its time-out. Then the rest are dropped (the records stay in the
    // queue for the next run; a number that was not settled stays reserved,
    // which never hands it out again) and the thread is joined. Answers that
    // have not run by then never run.
    void Stop();

private:
    // A request made on the worker thread: its answer for the UI thread,
    // and whether the server failed it.
    struct Done
    {
        std::function<void()> answer;
        bool failed = false;
    };
    using Job = std::function<Done()>;
    void Submit(Job job);
    void Run();
    // Posts the answer; it runs only while this worker exists.
    void Answer(std::function<void()> answer);

    core::EventSink& events_;
    const std::string queueFolder_;
    // Used by the worker thread only, once it runs.
    const std::unique_ptr<LineLedger> server_;
    std::unique_ptr<RecordQueue> queue_;
    const std::string where_;
    // Answers posted to the UI thread hold a weak reference: once the
    // worker is gone (its destructor runs on the UI thread), they do nothing.
    std::shared_ptr<LedgerWorker*> alive_;

    std::mutex mutex_; //!< Protects jobs_ and stopping_.
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vk::records
