/*
 * Writes a shift report as a PDF with its CSV beside it, drawing the PDF before any file is
 * touched, so a failed drawing writes nothing.
 */
#include "report/ReportFiles.h"

#include "data/FileResult.h"
#include "report/ReportPdf.h"

#include <QString>

#include <filesystem>

namespace vk::report {

std::string CsvPathBeside(const std::string& pdfPath)
{
    std::filesystem::path path(pdfPath);
    // Only a ".pdf" extension is replaced: "shift.PDF" gives "shift.csv", while "shift.txt" gives
    // "shift.txt.csv".
    if (QString::fromStdString(path.extension().string())
            .compare(QStringLiteral(".pdf"), Qt::CaseInsensitive)
        == 0)
        return path.replace_extension(".csv").string();
    return pdfPath + ".csv";
}

ReportFiles SaveReportFiles(
    const records::ShiftReportData& report, const std::string& title, const std::string& pdfPath)
{
    ReportFiles files { pdfPath, CsvPathBeside(pdfPath), {} };
    const QByteArray pdf = RenderReportPdf(report, QString::fromStdString(title));
    if (pdf.isEmpty()) {
        files.error = "the PDF could not be drawn; nothing was written";
        return files;
    }
    const data::FileResult pdfWritten
        = data::WriteWholeFile(pdfPath, pdf.constData(), static_cast<std::size_t>(pdf.size()));
    // A failed PDF write returns before the CSV, so no CSV is written for a PDF that failed.
    if (!pdfWritten.ok) {
        files.error = pdfWritten.error;
        return files;
    }
    const std::string csv = records::ReportCsv(report);
    const data::FileResult csvWritten = data::WriteWholeFile(files.csvPath, csv.data(), csv.size());
    // The written PDF stays when the CSV fails, and the error says so, so the caller knows one
    // file is there.
    if (!csvWritten.ok)
        files.error = csvWritten.error + " (the PDF \"" + pdfPath + "\" was written)";
    return files;
}

} // namespace vk::report
