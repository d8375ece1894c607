/*
 * Reports the line's yield from a ledger server. It reads the yield rows for the time range, then
 * sums them per station and slot into PartCounts. A second pass prints each row with its share of
 * that station-and-slot total and its mean time. The sums must be complete before the first row
 * can print its percent, which is why there are two passes.
 */
#include "tools/JobLineStats.h"

#include "core/Format.h"
#include "records/LedgerBackends.h"
#include "tools/JobArguments.h"

#include <iomanip>
#include <iostream>
#include <map>

namespace vk::tools {

int LineStats(const std::string& url, const std::string& from, const std::string& to, bool csv)
{
    const std::unique_ptr<records::LineLedger> ledger = records::OpenLineLedger(url);
    std::string error;
    const std::vector<records::LineLedger::YieldRow> rows = ledger->Yield(from, to, error);
    if (!error.empty()) {
        std::cerr << "vkgen-job: stats failed: " << error << '\n';
        return kExitFailed;
    }
    // Per station and slot: the parts by outcome.
    std::map<std::pair<std::string, int>, records::PartCounts> totals;
    // Which outcomes count as judged parts is decided inside PartCounts.Add, not here.
    for (const records::LineLedger::YieldRow& row : rows)
        totals[{ row.host, row.slot }].Add(row.outcome, row.count);
    if (csv)
        std::cout << "station,slot,result,count,percent,mean_ms\n";
    else
        std::cout << std::left << std::setw(16) << "station" << std::setw(6) << "slot" << std::setw(10) << "result"
                  << std::right << std::setw(8) << "count" << std::setw(9) << "%" << std::setw(10) << "mean ms" << '\n';
    for (const records::LineLedger::YieldRow& row : rows) {
        // The share is taken within this row's station and slot. If Parts() is 100 there and the
        // row counts 90, the row prints 90.0.
        const double percent = 100.0 * row.count / totals[{ row.host, row.slot }].Parts();
        // Integer division truncates: totalMs 1005 over count 2 gives a mean of 502.
        const std::int64_t mean = row.totalMs / row.count;
        if (csv)
            std::cout << row.host << ',' << row.slot << ',' << row.result << ',' << row.count << ','
                      << core::Format("%.1f", percent) << ',' << mean << '\n';
        else
            std::cout << std::left << std::setw(16) << row.host << std::setw(6) << ("C" + std::to_string(row.slot))
                      << std::setw(10) << row.result << std::right << std::setw(8) << row.count << std::setw(9)
                      << core::Format("%.1f", percent) << std::setw(10) << mean << '\n';
    }
    // The yield lines appear in the table only, ordered by host and then slot through the map. "-"
    // stands where YieldPercent has no value.
    if (!csv)
        for (const auto& [key, parts] : totals) {
            const std::optional<double> yield = parts.YieldPercent();
            std::cout << std::left << std::setw(16) << key.first << std::setw(6)
                      << ("C" + std::to_string(key.second)) << std::setw(10) << "yield"
                      << std::right << std::setw(8) << parts.Judged() << std::setw(9)
                      << (yield ? core::Format("%.1f", *yield) : std::string("-")) << '\n';
        }
    // No rows is not a failure. The header has already printed, the notice goes to stderr, and the
    // exit code stays kExitOk.
    if (rows.empty())
        std::cerr << "vkgen-job: stats: no production records on " << ledger->Where()
                  << (from.empty() && to.empty() ? "" : " in that time") << '\n';
    return kExitOk;
}

} // namespace vk::tools
