/*
 * Forwards every ledger request to ledger_. This starts as Open("") for the local ledger and is
 * replaced by Choose, where the override is passed to ChooseLedgerUrl.
 */
#include "app/LedgerChoice.h"

#include "records/LedgerBackends.h"
#include "records/LedgerConfig.h"

namespace vk::app {

// ledger_ is declared after folder_ and events_, which Open reads, so it is built from fully
// initialized members.
LedgerChoice::LedgerChoice(
    core::Station& station, const std::string& folder, core::EventSink& events)
    : station_(station)
    , folder_(folder)
    , events_(events)
    , ledger_(Open(""))
{ }

void LedgerChoice::Choose(const std::string& appDir)
{
    ledger_ = Open(records::ChooseLedgerUrl(override_, appDir));
}

std::unique_ptr<records::StationLedger> LedgerChoice::Open(const std::string& url)
{
    return records::OpenStationLedger(url, folder_, events_,
        [this](const std::string& line) { core::LogMessage(station_, line); });
}

} // namespace vk::app
