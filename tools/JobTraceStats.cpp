/*
 * Counts the local trace into a yield table and, on request, a production report. TraceStats takes
 * one of two paths. A day range is read through ReadShiftReportData over the folder; one trace
 * file, named directly or by a day, is streamed into a ReportTally. Either path ends in a
 * ShiftReportData, whose yield part PrintTable prints. With --pdf, the yield threshold comes from
 * ConfigVkg.ini and WriteReport draws the files. Bad dates are usage errors; read failures and
 * empty ranges exit through Failed.
 */
#include "tools/JobTraceStats.h"

#include "core/Format.h"
#include "records/ShiftReportData.h"
#include "records/YieldAlarm.h"
#include "records/YieldTally.h"
#include "report/ReportFiles.h"
#include "tools/JobArguments.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>

namespace vk::tools {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

int Failed(const std::string& reason)
{
    std::cerr << "vkgen-job: stats failed: " << reason << '\n';
    return kExitFailed;
}

// The midnight after the one at dayStart: a day is 23 to 25 hours long, so
// 36 hours on always falls on the next day.
Clock::time_point NextDay(Clock::time_point dayStart)
{
    // DayStart parses the LocalDate text back to that day's midnight. The optional is dereferenced
    // without a check.
    return *DayStart(records::LocalDate(dayStart + std::chrono::hours(36)));
}

// Per slot and result: the count, its share of the slot's parts and the
// mean time; then, without --csv, each slot's yield over the parts that
// passed or failed (cancelled ones left out).
void PrintTable(const records::YieldSummary& summary, bool csv)
{
    // Finds the slot's part count in summary.slots by a linear search, and gives 0 when the slot
    // is absent.
    auto slotParts = [&](int slot) {
        for (const auto& [s, parts] : summary.slots)
            if (s == slot)
                return parts.Parts();
        return 0;
    };
    if (csv)
        std::cout << "slot,result,count,percent,mean_ms\n";
    else
        std::cout << std::left << std::setw(6) << "slot" << std::setw(10) << "result" << std::right
                  << std::setw(8) << "count" << std::setw(9) << "%" << std::setw(10) << "mean ms"
                  << '\n';
    for (const records::YieldRow& row : summary.rows) {
        // For example, 30 pass rows out of a slot's 40 parts give 75.0, and a totalMs of 90000
        // gives a mean of 3000 ms, with integer division truncating.
        const double percent = 100.0 * row.count / slotParts(row.slot);
        const std::int64_t mean = row.totalMs / row.count;
        if (csv)
            std::cout << row.slot << ',' << row.result << ',' << row.count << ','
                      << core::Format("%.1f", percent) << ',' << mean << '\n';
        else
            std::cout << std::left << std::setw(6) << ("C" + std::to_string(row.slot))
                      << std::setw(10) << row.result << std::right << std::setw(8) << row.count
                      << std::setw(9) << core::Format("%.1f", percent) << std::setw(10) << mean
                      << '\n';
    }
    if (!csv)
        for (const auto& [slot, parts] : summary.slots) {
            const std::optional<double> yield = parts.YieldPercent();
            // The yield line puts the judged count in the count column, and "-" in the percent
            // column when YieldPercent has no value.
            std::cout << std::left << std::setw(6) << ("C" + std::to_string(slot)) << std::setw(10)
                      << "yield" << std::right << std::setw(8) << parts.Judged() << std::setw(9)
                      << (yield ? core::Format("%.1f", *yield) : std::string("-")) << '\n';
        }
}

// The report's files, drawn without a display: the "offscreen" platform
// unless QT_QPA_PLATFORM names another.
int WriteReport(const records::ShiftReportData& report, const std::string& pdf)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "vkgen-job";
    char* argv[] = { name, nullptr };
    // The application object lives only for the save. argc and argv are locals because
    // QGuiApplication keeps references to them for its whole lifetime.
    const QGuiApplication gui(argc, argv);
    const report::ReportFiles files = report::SaveReportFiles(report, "Production Report", pdf);
    if (!files.error.empty())
        return Failed(files.error);
    std::cerr << "vkgen-job: stats: wrote the report \"" << files.pdfPath << "\" and its table \""
              << files.csvPath << "\"\n";
    return kExitOk;
}

} // namespace

