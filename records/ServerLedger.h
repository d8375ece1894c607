#pragma once

#include "records/LedgerWorker.h"
#include "records/LineLedger.h"
#include "records/StationLedger.h"

#include <chrono>
#include <memory>
#include <string>

namespace vk::records {

// The ledger server of a line as the station reaches it: every request goes
// to the server on the worker thread (LedgerWorker), so a slow or absent
// server never holds up the UI thread, and is answered there later.
// Production records go into the record queue of the log folder first and
// are sent on in order; the memo says when records wait and when they have
// gone. A server that did not take the queue is asked again after a pause,
// not at every record.
class ServerLedger final : public StationLedger
{
public:
    // folder: the log folder, whose record queue holds the records on
    // their way. The memo names the server, and records that wait in the
    // queue from an earlier run are sent.
    ServerLedger(std::unique_ptr<LineLedger> server, const std::string& folder,
        core::EventSink& events, LedgerNote note);

    std::string Where() const override { return worker_.Where(); }
    bool Idle() const override { return requests_ == 0; }
    std::optional<std::uint32_t> HighestAtOnce(const SerialSeries&, std::string&) override
    {
        return std::nullopt;
    }
    // A reservation the server granted shows it answers again: the records
    // that waited for it go now.
    void Reserve(ReserveRequest request, std::function<void(const Reservation&)> done) override;
    void Settle(std::string series, std::uint32_t number, SerialState state, std::string chip,
        std::function<void(const std::string& error)> done) override;
    void ReserveParts(
        PartsRequest request, std::function<void(const PartReservation&)> done) override;
    void SettlePart(std::int64_t part, PartState state,
        std::function<void(const std::string& error)> done) override;
    void CountUnlock(std::string job, UnlockEvent event, std::int64_t at,
        std::function<void(const UnlockTries&)> done) override;
    void Store(const TraceRecord& record) override;

private:
    // Asks the server to take the queue; one request at a time.
    void UploadQueue();
    void QueueUploaded(const LedgerWorker::Upload& upload);

    const std::string& folder_;
    LedgerNote note_;
    LedgerWorker worker_;
    // Requests whose answers have not run yet.
    int requests_ = 0;
    // When a server that did not take the queue is asked again.
    std::chrono::steady_clock::time_point nextUpload_ {};
    // An upload has been asked for and not answered; another record came
    // meanwhile and is sent when it has been.
    bool uploadAsked_ = false;
    bool uploadAgain_ = false;
    // Records are waiting because of this reason (said once).
    std::string uploadProblem_;
};

} // namespace vk::records
