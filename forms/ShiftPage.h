#pragma once

#include "app/ShiftCounts.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

class QBarCategoryAxis;
class QBarSet;
class QLabel;
class QTableWidget;
class QTimer;
class QValueAxis;

namespace vk::forms {

// The "Production" page: the current shift's counts at a glance. A table of
// the slots C1..C10 (passed, failed, cancelled, yield, last result and its
// time; a slot below the yield alarm is highlighted), the station's totals
// and parts per hour, when the shift started, and two bar charts: the most
// frequent failure causes and the yield of each slot, coloured by yield.
// Cancelled parts are no failure and stay out of the yield.
// It shows the station's ShiftTally and holds no count of its own; charts
// and rows are built once and only their values change.
class ShiftPage final : public QWidget
{
    Q_OBJECT

public:
    explicit ShiftPage(const app::ShiftCounts& shift, QWidget* parent = nullptr);

    // The counts have changed: shown now when the page is on screen, else
    // when it is shown next.
    void CountsChanged();
    // Shows every figure again from the station's counts.
    void Refresh();

    // How many failure causes the chart shows.
    static constexpr int kShownCauses = 5;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildCharts();
    void ShowTable(const records::ShiftTally& shift);
    void ShowTotals(const records::ShiftTally& shift);
    void ShowCauses(const records::ShiftTally& shift);
    void ShowYields(const records::ShiftTally& shift);

    const app::ShiftCounts& shift_;
    bool stale_ = false;
    QLabel* shiftStart_ = nullptr;
    QLabel* totals_ = nullptr;
    QTableWidget* table_ = nullptr;
    // Failure causes: one bar each, the labels on the category axis.
    QBarSet* causeCounts_ = nullptr;
    QBarCategoryAxis* causeAxis_ = nullptr;
    QValueAxis* causeValues_ = nullptr;
    QStringList causeLabels_;
    // The largest count the value axis was last set for; -1: none yet.
    int causeMost_ = -1;
    // Yield per slot, one colour per state: the yield in full colour and
    // the failed rest up to 100 % in a pale one, so a slot that failed
    // every part still shows a bar of its colour. A slot's values are in
    // the sets of its state and 0 in the others.
    enum YieldState { Good, FewParts, Low, YieldStates };
    std::array<QBarSet*, YieldStates> yieldSets_ {};
    std::array<QBarSet*, YieldStates> failedSets_ {};
    // Parts per hour fall while the line stands: the totals are shown
    // again now and then without a record.
    QTimer* rateTimer_ = nullptr;
};

} // namespace vk::forms
