/*
 * Shows one shift's tally from app::ShiftCounts: a heading with the shift start and totals, a
 * table with one row per slot, a bar chart of the top failure causes and a stacked chart of each
 * slot's yield. Every cell, bar set and axis is made once in the constructor; later refreshes only
 * change their values, and SetBar and the label checks skip values that did not change. Refresh
 * redraws all four parts from shift_.Tally(). CountsChanged runs it only while the page is visible
 * and otherwise sets stale_, which showEvent uses to catch up. A five-second timer redraws just
 * the totals, so parts per hour keeps moving without new records.
 */
#include "forms/ShiftPage.h"

#include "forms/DialogKit.h"

#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <chrono>

namespace vk::forms {

namespace {

// Columns is the column count, used for the table's size and for arrays indexed by column.
enum Column { Slot, Passed, Failed, Cancelled, Yield, LastResult, LastTime, Columns };

const QColor kGood(0x2e, 0x9d, 0x4f);
const QColor kFewParts(0xe0, 0xa1, 0x1b);
const QColor kLow(0xd6, 0x33, 0x33);
// The row of a slot below the alarm.
const QColor kLowRow(0xff, 0xd6, 0xd6);

// Converted through whole milliseconds since the epoch and then shown in local time; anything
// finer than a millisecond is dropped.
QDateTime LocalTime(records::ShiftTally::TimePoint at)
{
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// Each changed bar makes its chart lay itself out again: only those change.
void SetBar(QBarSet* set, int index, qreal value)
{
    if (set->at(index) != value)
        set->replace(index, value);
}

QString Percent(double value)
{
    // One decimal: 97.26 gives "97.3 %".
    return QString::number(value, 'f', 1) + QStringLiteral(" %");
}

// A result that is no pass as the page names it: its key (the result code,
// "timeout", "hangup" or "cancelled") and the operator's text.
QString CauseText(const std::string& key, const std::string& text)
{
    // Key "timeout" with empty text gives "timeout"; with the text "no answer" it gives "timeout
    // no answer".
    return text.empty() ? Q(key) : Q(key) + QLatin1Char(' ') + Q(text);
}

QChartView* ChartView(QChart* chart, const char* name)
{
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    // No animation, so each refresh draws its new values at once.
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* view = new QChartView(chart);
    view->setObjectName(Q(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(170);
    return view;
}

} // namespace

ShiftPage::ShiftPage(const app::ShiftCounts& shift, QWidget* parent)
    : QWidget(parent)
    , shift_(shift)
{
    setObjectName(QStringLiteral("TabSheetProduction"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* heading = new QHBoxLayout;
    shiftStart_ = new QLabel;
    shiftStart_->setObjectName(QStringLiteral("LabelShiftStart"));
    totals_ = new QLabel;
    totals_->setObjectName(QStringLiteral("LabelShiftTotals"));
    QFont bold = totals_->font();
    bold.setBold(true);
    totals_->setFont(bold);
    heading->addWidget(shiftStart_);
    heading->addStretch(1);
    heading->addWidget(totals_);
    layout->addLayout(heading);

    // A fixed count of core::kMaxSlots rows; row r shows slot r + 1.
    table_ = new QTableWidget(core::kMaxSlots, Columns);
    table_->setObjectName(QStringLiteral("GridShiftSlots"));
    table_->setHorizontalHeaderLabels({ QStringLiteral("Slot"), QStringLiteral("Passed"),
        QStringLiteral("Failed"), QStringLiteral("Cancelled"), QStringLiteral("Yield"),
        QStringLiteral("Last result"), QStringLiteral("Time") });
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setWordWrap(false);
    // Fixed widths for the figures: a column sized to its contents would
    // measure every row again at every record.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(LastResult, QHeaderView::Stretch);
    // Each fixed column is as wide as its sample text plus 16 pixels; the Last result column has
    // no sample because it stretches.
    const QString widest[Columns] = { QStringLiteral("C10"), QStringLiteral("Passed"),
        QStringLiteral("Failed"), QStringLiteral("Cancelled"), QStringLiteral("100.0 %"), QString(),
        QStringLiteral("00:00:00") };
    for (int column = 0; column < Columns; ++column)
        if (column != LastResult)
            table_->setColumnWidth(
                column, table_->fontMetrics().horizontalAdvance(widest[column]) + 16);
    // Every cell gets its item here, so ShowTable can set text through item() without creating
    // any.
    for (int row = 0; row < core::kMaxSlots; ++row)
        for (int column = 0; column < Columns; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(column == LastResult ? Qt::AlignLeft | Qt::AlignVCenter
                                                        : Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(row, column, item);
        }
    // Tall enough for the header and every row, so all slots show without scrolling.
    table_->setMinimumHeight(header->sizeHint().height()
        + core::kMaxSlots * table_->verticalHeader()->defaultSectionSize() + 4);
    layout->addWidget(table_);
    // The charts get stretch 1 and take the height the table leaves over.
    layout->addWidget(BuildCharts(), 1);

    rateTimer_ = new QTimer(this);
    rateTimer_->setInterval(5000);
    // The timer redraws only the totals, and only while the page is visible; while the page is
    // hidden it does nothing.
    connect(rateTimer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            ShowTotals(shift_.Tally());
    });
    rateTimer_->start();
    // Refresh comes last, since it fills the table and charts built above.
    Refresh();
}

QWidget* ShiftPage::BuildCharts()
{
    auto* charts = new QWidget;
    auto* layout = new QHBoxLayout(charts);
    layout->setContentsMargins(0, 0, 0, 0);

    // A single bar set: each top cause is one bar of it, in the order ShowCauses gives.
    causeCounts_ = new QBarSet(QStringLiteral("Failed parts"));
    causeCounts_->setColor(kLow);
    auto* causes = new QHorizontalBarSeries;
    causes->append(causeCounts_);
    causes->setLabelsVisible(true);
    auto* causeChart = new QChart;
    causeChart->setTitle(QStringLiteral("Top failure causes"));
    causeChart->addSeries(causes);
    causeChart->legend()->hide();
    causeAxis_ = new QBarCategoryAxis;
    causeChart->addAxis(causeAxis_, Qt::AlignLeft);
    causes->attachAxis(causeAxis_);
    causeValues_ = new QValueAxis;
    causeValues_->setLabelFormat(QStringLiteral("%d"));
    causeChart->addAxis(causeValues_, Qt::AlignBottom);
    causes->attachAxis(causeValues_);
    layout->addWidget(ChartView(causeChart, "ChartFailureCauses"), 1);

    auto* yields = new QStackedBarSeries;
    // The colours follow the YieldState values Good, FewParts and Low. Each state has a solid set
    // for the yield and a paler set, made with lighter(175), for the rest up to 100.
    const QColor colours[YieldStates] = { kGood, kFewParts, kLow };
    for (int state = 0; state < YieldStates; ++state) {
        yieldSets_[state] = new QBarSet(QString());
        yieldSets_[state]->setColor(colours[state]);
        failedSets_[state] = new QBarSet(QString());
        failedSets_[state]->setColor(colours[state].lighter(175));
        failedSets_[state]->setBorderColor(colours[state]);
    }
    QStringList slotNames;
    // Every set starts with one zero bar per slot, so later updates only replace values by index.
    for (int slot = 1; slot <= core::kMaxSlots; ++slot) {
        slotNames << QStringLiteral("C%1").arg(slot);
        for (int state = 0; state < YieldStates; ++state) {
            yieldSets_[state]->append(0);
            failedSets_[state]->append(0);
        }
    }
    // The yields below the failed rests.
    for (QBarSet* set : yieldSets_)
        yields->append(set);
    for (QBarSet* set : failedSets_)
        yields->append(set);
    auto* yieldChart = new QChart;
    yieldChart->setTitle(QStringLiteral("Yield per slot"));
    yieldChart->addSeries(yields);
    yieldChart->legend()->setAlignment(Qt::AlignBottom);
    QFont small = yieldChart->legend()->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    yieldChart->legend()->setFont(small);
    // The legend names the states; the pale rests need no entry.
    for (QBarSet* set : failedSets_)
        for (QLegendMarker* marker : yieldChart->legend()->markers(yields))
            if (static_cast<QBarLegendMarker*>(marker)->barset() == set)
                marker->setVisible(false);
    auto* slotAxis = new QBarCategoryAxis;
    slotAxis->append(slotNames);
    yieldChart->addAxis(slotAxis, Qt::AlignBottom);
    yields->attachAxis(slotAxis);
    auto* percentAxis = new QValueAxis;
    // A fixed axis from 0 to 100 with six ticks: 0, 20, 40, 60, 80 and 100.
    percentAxis->setRange(0, 100);
    percentAxis->setTickCount(6);
    percentAxis->setLabelFormat(QStringLiteral("%d %%"));
    yieldChart->addAxis(percentAxis, Qt::AlignLeft);
    yields->attachAxis(percentAxis);
    layout->addWidget(ChartView(yieldChart, "ChartSlotYield"), 1);
    return charts;
}

void ShiftPage::CountsChanged()
{
    if (isVisible())
        Refresh();
    else
        stale_ = true;
}

void ShiftPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        Refresh();
}

void ShiftPage::Refresh()
{
    // Cleared first; the page now matches the tally it reads.
    stale_ = false;
    const records::ShiftTally& shift = shift_.Tally();
    shiftStart_->setText(
        QStringLiteral("Shift started %1")
            .arg(LocalTime(shift.Start()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    ShowTotals(shift);
    ShowTable(shift);
    ShowCauses(shift);
    ShowYields(shift);
}

void ShiftPage::ShowTotals(const records::ShiftTally& shift)
{
    const records::PartCounts& totals = shift.Totals();
    // No yield figure shows as "-".
    const std::optional<double> yield = totals.YieldPercent();
    // Parts per hour is taken at the current time and rounded to a whole number.
    totals_->setText(QStringLiteral(
        "Passed %1   Failed %2   Cancelled %3   Yield %4   Parts per hour %5 (last 10 min)")
                         .arg(totals.passed)
                         .arg(totals.failed)
                         .arg(totals.cancelled)
                         .arg(yield ? Percent(*yield) : QStringLiteral("-"))
                         .arg(qRound(shift.PartsPerHour(std::chrono::system_clock::now()))));
}

void ShiftPage::ShowTable(const records::ShiftTally& shift)
{
    for (int row = 0; row < core::kMaxSlots; ++row) {
        // Slots are numbered from 1: row 0 shows slot 1 as "C1".
        const records::ShiftTally::SlotCounts counts = shift.Slot(row + 1);
        auto set
            = [&](int column, const QString& text) { table_->item(row, column)->setText(text); };
        set(Slot, QStringLiteral("C%1").arg(row + 1));
        const std::optional<double> yield = counts.parts.YieldPercent();
        set(Passed, QString::number(counts.parts.passed));
        set(Failed, QString::number(counts.parts.failed));
        set(Cancelled, QString::number(counts.parts.cancelled));
        set(Yield, yield ? Percent(*yield) : QString());
        // A passing last result shows its text alone; any other shows its key before its text.
        if (counts.last) {
            set(LastResult,
                counts.last->ok ? Q(counts.last->text)
                                : CauseText(counts.last->key, counts.last->text));
            set(LastTime, LocalTime(counts.last->at).toString(QStringLiteral("HH:mm:ss")));
        } else {
            set(LastResult, QString());
            set(LastTime, QString());
        }
        // A default brush clears the colouring of a slot that is no longer low.
        const QBrush background = counts.low ? QBrush(kLowRow) : QBrush();
        for (int column = 0; column < Columns; ++column)
            table_->item(row, column)->setBackground(background);
        table_->item(row, Yield)->setForeground(counts.low ? QBrush(kLow) : QBrush());
    }
}

void ShiftPage::ShowCauses(const records::ShiftTally& shift)
{
    const std::vector<records::ShiftTally::Cause> causes = shift.TopCauses(kShownCauses);
    // The most frequent at the top: a horizontal chart draws its first
    // category at the bottom.
    QStringList labels;
    int most = 0;
    // Walked backwards: causes A 9, B 4 and C 1 give the labels C, B, A, so A, first in causes, is
    // drawn at the top.
    for (auto cause = causes.rbegin(); cause != causes.rend(); ++cause) {
        // Chart labels are rich text: a "<" in a result text stays a "<".
        labels << CauseText(cause->key, cause->text).toHtmlEscaped();
        most = std::max(most, cause->count);
    }
    // Categories are set only when a label has changed, sparing the axis a new layout.
    if (labels != causeLabels_) {
        causeLabels_ = labels;
        causeAxis_->setCategories(labels);
    }
    // The bar set grows or shrinks to one bar per cause before the values go in.
    while (causeCounts_->count() > static_cast<int>(causes.size()))
        causeCounts_->remove(causeCounts_->count() - 1);
    while (causeCounts_->count() < static_cast<int>(causes.size()))
        causeCounts_->append(0);
    // Cause i goes to bar size - 1 - i, matching the reversed labels: with three causes, cause 0
    // goes to bar 2.
    for (std::size_t i = 0; i < causes.size(); ++i)
        SetBar(causeCounts_, static_cast<int>(causes.size() - 1 - i), causes[i].count);
    // Whole numbers on the axis: one tick a part while they are few.
    if (most == causeMost_)
        return;
    causeMost_ = most;
    // At least 1, so a shift with no causes still gets the range 0 to 1.
    causeValues_->setRange(0, std::max(most, 1));
    // Up to five, one tick per part: a most of 3 gives the range 0 to 3 with ticks 0, 1, 2 and 3.
    if (most <= 5)
        causeValues_->setTickCount(std::max(most, 1) + 1);
    else
        causeValues_->applyNiceNumbers();
}

void ShiftPage::ShowYields(const records::ShiftTally& shift)
{
    const records::YieldAlarm& alarm = shift.Alarm();
    // The legend follows the alarm, which changes only at start-up.
    const QString labels[YieldStates] = { QStringLiteral("≥ %1 %").arg(alarm.percent),
        QStringLiteral("below, not yet %1 parts").arg(alarm.minParts),
        QStringLiteral("below %1 %").arg(alarm.percent) };
    // Labels are set only when their text differs.
    for (int state = 0; state < YieldStates; ++state)
        if (yieldSets_[state]->label() != labels[state])
            yieldSets_[state]->setLabel(labels[state]);
    for (int row = 0; row < core::kMaxSlots; ++row) {
        const records::ShiftTally::SlotCounts counts = shift.Slot(row + 1);
        const std::optional<double> judged = counts.parts.YieldPercent();
        const double yield = judged.value_or(0);
        // A slot the tally flags low is Low; otherwise its yield against alarm.percent picks Good
        // or FewParts. With alarm.percent 95, a slot at 90 that is not flagged low shows FewParts.
        const YieldState shown = counts.low ? Low : yield >= alarm.percent ? Good : FewParts;
        for (int state = 0; state < YieldStates; ++state) {
            // Only the slot's own state gets bars: at 90 percent in FewParts, its solid bar is 90,
            // its pale bar is 10 and all others are 0. A slot with no yield figure gets no bars.
            const bool mine = judged && state == shown;
            SetBar(yieldSets_[state], row, mine ? yield : 0);
            SetBar(failedSets_[state], row, mine ? 100 - yield : 0);
        }
    }
}

} // namespace vk::forms
