#pragma once

#include "records/ShiftReportData.h"

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;

namespace vk::report {

// Below this a slot is failing outright.
inline constexpr double kPoorYieldPercent = 80.0;

// Green at or above the threshold (the station's yield alarm), amber below
// it, red below kPoorYieldPercent as well, so a failing slot stands out at a
// glance.
QColor YieldColour(double percent, double threshold);

// The yield per slot as vertical bars coloured by yield, with the yield
// above each bar (a dash and no bar for a slot whose parts were all
// cancelled), the slot's name below and the threshold as a dashed line, in
// area.
void DrawYieldChart(QPainter& painter, const QRectF& area,
    const std::vector<records::ReportSlot>& slots, double threshold);

// How many causes the failure chart shows.
inline constexpr int kChartedCauses = 8;
// The most frequent failure causes as horizontal bars: the result key and
// text on the left, the count at the bar's end. The height it needs.
double CauseChartHeight(const std::vector<records::ReportCause>& causes);
void DrawCauseChart(
    QPainter& painter, const QRectF& area, const std::vector<records::ReportCause>& causes);

} // namespace vk::report
