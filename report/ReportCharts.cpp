/*
 * Paints the shift report's two charts with a QPainter into a given rectangle: per-slot yield bars
 * on a 0 to 100 % scale with a threshold line, and the most frequent failure causes as bars scaled
 * to the largest. YieldColour picks the green, amber or red that the bars, the threshold line and
 * the PDF's slot table share. All text is drawn and measured with the painter's current font, so
 * the caller sets that font first.
 */
#include "report/ReportCharts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>

namespace vk::report {

namespace {

constexpr double kRowHeight = 18; // one cause bar and its gap, in points
const QColor kAxis(120, 120, 120);
const QColor kGrid(220, 220, 220);
const QColor kCauseBar(198, 40, 40);

QString SlotName(int slot)
{
    return QStringLiteral("C%1").arg(slot);
}

} // namespace

QColor YieldColour(double percent, double threshold)
{
    if (percent >= threshold)
        return QColor(46, 125, 50);
    // With threshold 95, a yield of 96 is green, 85 amber and 70 red; with a threshold below
    // kPoorYieldPercent, say 70, the min leaves no amber band, so anything below 70 is red.
    if (percent >= std::min(kPoorYieldPercent, threshold))
        return QColor(239, 160, 0);
    return QColor(198, 40, 40);
}

void DrawYieldChart(QPainter& painter, const QRectF& area,
    const std::vector<records::ReportSlot>& slots, double threshold)
{
    const QFontMetricsF metrics(painter.font());
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("100 %")) + 6;
    const double textHeight = metrics.height();
    // The plot: room on the left for the scale, above for the yields and
    // below for the slot names.
    const QRectF plot(area.left() + labelWidth, area.top() + textHeight, area.width() - labelWidth,
        area.height() - 2 * textHeight - 4);
    // Maps a percentage to a height inside plot, with 0 on its bottom edge and 100 on its top: on
    // a plot 130 points high, 50 % lies 65 points above the bottom.
    auto yOf = [&](double percent) { return plot.bottom() - plot.height() * percent / 100.0; };
    for (const double mark : { 0.0, 25.0, 50.0, 75.0, 100.0 }) {
        painter.setPen(kGrid);
        painter.drawLine(QPointF(plot.left(), yOf(mark)), QPointF(plot.right(), yOf(mark)));
        painter.setPen(kAxis);
        painter.drawText(
            QRectF(area.left(), yOf(mark) - textHeight / 2, labelWidth - 6, textHeight),
            Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 %").arg(mark, 0, 'f', 0));
    }
    // The yield a slot must keep, as a dashed line across the bars.
    painter.setPen(QPen(YieldColour(threshold, threshold), 0.8, Qt::DashLine));
    // The pen set just above is always green, because YieldColour(threshold, threshold) meets its
    // first test.
    painter.drawLine(QPointF(plot.left(), yOf(threshold)), QPointF(plot.right(), yOf(threshold)));
    painter.setPen(kAxis);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    if (slots.empty())
        return;
    const double pitch = plot.width() / static_cast<double>(slots.size());
    // Each slot gets an equal share of the width and its bar gets 70 % of that, but never more
    // than 40 points: four slots over 400 points give a pitch of 100 and bars 40 wide.
    const double barWidth = std::min(pitch * 0.7, 40.0);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::optional<double> yield = slots[i].parts.YieldPercent();
        const double centre = plot.left() + pitch * (static_cast<double>(i) + 0.5);
        painter.setPen(Qt::black);
        // A slot whose parts were all cancelled has no bar, only a dash.
        double labelBottom = plot.bottom();
        if (yield) {
            // A slot with no good part still shows a sliver of red.
            const double height = std::max(plot.bottom() - yOf(*yield), 2.0);
            const QRectF bar(centre - barWidth / 2, plot.bottom() - height, barWidth, height);
            painter.fillRect(bar, YieldColour(*yield, threshold));
            labelBottom = bar.top();
        }
        // The yield text sits just above the bar, or just above the axis when there is no bar, and
        // spans the slot's whole pitch so it stays centred on the bar.
        painter.drawText(QRectF(centre - pitch / 2, labelBottom - textHeight, pitch, textHeight),
            Qt::AlignHCenter | Qt::AlignBottom,
            yield ? QStringLiteral("%1").arg(*yield, 0, 'f', 1) : QStringLiteral("-"));
        painter.drawText(QRectF(centre - pitch / 2, plot.bottom() + 2, pitch, textHeight),
            Qt::AlignHCenter | Qt::AlignTop, SlotName(slots[i].slot));
    }
}

double CauseChartHeight(const std::vector<records::ReportCause>& causes)
{
    // Each shown cause takes 18 points, and at most kChartedCauses are shown, so twelve causes
    // still need only 144 points.
    return kRowHeight * static_cast<double>(std::min<std::size_t>(causes.size(), kChartedCauses));
}

void DrawCauseChart(
    QPainter& painter, const QRectF& area, const std::vector<records::ReportCause>& causes)
{
    if (causes.empty())
        return;
    const QFontMetricsF metrics(painter.font());
    const double labelWidth = area.width() * 0.45;
    const double countWidth = metrics.horizontalAdvance(QStringLiteral("0000000")) + 4;
    const double barSpace = area.width() - labelWidth - countWidth;
    // The first cause's count sets the bar scale, so the causes must arrive in this order or later
    // bars run past their space.
    const int most = causes.front().count; // the causes come most frequent first
    const std::size_t shown = std::min<std::size_t>(causes.size(), kChartedCauses);
    for (std::size_t i = 0; i < shown; ++i) {
        const records::ReportCause& cause = causes[i];
        const double top = area.top() + kRowHeight * static_cast<double>(i);
        const QString label = QString::fromStdString(cause.key)
            + (cause.text.empty() ? QString()
                                  : QStringLiteral(" ") + QString::fromStdString(cause.text));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), top, labelWidth - 6, kRowHeight),
            Qt::AlignRight | Qt::AlignVCenter,
            metrics.elidedText(label, Qt::ElideRight, labelWidth - 6));
        // Bars scale to the most frequent cause: with most 20 and barSpace 200, a count of 5 gets
        // 50 points, and no bar drops below 1 point, so every bar still shows.
        const double length = std::max(1.0, barSpace * cause.count / most);
        painter.fillRect(
            QRectF(area.left() + labelWidth, top + 3, length, kRowHeight - 6), kCauseBar);
        painter.drawText(QRectF(area.left() + labelWidth + length + 4, top, countWidth, kRowHeight),
            Qt::AlignLeft | Qt::AlignVCenter, QString::number(cause.count));
    }
}

} // namespace vk::report