std::optional<Clock::time_point> DayStart(const std::string& date)
{
    int year = 0, month = 0, day = 0, used = 0;
    // The text must be exactly ten characters with three numbers, and %n must reach 10 so nothing
    // trails. year_month_day::ok then refuses days such as a 30th of February.
    if (date.size() != 10
        || std::sscanf(date.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10
        || !std::chrono::year_month_day(
            std::chrono::year(year), std::chrono::month(month), std::chrono::day(day))
                .ok())
        return std::nullopt;
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1; // whatever daylight saving time says that day
    // mktime normalises the fields and returns -1 when the local time cannot be represented.
    const std::time_t start = std::mktime(&local);
    if (start == static_cast<std::time_t>(-1))
        return std::nullopt;
    return Clock::from_time_t(start);
}

int TraceStats(const TraceStatsRequest& request)
{
    records::ReportTally tally;
    records::ShiftReportData report;
    if (!request.from.empty()) {
        const std::optional<Clock::time_point> start = DayStart(request.from);
        // An empty --to means today's local date, so the range runs up to now.
        const std::optional<Clock::time_point> last
            = DayStart(request.to.empty() ? records::LocalDate(Clock::now()) : request.to);
        if (!start || !last)
            return UsageError("stats", "--from and --to take a day as YYYY-MM-DD");
        if (*last < *start)
            return UsageError("stats", "--to " + request.to + " is before --from " + request.from);
        const records::ReportRead read
            = records::ReadShiftReportData(request.folder, *start, NextDay(*last));
        if (!read.read.ok)
            return Failed(read.read.error);
        report = read.report;
        // No parts and no unreadable lines means the folder held nothing for the range; unreadable
        // lines alone still print the table and the warning.
        if (report.Totals().Parts() == 0 && report.unreadable == 0)
            return Failed("no trace records from " + request.from + " to "
                + (request.to.empty() ? records::LocalDate(Clock::now()) : request.to) + " in \""
                + request.folder + "\"");
    } else {
        std::string file = request.file;
        std::string from;
        std::string to;
        if (file.empty()) {
            const std::optional<Clock::time_point> start = DayStart(request.day);
            if (!start)
                return UsageError(
                    "stats", "DATE takes a day as YYYY-MM-DD, not \"" + request.day + "\"");
            // A day names its file inside the folder and bounds the report from its midnight to
            // the next one. A file given directly leaves from and to empty.
            file = (fs::path(request.folder) / records::TraceFileName(request.day)).string();
            from = records::IsoLocalTime(*start);
            to = records::IsoLocalTime(NextDay(*start));
        }
        // With the error_code these checks cannot throw; an error reads as a missing file.
        std::error_code missing;
        if (!fs::exists(file, missing))
            return Failed("no trace \"" + file + "\" (nothing recorded that day?)");
        if (fs::is_directory(file, missing))
            return Failed("\"" + file + "\" is a folder, not a trace file");
        // The trace is read a line at a time and counted as it goes: a long
        // trace costs time, never memory.
        const data::FileResult read = records::AddTraceFile(file, std::nullopt, std::nullopt, tally);
        if (!read.ok)
            return Failed(read.error);
        report = tally.Report(from, to);
    }
    PrintTable(report.yield, request.csv);
    if (report.unreadable > 0) {
        std::cerr << "vkgen-job: stats: skipped " << report.unreadable
                  << " unreadable line(s) (a line torn by a crash, or edited):";
        for (std::size_t i = 0; i < report.unreadableLines.size(); ++i)
            std::cerr << (i == 0 ? " " : ", ") << report.unreadableLines[i];
        // unreadableLines may hold fewer entries than the count, and ", ..." marks the rest.
        if (report.unreadable > static_cast<int>(report.unreadableLines.size()))
            std::cerr << ", ...";
        std::cerr << '\n';
    }
    if (request.pdf.empty())
        return kExitOk;
    // The report marks slots by the station's yield alarm. A missing file
    // is no settings.
    std::string settings;
    data::ReadWholeFile(request.appDir + "ConfigVkg.ini", settings);
    const records::YieldAlarmSettings alarm = records::ReadYieldAlarm(settings);
    for (const std::string& problem : alarm.problems)
        std::cerr << "vkgen-job: stats: ConfigVkg.ini: " << problem << '\n';
    // The threshold is set even when the ini had problems; those problems are only reported.
    report.yieldThreshold = alarm.alarm.percent;
    return WriteReport(report, request.pdf);
}

} // namespace vk::tools
