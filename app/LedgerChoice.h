#pragma once

#include "core/EventSink.h"
#include "core/Station.h"
#include "records/StationLedger.h"

#include <memory>
#include <optional>
#include <string>

namespace vk::app {

// The station's ledger, as its production units talk to it: the local
// ledger of the log folder until Choose takes the one the configuration
// names (records::OpenStationLedger knows the backends). Every request goes
// to the ledger chosen; its lines for the operator go to the memo.
class LedgerChoice final : public records::StationLedger
{
public:
    // folder: the log folder, read at every request of the local ledger.
    LedgerChoice(core::Station& station, const std::string& folder, core::EventSink& events);

    // The ledger server given on the command line (vkgen-job --ledger); it
    // goes before VKGEN_LEDGER_URL and ConfigVkg.ini.
    void SetOverride(std::string url) { override_ = std::move(url); }
    // At start: the ledger server of the program directory's configuration
    // (records::ChooseLedgerUrl), or none for the local ledger of the log
    // folder.
    void Choose(const std::string& appDir);

    std::string Where() const override { return ledger_->Where(); }
    bool Idle() const override { return ledger_->Idle(); }
    std::optional<std::uint32_t> HighestAtOnce(
        const records::SerialSeries& series, std::string& error) override
    {
        return ledger_->HighestAtOnce(series, error);
    }
    void Reserve(records::ReserveRequest request,
        std::function<void(const records::Reservation&)> done) override
    {
        ledger_->Reserve(std::move(request), std::move(done));
    }
    void Settle(std::string series, std::uint32_t number, records::SerialState state,
        std::string chip, std::function<void(const std::string& error)> done) override
    {
        ledger_->Settle(std::move(series), number, state, std::move(chip), std::move(done));
    }
    void ReserveParts(records::PartsRequest request,
        std::function<void(const records::PartReservation&)> done) override
    {
        ledger_->ReserveParts(std::move(request), std::move(done));
    }
    void SettlePart(std::int64_t part, records::PartState state,
        std::function<void(const std::string& error)> done) override
    {
        ledger_->SettlePart(part, state, std::move(done));
    }
    void CountUnlock(std::string job, records::UnlockEvent event, std::int64_t at,
        std::function<void(const records::UnlockTries&)> done) override
    {
        ledger_->CountUnlock(std::move(job), event, at, std::move(done));
    }
    void Store(const records::TraceRecord& record) override { ledger_->Store(record); }

private:
    std::unique_ptr<records::StationLedger> Open(const std::string& url);

    core::Station& station_;
    const std::string& folder_;
    core::EventSink& events_;
    std::optional<std::string> override_;
    std::unique_ptr<records::StationLedger> ledger_;
};

} // namespace vk::app
