/*
 * Builds a shift report from the daily trace files of the log folder. ReadShiftReportData picks
 * every local date the time range touches. AddTraceFile parses each line of a file into a record
 * and passes the records inside the range to ReportTally. Report then turns the tally into slot
 * counts, yield, failure causes ordered by count, and what was seen. ParseTraceTime reads the
 * record times that the range is checked against, and ReportCsv writes the per-slot counts as CSV.
 */
#include "records/ShiftReportData.h"

#include "core/Format.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace vk::records {

PartCounts ShiftReportData::Totals() const
{
    // Starts from a default-constructed PartCounts, so a report without slots sums to that.
    PartCounts totals;
    for (const ReportSlot& slot : slots)
        totals += slot.parts;
    return totals;
}

void ReportTally::Add(const TraceRecord& r)
{
    yield_.Add(r);
    // Failures are counted per pair of result key and result text.
    if (OutcomeOf(r) == PartOutcome::Failed)
        ++causes_[{ ResultKey(r), r.result }];
    if (!r.project.empty())
        seen_.projects.insert(r.project);
    if (!r.chip.empty())
        seen_.chips.insert(r.chip);
    if (!r.host.empty())
        seen_.hosts.insert(r.host);
    // An operation without an image loaded (a read) carries 0.
    if (r.acc32 != 0)
        seen_.imageAcc32s.insert(r.acc32);
    // First and last follow the order in which records are added, not the order of their times.
    if (seen_.firstRecord.empty())
        seen_.firstRecord = r.time;
    seen_.lastRecord = r.time;
    if (r.serial) {
        // value_or seeds with the current serial on the first one: serials 7 then 3 give lowest 3
        // and highest 7.
        seen_.lowestSerial = std::min(seen_.lowestSerial.value_or(*r.serial), *r.serial);
        seen_.highestSerial = std::max(seen_.highestSerial.value_or(*r.serial), *r.serial);
    }
}

void ReportTally::AddUnreadable(const std::string& where)
{
    ++seen_.unreadable;
    // The first few name where to look; a trace that is mostly damaged
    // must not fill the memory with names.
    if (seen_.unreadableLines.size() < kNamedUnreadableLines)
        seen_.unreadableLines.push_back(where);
}

ShiftReportData ReportTally::Report(const std::string& from, const std::string& to) const
{
    ShiftReportData report = seen_;
    report.from = from;
    report.to = to;
    report.yield = yield_.Summary();
    // Every unreadable line is reported as skipped, including lines whose time could not be
    // parsed.
    report.yield.skipped = seen_.unreadable;
    for (const auto& [slot, parts] : report.yield.slots)
        report.slots.push_back({ slot, parts });
    for (const auto& [cause, count] : causes_)
        report.causes.push_back({ cause.first, cause.second, count });
    // Most frequent first; equal counts by key, so the order never depends
    // on the order the records came in.
    std::stable_sort(report.causes.begin(), report.causes.end(),
        [](const ReportCause& a, const ReportCause& b) { return a.count > b.count; });
    return report;
}

