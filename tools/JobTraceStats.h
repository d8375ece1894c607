#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vk::tools {

// What "vkgen-job stats" reads from the local trace: one trace file, or the
// trace files of the days from..to of the log folder.
struct TraceStatsRequest
{
    std::string file; // one trace file, read whole
    std::string folder; // the log folder, for day and from
    std::string appDir; // the program directory, ending in '/': its ConfigVkg.ini's yield alarm
    std::string day; // YYYY-MM-DD: that day's trace file
    std::string from; // YYYY-MM-DD, or empty
    std::string to; // YYYY-MM-DD; empty: today
    bool csv = false; // the table as CSV on stdout
    std::string pdf; // also the report as a PDF here, its CSV beside it
};

// "vkgen-job stats [DATE | --from DATE [--to DATE]] [--csv] [--pdf FILE]": the
// yield per slot and per result from the local trace, and the production
// report as PDF and CSV files. Returns the exit code.
int TraceStats(const TraceStatsRequest& request);

// The local midnight starting a day "YYYY-MM-DD"; nothing for a text that
// is no date.
std::optional<std::chrono::system_clock::time_point> DayStart(const std::string& date);

} // namespace vk::tools
