// How the station window holds up, measured on the real window offscreen:
//  - Timer1's lateness while ten paced simulated programmers run automatic
//    programming through the window (99th percentile, target under 20 ms);
//  - the memo taking 100,000 lines, how long the window then takes to
//    answer, and a burst of 100 lines onto it (targets 50 ms);
//  - opening the 2 MiB flash view (target 100 ms);
//  - one operation's record reaching the open "Production" page, counted,
//    shown in its table and charts and drawn, ten slots taking turns
//    (target 2 ms a record).
// Run: QT_QPA_PLATFORM=offscreen build/bench/forms/velkorgenkfx_bench
//      [flash|memo|timer1|production ...]
#include "chips/OptionDisplays.h"
#include "data/HexViews.h"
#include "data/ObjectFileLoad.h"
#include "forms/ShiftPage.h"
#include "forms/tests/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>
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

// The UI thread's time for memo lines: the appends and every turn of the
// event loop until the memo shows the last line and has drawn itself. The
// turns are timed one by one, so the waits between them do not count. On a
// busy machine the wall clock also counts the time the thread waited for a
// core; its own processor time does not.
class UiClock
{
public:
    template <typename Work> void Time(Work&& work)
    {
        QElapsedTimer one;
        one.start();
        const double cpuBefore = ThreadCpuMs();
        work();
        const double took = static_cast<double>(one.nsecsElapsed()) / 1e6;
        cpu_ += ThreadCpuMs() - cpuBefore;
        total_ += took;
        longestTurn_ = std::max(longestTurn_, took);
    }
    void UntilShown(QPlainTextEdit* memo, const std::string& last)
    {
        const QString text = QString::fromStdString(last);
        while (memo->document()->lastBlock().text() != text) {
            Time([] { QApplication::processEvents(); });
            QThread::msleep(1);
        }
        Time([memo] {
            QApplication::processEvents();
            memo->viewport()->repaint();
        });
    }
    double Total() const { return total_; }
    double Cpu() const { return cpu_; }
    double LongestTurn() const { return longestTurn_; }

private:
    static double ThreadCpuMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    double total_ = 0;
    double cpu_ = 0;
    double longestTurn_ = 0;
};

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

    // The lines come as the serial data does: in posted batches, here as
    // fast as the memo lets them.
    QElapsedTimer clock;
    clock.start();
    UiClock fill;
    std::string line;
    for (int batch = 0; batch < 1000; ++batch) {
        fill.Time([&] {
            for (int i = 0; i < 100; ++i) {
                line = "> 12:00:00 C3 : 开始自动编程，执行芯片查空...... line "
                    + std::to_string(batch * 100 + i);
                window.AppendMemoLine(line);
            }
            QApplication::processEvents();
        });
    }
    fill.UntilShown(memo, line);
    const qint64 filled = clock.elapsed();
    // Answering: one more line, shown and drawn.
    UiClock answer;
    line = "> 12:00:01 one more";
    answer.Time([&] { window.AppendMemoLine(line); });
    answer.UntilShown(memo, line);
    std::printf("memo: 100,000 lines shown in %lld ms (longest turn of the event loop %.1f ms); "
                "then one line shown in %.2f ms\n",
        static_cast<long long>(filled), fill.LongestTurn(), answer.Total());

    // Bursts onto the full memo, as ten slots failing at once give them: a
    // mix of short lines and error lines longer than the memo is wide. The
    // lines come either with one serial event or each with its own (the
    // event loop turns between them).
    for (const bool eventPerLine : { false, true }) {
        std::vector<double> bursts;
        std::vector<double> cpu;
        for (int burst = 0; burst < 20; ++burst) {
            UiClock ui;
            for (int i = 0; i < 100; ++i) {
                const std::string slot = " C" + std::to_string(i % 10 + 1) + " : ";
                line = i % 2 == 0
                    ? "> 12:00:02" + slot + "开始自动编程，执行芯片查空...... "
                        + std::to_string(burst)
                    : "> 12:00:02" + slot + "Port /dev/ttyUSB" + std::to_string(i % 10)
                        + " hung up: operation failed; reconnect the programmer and search again.";
                ui.Time([&] {
                    window.AppendMemoLine(line);
                    if (eventPerLine)
                        QApplication::processEvents();
                });
            }
            ui.UntilShown(memo, line);
            bursts.push_back(ui.Total());
            cpu.push_back(ui.Cpu());
        }
        std::printf(
            "memo: a burst of 100 lines (%s) onto 100,000 took the UI thread %.1f ms median, "
            "%.1f ms worst of %zu (processor time %.1f ms median, %.1f ms worst; target 50 ms)\n",
            eventPerLine ? "an event each" : "one event", Percentile(bursts, 50),
            *std::max_element(bursts.begin(), bursts.end()), bursts.size(), Percentile(cpu, 50),
            *std::max_element(cpu.begin(), cpu.end()));
    }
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

// Records as ten slots running automatic programming make them, one at a
// time, each timed from the station's end of the operation until the
// page has drawn itself. The trace file is off: its disk flush is the
// trace's cost, not the page's.
void ShiftPageUpdate()
{
    ModalScript script; // closes the start-up's "firmware not found" box
    forms::GenMainXVS window({});
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    window.App().LogConfiguration().traceOn = false;
    auto* page = window.findChild<forms::ShiftPage*>(QStringLiteral("TabSheetProduction"));
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentWidget(page);
    QApplication::processEvents();

    constexpr int kRecords = 2000;
    const char* const failures[]
        = { "数据编程校验错误!", "Flash Memory错误！", "芯片空检查错误！" };
    UiClock clock;
    std::vector<double> each;
    for (int i = 0; i < kRecords; ++i) {
        const int slot = i % core::kMaxSlots;
        engine::OperationEnd end;
        end.automatic = true;
        // Slots 3 and 6 fail often, with three causes between them.
        end.failed = (slot == 2 || slot == 5) && i % 3 != 0;
        end.code = end.failed ? static_cast<std::uint8_t>(0x31 + i % 3) : 0;
        end.text = end.failed ? failures[i % 3] : "编程操作成功！";
        const double before = clock.Total();
        // The turn of the event loop after the record draws what changed.
        clock.Time([&] {
            window.App().Records().Ended(slot, end, "/dev/pts/0");
            QApplication::processEvents();
        });
        each.push_back(clock.Total() - before);
    }
    double sum = 0;
    for (double ms : each)
        sum += ms;
    std::printf("production: %d records on 10 slots reaching the open page: mean %.3f ms, "
                "p50 %.3f ms, p99 %.3f ms, max %.3f ms a record; "
                "UI thread processor time %.3f ms a record\n",
        kRecords, sum / kRecords, Percentile(each, 50), Percentile(each, 99), clock.LongestTurn(),
        clock.Cpu() / kRecords);
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Optional arguments pick measurements by name ("flash", "memo",
    // "timer1"); without any, all run.
    const QStringList picked = application.arguments().mid(1);
    const auto wanted = [&](const char* name) {
        return picked.isEmpty() || picked.contains(QLatin1String(name));
    };
    if (wanted("flash"))
        FlashViewOpen();
    if (wanted("memo"))
        MemoOfManyLines();
    if (wanted("timer1"))
        Timer1Lateness();
    if (wanted("production"))
        ShiftPageUpdate();
    return 0;
}
