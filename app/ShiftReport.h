#pragma once

#include "app/StationApp.h"
#include "records/ShiftReportData.h"

#include <chrono>
#include <string>

namespace vk::app {

// "Save Shift Report": the file dialog's filter and the report's title.
constexpr const char* kShiftReportFilter = "PDF (*.pdf)|*.pdf";
constexpr const char* kShiftReportTitle = "Shift Report";

// The report of the shift: the trace records from its start (the station's
// start or the last "New Shift") to now, marked by the station's yield
// alarm.
records::ReportRead ReadShiftReport(StationApp& app, std::chrono::system_clock::time_point now);

// The memo's line once the report's files are written, or why they were
// not (error not empty).
std::string ShiftReportOutcome(const std::string& pdfPath, const std::string& csvPath,
    const std::string& error, const records::ShiftReportData& report);

} // namespace vk::app
