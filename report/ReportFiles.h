#pragma once

#include "records/ShiftReportData.h"

#include <string>

namespace vk::report {

// The report's two files: the PDF at pdfPath and the CSV of its per-slot
// table beside it (the same name with .csv). Each replaces an older file
// only once it is complete.
struct ReportFiles
{
    std::string pdfPath;
    std::string csvPath;
    // Empty when both were written; otherwise what failed and what was
    // written before it.
    std::string error;
};
// pdfPath's CSV: ".pdf" (any case) replaced, or ".csv" added.
std::string CsvPathBeside(const std::string& pdfPath);
ReportFiles SaveReportFiles(
    const records::ShiftReportData& report, const std::string& title, const std::string& pdfPath);

} // namespace vk::report
