// How the station window holds up, measured on the real window offscreen:
//  - Timer1's lateness while ten paced simulated programmers run automatic
//    programming through the window (99th percentile, target under 20 ms);
//  - the memo taking 100,000 lines, and how long the window then takes to
//    answer (target 50 ms);
//  - opening the 2 MiB flash view (target 100 ms).
// Run: QT_QPA_PLATFORM=offscreen build/bench/forms/velkorgenkfx_bench
#include "chips/OptionDisplays.h"
#include "data/HexViews.h"
#include "data/ObjectFileLoad.h"
#include "forms/tests/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vk;
using namespace vk::formstest;

namespace {

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size())))];
}

void Timer1Lateness()
{
    sim::ServerSetup setup = Programmers(10);
    setup.pace = true;
    SimulatedProgrammers programmers(std::move(setup));
    auto window = StartWindow();
    if (!WaitLinked(*window, 10)) {
        std::printf("timer1: the ten programmers did not answer\n");
        return;
    }
    SelectChip(*window, "KF8F4156QP");
    core::Station& station = window->Station();
    const QString hex = WriteHexFile(programmers.Home() + QStringLiteral("firmware.hex"),
        static_cast<int>(station.chip.flashSizeKB) * 1024, 7);
    data::LoadObjectFileCommand(station, hex.toStdString(), chips::ChipLoadHooks());

    QElapsedTimer clock;
    clock.start();
    std::vector<double> ticks;
    auto* timer1 = window->findChild<QTimer*>(QStringLiteral("Timer1"));
    QObject::connect(timer1, &QTimer::timeout, [&] { ticks.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6); });
    const qint64 start = clock.elapsed();
    window->findChild<QToolButton*>(QStringLiteral("AutoSpdBtn"))->click();
    WaitIdle(*window);
    const qint64 took = clock.elapsed() - start;
    std::vector<double> lateness;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        lateness.push_back(std::max(0.0, ticks[i] - ticks[i - 1] - 10.0));
    std::printf("timer1: automatic run of %u KiB on 10 paced programmers took %lld ms; %zu ticks, "
                "lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        unsigned { station.chip.flashSizeKB }, static_cast<long long>(took), ticks.size(), Percentile(lateness, 50),
        Percentile(lateness, 99), lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()));
}

void MemoOfManyLines()
{
    ModalScript script; // closes the start-up's "firmware not found" box
    forms::GenMainXVS window({});
    window.show();
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
    // The start-up's device search waits inside the event loop; let it pass
    // before timing.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer clock;
    clock.start();
    // The lines come as the serial data does: in posted batches.
    double worstBatch = 0;
    int worstAt = 0;
    for (int batch = 0; batch < 1000; ++batch) {
        QElapsedTimer one;
        one.start();
        for (int i = 0; i < 100; ++i)
            window.AppendMemoLine("> 12:00:00 C3 : 开始自动编程，执行芯片查空...... line " + std::to_string(batch * 100 + i));
        QApplication::processEvents();
        const double took = static_cast<double>(one.nsecsElapsed()) / 1e6;
        if (took > worstBatch) {
            worstBatch = took;
            worstAt = batch;
        }
    }
    const qint64 filled = clock.elapsed();
    // Answering: one more line, then the memo drawn again.
    QElapsedTimer answer;
    answer.start();
    window.AppendMemoLine("> 12:00:01 one more");
    memo->viewport()->repaint();
    QApplication::processEvents();
    std::printf("memo: 100,000 lines in %lld ms (worst batch of 100 lines %.1f ms, batch %d of 1000); "
                "then one line shown in %.2f ms\n",
        static_cast<long long>(filled), worstBatch, worstAt + 1, static_cast<double>(answer.nsecsElapsed()) / 1e6);
}

void FlashViewOpen()
{
    ModalScript script; // closes the start-up's "firmware not found" box
    forms::GenMainXVS window({});
    window.show();
    QTest::qWait(50);
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    auto* view = window.findChild<QTableView*>(QStringLiteral("HexViewer"));
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        pages->setCurrentIndex(0);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        data::RefreshFlashView(window.Station(), 0, 0x1FFFFF);
        pages->setCurrentIndex(1);
        view->scrollToBottom();
        view->viewport()->repaint();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("flash view: 131,072 rows opened, scrolled to the end and drawn in %.2f ms (median of 5)\n",
        Percentile(times, 50));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    FlashViewOpen();
    MemoOfManyLines();
    Timer1Lateness();
    return 0;
}
