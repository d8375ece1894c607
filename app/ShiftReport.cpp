/*
 * Reads the trace records from the shift's start up to now and applies the station's live yield
 * alarm to them. It also words the memo line once the report files have been written, or says why
 * they were not.
 */
#include "app/ShiftReport.h"

#include "core/Format.h"

namespace vk::app {

records::ReportRead ReadShiftReport(StationApp& app, std::chrono::system_clock::time_point now)
{
    records::ReportRead read
        = records::ReadShiftReportData(app.LogFolder(), app.Shift().Start(), now);
    // The threshold comes from the running tally's alarm, so the report matches the memo's yield
    // warnings.
    read.report.yieldThreshold = app.Shift().Tally().Alarm().percent;
    return read;
}

std::string ShiftReportOutcome(const std::string& pdfPath, const std::string& csvPath,
    const std::string& error, const records::ShiftReportData& report)
{
    if (!error.empty())
        return "Shift report not saved: " + error;
    std::string text = core::Format("Shift report saved: %d parts in \"%s\", the table in \"%s\"",
        report.Totals().Parts(), pdfPath.c_str(), csvPath.c_str());
    // Unreadable trace lines are mentioned only when there are some.
    if (report.unreadable > 0)
        text += core::Format(" (%d unreadable trace lines left out)", report.unreadable);
    return text;
}

} // namespace vk::app