std::optional<std::chrono::system_clock::time_point> ParseTraceTime(std::string_view text)
{
    // The fixed part must use exactly 19 characters: %n stores how many were consumed, so a field
    // shorter than its width makes used differ from 19.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
            &second, &used)
            != 6
        || used != 19)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    int ms = 0;
    // Only the first three fraction digits count, and fewer are scaled up: ".5" gives 500 ms,
    // ".123456" gives 123 ms.
    if (!rest.empty() && rest[0] == '.') {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            if (digits <= 3)
                ms = ms * 10 + (rest[digits] - '0');
            ++digits;
        }
        for (std::size_t missing = digits; missing <= 3; ++missing)
            ms *= 10;
        rest.remove_prefix(digits);
    }
    int offsetMinutes = 0;
    // A time with neither Z nor an offset leaves rest empty, which fails the size check and is
    // refused.
    if (rest == "Z") {
        offsetMinutes = 0;
    } else {
        int offsetHour = 0, offsetMinute = 0;
        const std::string zone(rest);
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':'
            || std::sscanf(zone.c_str() + 1, "%2d:%2d", &offsetHour, &offsetMinute) != 2)
            return std::nullopt;
        // "-05:30" gives -330 minutes, "+02:00" gives 120.
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (offsetHour * 60 + offsetMinute);
    }
    const std::chrono::year_month_day date { std::chrono::year(year), std::chrono::month(month),
        std::chrono::day(day) };
    // A second of 60 is accepted and rolls into the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // The offset is subtracted to reach UTC, so 10:00 at +02:00 becomes 08:00; a negative minute
    // count carries across hours and days.
    return std::chrono::sys_days(date) + std::chrono::hours(hour)
        + std::chrono::minutes(minute - offsetMinutes) + std::chrono::seconds(second)
        + std::chrono::milliseconds(ms);
}

data::FileResult AddTraceFile(const std::string& path,
    std::optional<std::chrono::system_clock::time_point> from,
    std::optional<std::chrono::system_clock::time_point> to, ReportTally& tally)
{
    const std::string name = std::filesystem::path(path).filename().string();
    // One record is reused for every line, and RecordFromLine fills it each time.
    TraceRecord record;
    int line = 0;
    return ForEachLine(path, [&](std::string_view text) {
        ++line;
        if (!RecordFromLine(text, record)) {
            tally.AddUnreadable(core::Format("%s line %d", name.c_str(), line));
            return;
        }
        // Without any bound, times are not parsed at all, so a record with an unreadable time
        // still counts.
        if (!from && !to) {
            tally.Add(record);
            return;
        }
        const std::optional<std::chrono::system_clock::time_point> when
            = ParseTraceTime(record.time);
        if (!when) {
            tally.AddUnreadable(core::Format("%s line %d (no time)", name.c_str(), line));
            return;
        }
        // The range is half-open: from is included, to is excluded.
        if ((!from || *when >= *from) && (!to || *when < *to))
            tally.Add(record);
    });
}

ReportRead ReadShiftReportData(const std::string& folder,
    std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to)
{
    ReportRead result;
    ReportTally tally;
    // Every local day the range touches, each once: steps of half a day
    // never jump over a day, even one that daylight saving time shortens.
    std::vector<std::string> dates;
    // Because to is exclusive, the millisecond before it gives the last date; an empty or reversed
    // range still reads the date of from.
    const auto last = std::max(from, to - std::chrono::milliseconds(1));
    for (auto t = from;; t += std::chrono::hours(12)) {
        // The min clamps the final half-day step to last, so the last date is never overshot.
        const std::string date = LocalDate(std::min(t, last));
        if (dates.empty() || dates.back() != date)
            dates.push_back(date);
        if (t >= last)
            break;
    }
    for (const std::string& date : dates) {
        const std::string path = (std::filesystem::path(folder) / TraceFileName(date)).string();
        // result.read holds the outcome of the last file read; the loop stops at the first file
        // that fails, and the report still covers what was read before it.
        result.read = AddTraceFile(path, from, to, tally);
        if (!result.read.ok)
            break;
    }
    result.report = tally.Report(IsoLocalTime(from), IsoLocalTime(to));
    return result;
}

std::string ReportCsv(const ShiftReportData& report)
{
    // Rows end with CRLF, and the yield field stays empty when YieldPercent gives no value.
    std::string csv = "slot,passed,failed,cancelled,yield_percent\r\n";
    for (const ReportSlot& slot : report.slots) {
        const std::optional<double> yield = slot.parts.YieldPercent();
        csv += core::Format("C%d,%d,%d,%d,%s\r\n", slot.slot, slot.parts.passed, slot.parts.failed,
            slot.parts.cancelled, yield ? core::Format("%.1f", *yield).c_str() : "");
    }
    return csv;
}

} // namespace vk::records
