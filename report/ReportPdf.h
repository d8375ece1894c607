#pragma once

#include "records/ShiftReportData.h"

#include <QByteArray>
#include <QString>

namespace vk::report {

// The report as an A4 PDF: the title, the header fields (stations, times,
// jobs, chips, image checksums, serial-number range, parts), the per-slot
// table, the yield per slot and the most frequent failure causes as bar
// charts. Needs a QGuiApplication (fonts); draws no widget. Empty when
// the PDF could not be drawn.
QByteArray RenderReportPdf(const records::ShiftReportData& report, const QString& title);

} // namespace vk::report
