// The "Production" page after automatic runs with faults on ten simulated
// programmers and one run a device search cancelled: the table, the totals,
// the charts, the yield alarm in the memo, and "New Shift".
#include "forms/tests/WindowFixture.h"

#include "forms/ShiftPage.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace vk;
using namespace vk::formstest;

class ShiftPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void faultyRunsOnTenProgrammers();
};

namespace {

constexpr int kProgrammers = 10;
// C3's chip keeps a flash cell from taking its byte (verify error); C6's
// programmer fails the third program block (flash memory error).
constexpr int kVerifyFails = 2;
constexpr int kFlashFails = 5;

int Parts(forms::GenMainXVS& window)
{
    return window.App().Shift().Tally().Totals().Parts();
}

// "自动" on every programmer, until each has made its part.
bool RunAuto(forms::GenMainXVS& window, bool throughTheButton)
{
    const int before = Parts(window);
    if (throughTheButton)
        window.findChild<QToolButton*>(QStringLiteral("AutoSpdBtn"))->click();
    else
        window.App().AutoSpdBtnClick();
    return QTest::qWaitFor([&] { return Parts(window) == before + kProgrammers; }, kPatienceMs)
        && WaitIdle(window);
}

QString Cell(QTableWidget* table, int slot, int column)
{
    return table->item(slot, column)->text();
}

// The values of the yield chart's bar sets named by their colour's state.
QList<qreal> Bars(QChartView* chart, int set)
{
    auto* series = static_cast<QStackedBarSeries*>(chart->chart()->series().at(0));
    QList<qreal> values;
    for (int i = 0; i < series->barSets().at(set)->count(); ++i)
        values << series->barSets().at(set)->at(i);
    return values;
}

} // namespace

