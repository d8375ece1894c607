#pragma once

#include "records/Ledger.h"
#include "records/Trace.h"
#include "records/YieldTally.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vk::records {

// A ledger that the stations of a line share on a server: besides the
// serial numbers and the sealed jobs' counts it keeps the production
// records of every station and tells the line's yield from them. A station
// reaches it on a thread of its own (LedgerWorker) with the record queue
// in front (ServerLedger); vkgen-job reads it directly.
class LineLedger : public Ledger
{
public:
    // A production record under the id it keeps on its way to the server.
    struct IdentifiedRecord
    {
        std::string id;
        TraceRecord record;
    };
    // Stores production records in one transaction, each under its unique
    // id; a record whose id the server holds already is left as it is, so
    // a batch sent twice is stored once. Empty on success, else the reason
    // (then none of them is stored).
    virtual std::string StoreRecords(const std::vector<IdentifiedRecord>& records) = 0;

    // Yield over the line: per station and slot and per result key, with
    // the programming time, of the records from from to to (either may be
    // empty: no bound). A date YYYY-MM-DD as to takes in that whole day; an
    // ISO time as to is the first moment left out.
    struct YieldRow
    {
        std::string host;
        int slot = 0;
        PartOutcome outcome = PartOutcome::Passed;
        std::string result; // ResultKey
        int count = 0;
        std::int64_t totalMs = 0;
    };
    virtual std::vector<YieldRow> Yield(
        const std::string& from, const std::string& to, std::string& error)
        = 0;
};

} // namespace vk::records
