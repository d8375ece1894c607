/*
 * Builds the ledger a station or tool talks to; the only line-ledger backend built here is
 * PgLedger, which connects at its first call.
 */
#include "records/LedgerBackends.h"

#include "records/LocalLedger.h"
#include "records/PgLedger.h"
#include "records/ServerLedger.h"

namespace vk::records {

std::unique_ptr<LineLedger> OpenLineLedger(const std::string& url)
{
    return std::make_unique<PgLedger>(url);
}

std::unique_ptr<StationLedger> OpenStationLedger(
    const std::string& url, const std::string& folder, core::EventSink& events, LedgerNote note)
{
    // An empty url means no server at all, so nothing is connected.
    if (url.empty())
        return std::make_unique<LocalLedger>(folder, std::move(note));
    return std::make_unique<ServerLedger>(OpenLineLedger(url), folder, events, std::move(note));
}

} // namespace vk::records