void ShiftPageTest::faultyRunsOnTenProgrammers()
{
    sim::ServerSetup setup = Programmers(kProgrammers);
    setup.ports[kVerifyFails].model.chip.weakCell = 0x200;
    setup.ports[kFlashFails].model.overrides.push_back({ 0x95, 8, 0x2C });
    SimulatedProgrammers programmers(std::move(setup));
    {
        QFile ini(programmers.Home() + QStringLiteral("ConfigVkg.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("[Yield]\r\nThreshold=90\r\nMinParts=2\r\n");
    }
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, kProgrammers), programmers.Log().c_str());
    SelectChip(*window, "KF8F4156QP");
    core::Station& station = window->Station();
    std::fill_n(station.images.FlashImage.begin(), 4096, 0x5A);
    station.shared.imageLoaded = true;

    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    auto* page = window->findChild<forms::ShiftPage*>(QStringLiteral("TabSheetProduction"));
    QVERIFY(page);
    QCOMPARE(tabs->tabText(tabs->indexOf(page)), QStringLiteral("Production"));
    QCOMPARE(tabs->indexOf(page), 1);
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("GridShiftSlots"));
    auto* totals = page->findChild<QLabel*>(QStringLiteral("LabelShiftTotals"));
    auto* causes = page->findChild<QChartView*>(QStringLiteral("ChartFailureCauses"));
    auto* yields = page->findChild<QChartView*>(QStringLiteral("ChartSlotYield"));

    // Two runs from the button, which shows the "Chip Setting" page: the
    // Production page is shown again when the operator opens it.
    QVERIFY2(RunAuto(*window, true), programmers.Log().c_str());
    QVERIFY2(RunAuto(*window, true), programmers.Log().c_str());
    tabs->setCurrentWidget(page);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(totals->text().left(totals->text().indexOf(QStringLiteral("   Yield"))),
        QStringLiteral("Passed 16   Failed 4   Cancelled 0"));

    // A third run while the page is open: it follows each record.
    QVERIFY2(RunAuto(*window, false), programmers.Log().c_str());
    QVERIFY2(totals->text().startsWith(QStringLiteral(
                 "Passed 24   Failed 6   Cancelled 0   Yield 80.0 %   Parts per hour ")),
        qPrintable(totals->text()));

    // A fourth run that a device search takes from every programmer: its
    // parts are cancelled, counted apart from the failures and out of the
    // yield, and no failure cause.
    window->App().AutoSpdBtnClick();
    window->findChild<QPushButton*>(QStringLiteral("BitBtnFindDev"))->click();
    QCOMPARE(Parts(*window), 4 * kProgrammers);
    QVERIFY2(totals->text().startsWith(QStringLiteral(
                 "Passed 24   Failed 6   Cancelled 10   Yield 80.0 %   Parts per hour ")),
        qPrintable(totals->text()));
    QVERIFY2(WaitLinked(*window, kProgrammers), programmers.Log().c_str());
    struct Row
    {
        int slot;
        const char* passed;
        const char* failed;
        const char* cancelled;
        const char* yield;
        const char* lastResult;
        bool low;
    };
    const Row rows[] = {
        { 0, "3", "0", "1", "100.0 %",
            "cancelled Device search: the running operation is cancelled", false },
        { kVerifyFails, "0", "3", "1", "0.0 %", "cancelled Device search", true },
        { kFlashFails, "0", "3", "1", "0.0 %", "cancelled Device search", true },
        { 9, "3", "0", "1", "100.0 %", "cancelled Device search", false },
    };
    for (const Row& row : rows) {
        const QByteArray where = QByteArray("C") + QByteArray::number(row.slot + 1);
        QCOMPARE(Cell(table, row.slot, 0), QString::fromLatin1(where));
        QVERIFY2(Cell(table, row.slot, 1) == QLatin1String(row.passed), where);
        QVERIFY2(Cell(table, row.slot, 2) == QLatin1String(row.failed), where);
        QVERIFY2(Cell(table, row.slot, 3) == QLatin1String(row.cancelled), where);
        QVERIFY2(Cell(table, row.slot, 4) == QLatin1String(row.yield), where);
        QVERIFY2(Cell(table, row.slot, 5).startsWith(QString::fromUtf8(row.lastResult)),
            qPrintable(Cell(table, row.slot, 5)));
        QVERIFY2(!Cell(table, row.slot, 6).isEmpty(), where);
        QVERIFY2((table->item(row.slot, 0)->background().style() != Qt::NoBrush) == row.low, where);
        // The alarm named each failing slot once, at its second part.
        const int named = MemoLinesWith(*window, QStringLiteral("C%1: yield").arg(row.slot + 1));
        QVERIFY2(named == (row.low ? 1 : 0), where);
    }

    // The causes chart: the two failures, three parts each.
    auto* causeSeries = static_cast<QHorizontalBarSeries*>(causes->chart()->series().at(0));
    QCOMPARE(causeSeries->barSets().at(0)->count(), 2);
    QCOMPARE(causeSeries->barSets().at(0)->at(0), 3.0);
    QCOMPARE(causeSeries->barSets().at(0)->at(1), 3.0);
    const QStringList causeLabels
        = static_cast<QBarCategoryAxis*>(causes->chart()->axes(Qt::Vertical).at(0))->categories();
    QCOMPARE(causeLabels.size(), 2);
    QVERIFY2(causeLabels.filter(QStringLiteral("数据编程校验错误!")).size() == 1,
        qPrintable(causeLabels.join('|')));
    QVERIFY2(causeLabels.filter(QStringLiteral("Flash Memory错误！")).size() == 1,
        qPrintable(causeLabels.join('|')));

    // The yield chart: green 100 % bars, and full pale-red bars for the
    // slots that failed every part.
    const QList<qreal> good = Bars(yields, 0);
    const QList<qreal> lowFailed = Bars(yields, 5);
    for (int slot = 0; slot < kProgrammers; ++slot) {
        const bool failing = slot == kVerifyFails || slot == kFlashFails;
        QCOMPARE(good.at(slot), failing ? 0.0 : 100.0);
        QCOMPARE(lowFailed.at(slot), failing ? 100.0 : 0.0);
    }

    // "New Shift": the counts start again, the trace keeps the records.
    const QString started = page->findChild<QLabel*>(QStringLiteral("LabelShiftStart"))->text();
    QVERIFY(started.startsWith(QStringLiteral("Shift started ")));
    window->findChild<QAction*>(QStringLiteral("NewShift1"))->trigger();
    QCOMPARE(MemoLinesWith(*window, QStringLiteral("New shift from ")), 1);
    QVERIFY2(
        totals->text().startsWith(QStringLiteral("Passed 0   Failed 0   Cancelled 0   Yield -")),
        qPrintable(totals->text()));
    QCOMPARE(Cell(table, kVerifyFails, 2), QStringLiteral("0"));
    QCOMPARE(Cell(table, kVerifyFails, 3), QStringLiteral("0"));
    QCOMPARE(table->item(kVerifyFails, 0)->background().style(), Qt::NoBrush);
    QCOMPARE(causeSeries->barSets().at(0)->count(), 0);
}

QTEST_MAIN(ShiftPageTest)
#include "ShiftPageTest.moc"
