/*
 * Renders a shift report into PDF bytes held in memory, top to bottom on A4 pages: a title, a
 * header of label and value lines, a per-slot table, the yield chart and the failure cause chart.
 * Layout holds the vertical position that every block shares and starts a new page when a block
 * will not fit, so each block asks it for room with Take before drawing there. The helpers only
 * format texts and pick fonts. An empty array stands for any failure of the painter.
 */
#include "report/ReportPdf.h"

#include "core/Format.h"
#include "report/ReportCharts.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <functional>

namespace vk::report {

namespace {

// Sizes in points: the writer draws at 72 dots per inch.
constexpr int kPointsPerInch = 72;
constexpr double kLine = 14;
constexpr double kTableRow = 15;
constexpr double kYieldChartHeight = 170;
// A list longer than this (image checksums of a run with on-line serial
// numbers, one per cycle) is cut and its size named.
constexpr std::size_t kListed = 3;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// "2024-05-01T10:22:33.123+02:00" as "2024-05-01 10:22:33 +02:00".
QString ReadableTime(const std::string& iso)
{
    // A text too short to hold a date and a time, or without the 'T' between them, is shown as it
    // is.
    if (iso.size() < 19 || iso[10] != 'T')
        return Q(iso);
    // The zone is searched from the character after the seconds, so fractions of a second are
    // dropped and the dashes of the date are not taken for a negative offset.
    const std::size_t zone = iso.find_first_of("+-Z", 19);
    return Q(iso.substr(0, 10) + " " + iso.substr(11, 8)
        + (zone == std::string::npos ? "" : " " + iso.substr(zone)));
}

template <typename Set, typename Text> QString Listed(const Set& items, Text text)
{
    if (items.empty())
        return QStringLiteral("-");
    QStringList shown;
    for (const auto& item : items) {
        // The check comes before the append, so three items are all shown and only a fourth is
        // replaced by the note: five items give the first three and "… (5 in all)".
        if (static_cast<std::size_t>(shown.size()) == kListed) {
            shown.append(QStringLiteral("… (%1 in all)").arg(items.size()));
            break;
        }
        shown.append(text(item));
    }
    return shown.join(QStringLiteral(", "));
}

QFont ReportFont(double points, bool bold = false)
{
    QFont font;
    // Latin text from a TrueType face, whose digits a PDF reader can copy
    // and search; the CJK face for the Chinese result texts.
    font.setFamilies({ QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC") });
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The header's label: value lines.
std::vector<std::pair<QString, QString>> HeaderFields(const records::ShiftReportData& r)
{
    // An empty from means the report has no time window, so the times of the first and last
    // records stand in for it.
    const bool window = !r.from.empty();
    std::vector<std::pair<QString, QString>> fields {
        { QStringLiteral("Station"), Listed(r.hosts, Q) },
        { QStringLiteral("From"), ReadableTime(window ? r.from : r.firstRecord) },
        { QStringLiteral("To"), ReadableTime(window ? r.to : r.lastRecord) },
        { QStringLiteral("Job"), Listed(r.projects, Q) },
        { QStringLiteral("Chip"), Listed(r.chips, Q) },
        { QStringLiteral("Image ACC32"),
            Listed(
                r.imageAcc32s, [](std::uint32_t sum) { return Q(core::Format("0x%08X", sum)); }) },
        { QStringLiteral("Serial numbers"),
            r.lowestSerial ? Q(core::Format("0x%08X .. 0x%08X", *r.lowestSerial, *r.highestSerial))
                           : QStringLiteral("none written") },
    };
    const records::PartCounts totals = r.Totals();
    // As in each slot, the yield leaves cancelled parts out and shows "-" when no part passed or
    // failed.
    const std::optional<double> yield = totals.YieldPercent();
    fields.emplace_back(QStringLiteral("Parts"),
        QStringLiteral("%1 passed, %2 failed, %3 cancelled, yield %4")
            .arg(totals.passed)
            .arg(totals.failed)
            .arg(totals.cancelled)
            .arg(yield ? QStringLiteral("%1 %").arg(*yield, 0, 'f', 1) : QStringLiteral("-")));
    if (r.unreadable > 0)
        fields.emplace_back(QStringLiteral("Unreadable lines"),
            QStringLiteral("%1 (%2)").arg(r.unreadable).arg(Listed(r.unreadableLines, Q)));
    return fields;
}

class Layout
{
public:
    Layout(QPdfWriter& writer, QPainter& painter)
        : writer_(writer)
        , painter_(painter)
        , page_(writer.pageLayout().paintRectPoints())
    { }
    double Width() const { return page_.width(); }
    // The top of a block of height h, on a new page when this one is full.
    double Take(double h)
    {
        // A block that does not fit moves to a new page, but only when something is already on
        // this one: a block taller than a whole page is drawn at the top rather than starting
        // empty pages without end.
        if (y_ + h > page_.height() && y_ > 0) {
            writer_.newPage();
            y_ = 0;
        }
        const double top = y_;
        y_ += h;
        return top;
    }
    // A gap never breaks the page itself; a gap that reaches past the bottom makes the next Take
    // start a new page.
    void Gap(double h) { y_ += h; }
    void Text(const QFont& font, double h, const QString& text, Qt::Alignment align = Qt::AlignLeft)
    {
        painter_.setFont(font);
        painter_.drawText(QRectF(0, Take(h), Width(), h), align | Qt::AlignVCenter, text);
    }

private:
    QPdfWriter& writer_;
    QPainter& painter_;
    // Used only for the printable width and height; drawing uses coordinates counted from the top
    // left of that area.
    QRect page_;
    double y_ = 0;
};

void DrawSlotTable(
    QPainter& painter, Layout& layout, const std::vector<records::ReportSlot>& slots, double threshold)
{
    constexpr int kColumns = 5;
    constexpr int kYieldColumn = kColumns - 1;
    // The five columns each take a fifth of the width; the yield column is the last, so its colour
    // can differ from the others.
    const double widths[kColumns] = { 0.2, 0.2, 0.2, 0.2, 0.2 };
    const QString header[kColumns] = { QStringLiteral("Slot"), QStringLiteral("Passed"),
        QStringLiteral("Failed"), QStringLiteral("Cancelled"), QStringLiteral("Yield %") };
    auto row = [&](const QString(&cells)[kColumns], const QColor& fill, const QColor& yieldColour,
                   bool bold) {
        const double top = layout.Take(kTableRow);
        painter.setFont(ReportFont(9.5, bold));
        // A default QColor is invalid, and the data rows pass one to draw no fill.
        if (fill.isValid())
            painter.fillRect(QRectF(0, top, layout.Width(), kTableRow), fill);
        double left = 0;
        for (int column = 0; column < kColumns; ++column) {
            const double width = layout.Width() * widths[column];
            painter.setPen(column == kYieldColumn ? yieldColour : Qt::black);
            painter.drawText(QRectF(left + 6, top, width - 12, kTableRow),
                (column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, cells[column]);
            left += width;
        }
        painter.setPen(QColor(200, 200, 200));
        painter.drawLine(QPointF(0, top + kTableRow), QPointF(layout.Width(), top + kTableRow));
    };
    row(header, QColor(230, 230, 230), Qt::black, true);
    for (const records::ReportSlot& slot : slots) {
        // A slot whose parts were all cancelled has no yield to judge.
        const std::optional<double> yield = slot.parts.YieldPercent();
        const bool low = yield && *yield < threshold;
        const QString cells[kColumns]
            = { QStringLiteral("C%1").arg(slot.slot), QString::number(slot.parts.passed),
                  QString::number(slot.parts.failed), QString::number(slot.parts.cancelled),
                  yield ? QString::number(*yield, 'f', 1) : QStringLiteral("-") };
        // A slot below the threshold gets its whole row bold and its yield in the alarm colour;
        // the other rows and cells stay black.
        row(cells, QColor(), low ? YieldColour(*yield, threshold) : QColor(Qt::black), low);
    }
    // Leaves the pen black for the text drawn after the table.
    painter.setPen(Qt::black);
}

} // namespace

QByteArray RenderReportPdf(const records::ShiftReportData& report, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch a device unit is one point, so every size in this file is in points.
    writer.setResolution(kPointsPerInch);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(40, 40, 40, 40)));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("VelkorGenKFX"));
    QPainter painter;
    // When the painter cannot begin, the empty array tells the caller that nothing was drawn.
    if (!painter.begin(&writer))
        return {};
    Layout layout(writer, painter);

    layout.Text(ReportFont(18, true), 30, title);
    layout.Gap(6);
    const QFont label = ReportFont(10, true);
    const QFont value = ReportFont(10);
    for (const auto& [name, text] : HeaderFields(report)) {
        const double top = layout.Take(kLine);
        painter.setFont(label);
        // Labels take a fixed 110-point column; the value fills the rest and is cut with an
        // ellipsis rather than wrapped, since each line is one row high.
        painter.drawText(QRectF(0, top, 110, kLine), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.setFont(value);
        const QFontMetricsF metrics(value);
        painter.drawText(QRectF(110, top, layout.Width() - 110, kLine),
            Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(text, Qt::ElideRight, layout.Width() - 110));
    }

    layout.Gap(12);
    layout.Text(ReportFont(12, true), 20, QStringLiteral("Parts per slot"));
    DrawSlotTable(painter, layout, report.slots, report.yieldThreshold);

    layout.Gap(14);
    layout.Text(ReportFont(12, true), 20, QStringLiteral("Yield per slot"));
    // DrawYieldChart measures its labels with the painter's font, so the chart's font is set
    // before it is called.
    painter.setFont(ReportFont(8.5));
    if (report.slots.empty())
        layout.Text(value, kLine, QStringLiteral("No parts in this time."));
    else
        DrawYieldChart(painter,
            QRectF(0, layout.Take(kYieldChartHeight), layout.Width(), kYieldChartHeight),
            report.slots, report.yieldThreshold);

    layout.Gap(14);
    layout.Text(ReportFont(12, true), 20, QStringLiteral("Top failure causes"));
    if (report.causes.empty()) {
        layout.Text(value, kLine, QStringLiteral("No part failed."));
    } else {
        painter.setFont(ReportFont(9));
        const double height = CauseChartHeight(report.causes);
        DrawCauseChart(
            painter, QRectF(0, layout.Take(height), layout.Width(), height), report.causes);
    }
    // The PDF is complete in the bytes only once end has finished the writer; if end fails, the
    // empty array makes SaveReportFiles write nothing.
    return painter.end() ? bytes : QByteArray();
}

} // namespace vk::report
