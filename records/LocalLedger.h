#pragma once

#include "records/SerialLedger.h"
#include "records/StationLedger.h"

#include <memory>
#include <string>

namespace vk::records {

// The ledger of a station on its own: the SQLite file of the log folder
// (SerialLedger), opened again at every request, so a station sharing the
// folder sees each decision and a folder changed meanwhile is followed. It
// answers before a request returns.
class LocalLedger final : public StationLedger
{
public:
    // folder: the log folder, read at every request; note: where what an
    // import of an older ledger did is said.
    LocalLedger(const std::string& folder, LedgerNote note);

    std::string Where() const override;
    bool Idle() const override { return true; }
    std::optional<std::uint32_t> HighestAtOnce(
        const SerialSeries& series, std::string& error) override;
    void Reserve(ReserveRequest request, std::function<void(const Reservation&)> done) override;
    void Settle(std::string series, std::uint32_t number, SerialState state, std::string chip,
        std::function<void(const std::string& error)> done) override;
    void ReserveParts(
        PartsRequest request, std::function<void(const PartReservation&)> done) override;
    void SettlePart(std::int64_t part, PartState state,
        std::function<void(const std::string& error)> done) override;
    void CountUnlock(std::string job, UnlockEvent event, std::int64_t at,
        std::function<void(const UnlockTries&)> done) override;
    void Store(const TraceRecord&) override { }

private:
    // The ledger of the folder, null when it cannot be opened (error says
    // why).
    SerialLedger* Open(std::string& error);

    const std::string& folder_;
    LedgerNote note_;
    std::unique_ptr<SerialLedger> ledger_;
};

} // namespace vk::records
