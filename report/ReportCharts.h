#pragma once

#include "data/ProductionReport.h"

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;

namespace vk::report {

// A slot's yield at or above this is good; it is the station's default
// threshold for highlighting a slot.
inline constexpr double kGoodYieldPercent = 95.0;
// Below this a slot is failing outright.
inline constexpr double kPoorYieldPercent = 80.0;

// Green, amber or red by yield, so a failing slot stands out at a glance.
QColor YieldColour(double percent);

// The yield per slot as vertical bars coloured by yield, with the yield
// above each bar and the slot's name below, in area.
void DrawYieldChart(
    QPainter& painter, const QRectF& area, const std::vector<data::ReportSlot>& slots);

// How many causes the failure chart shows.
inline constexpr int kChartedCauses = 8;
// The most frequent failure causes as horizontal bars: the result key and
// text on the left, the count at the bar's end. The height it needs.
double CauseChartHeight(const std::vector<data::ReportCause>& causes);
void DrawCauseChart(
    QPainter& painter, const QRectF& area, const std::vector<data::ReportCause>& causes);

} // namespace vk::report
