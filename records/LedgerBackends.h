#pragma once

#include "core/EventSink.h"
#include "records/LineLedger.h"
#include "records/StationLedger.h"

#include <memory>
#include <string>

namespace vk::records {

// The one place that knows the ledger backends: a new backend is a class
// of its own and a line here.

// The ledger server of a line that a connection string names (today
// PostgreSQL through libpq, PgLedger). Nothing is reached before its first
// call.
std::unique_ptr<LineLedger> OpenLineLedger(const std::string& url);

// The station's ledger: with an empty url the local ledger of the log
// folder (followed at every request), else the ledger server that url
// names, behind its worker thread with the record queue of the log folder
// in front. note receives the ledger's lines for the memo.
std::unique_ptr<StationLedger> OpenStationLedger(
    const std::string& url, const std::string& folder, core::EventSink& events, LedgerNote note);

} // namespace vk::records
