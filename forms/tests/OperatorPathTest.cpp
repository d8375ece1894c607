// One operator's whole path through the real window, on three simulated
// programmers: a chip, a HEX file, "自动" with verify differences on two
// programmers shown in one notice while the third finishes, then the job
// saved to a project and loaded back.
#include "forms/tests/WindowFixture.h"

#include "core/Gauge.h"
#include "forms/NoticeBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vk;
using namespace vk::formstest;

class OperatorPathTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chipFileAutoProjectRoundTrip();
    void closingWhileSlotsWorkAsksNamingThem();
    void remoteControlRunsTheWindowsCommands();
};

namespace {

// Tries a line edit of that name first and falls back to a label, so one helper reads a control
// whether the form made it an edit or a label.
QString Text(forms::GenMainXVS& window, const char* name)
{
    if (auto* edit = window.findChild<QLineEdit*>(QString::fromUtf8(name)))
        return edit->text();
    return window.findChild<QLabel*>(QString::fromUtf8(name))->text();
}

// The slot is zero-based but the gauges are named from one, so slot 1 reads "Gauge2"; a bar counts
// only when it is at its maximum and its "colour" property is "blue".
bool BarFullAndBlue(forms::GenMainXVS& window, int slot)
{
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("Gauge%1").arg(slot + 1));
    return bar->value() == bar->maximum() && bar->property("colour").toString() == QStringLiteral("blue");
}

} // namespace

void OperatorPathTest::chipFileAutoProjectRoundTrip()
{
    sim::ServerSetup setup = Programmers(3);
    // The first and third programmers' chips keep one flash cell from
    // taking its byte.
    setup.ports[0].model.chip.weakCell = 0x123;
    // These two cell addresses come back in the verify notice below, padded to eight hex digits as
    // "Address=0x00000123" and "Address=0x00000456".
    setup.ports[2].model.chip.weakCell = 0x456;
    SimulatedProgrammers programmers(std::move(setup));
    ModalScript script;
    auto window = StartWindow();
    // On failure the programmers' log is printed, so a link that never came up shows why.
    QVERIFY2(WaitLinked(*window, 3), programmers.Log().c_str());
    core::Station& station = window->Station();

    SelectChip(*window, "KF8F4156QP");
    QCOMPARE(Text(*window, "MCUNameEdit"), QStringLiteral("KF8F4156QP"));
    QCOMPARE(MemoLinesWith(*window, QStringLiteral("Chip \"KF8F4156QP\" has been selected!")), 1);

    // Load the HEX file through the menu and its open dialog.
    const int size = static_cast<int>(station.chip.flashSizeKB) * 1024;
    const QString hex = WriteHexFile(programmers.Home() + QStringLiteral("firmware.hex"), size, 3);
    // Each Then queues a handler for the next modal window, and the open dialog runs inside
    // trigger(), so Done() can be checked right after the action returns.
    script.Then([&](QWidget* modal) { ChooseFile(modal, hex); });
    window->findChild<QAction*>(QStringLiteral("LoadObjectFile1"))->trigger();
    QVERIFY(script.Done());
    QCOMPARE(Text(*window, "ProductEdit"), QStringLiteral("firmware.hex"));
    QVERIFY(Text(*window, "StatusPanel0").startsWith(QStringLiteral("文件校验和：0x")));
    QCOMPARE(Text(*window, "StatusPanel2"), hex);
    QVERIFY(station.shared.imageLoaded);

    // "自动": one notice, open while the others finish, names both chips
    // that differ, with one button.
    window->findChild<QToolButton*>(QStringLiteral("AutoSpdBtn"))->click();
    auto* notice = window->findChild<forms::NoticeBar*>(QStringLiteral("NoticeBox"));
    QVERIFY(notice != nullptr);
    // The notice must already be visible before WaitIdle, which checks that it opens while the
    // other programmers are still finishing.
    QVERIFY(QTest::qWaitFor([&] { return notice->isVisible(); }, kPatienceMs));
    QVERIFY(WaitIdle(*window));
    // The text and buttons are read before the click, because clicking the notice's button hides
    // it.
    const QString differences = notice->Text();
    const QList<QAbstractButton*> noticeButtons = notice->findChildren<QAbstractButton*>();
    const int buttons = static_cast<int>(noticeButtons.size());
    noticeButtons.value(0)->click();
    QVERIFY(!notice->isVisible());
    QVERIFY2(differences.startsWith(
                 QStringLiteral("Verify found data that differs from the buffer on C1, C3:")),
        qPrintable(differences));
    QVERIFY2(differences.contains(QStringLiteral("\nChip 1: Address=0x00000123,Buffer=0x")),
        qPrintable(differences));
    QVERIFY2(differences.contains(QStringLiteral("\nChip 3: Address=0x00000456,Buffer=0x")),
        qPrintable(differences));
    QCOMPARE(buttons, 1);
    // Slot 1 is C2, the one programmer without a weak cell, so only its bar ends full and blue.
    QVERIFY(BarFullAndBlue(*window, 1));
    for (const char* bar : { "Gauge1", "Gauge3" })
        QCOMPARE(
            window->findChild<QProgressBar*>(QString::fromUtf8(bar))->property("colour").toString(),
            QStringLiteral("red"));
    // Each failing slot logs its verify error exactly once and never logs a verify success.
    for (const char* slot : { " C1 : ", " C3 : " }) {
        QCOMPARE(
            MemoLinesWith(*window, QString::fromUtf8(slot) + QStringLiteral("数据编程校验错误!")),
            1);
        QCOMPARE(
            MemoLinesWith(*window, QString::fromUtf8(slot) + QStringLiteral("Flash数据校验成功！")),
            0);
    }
    // The passing programmer logs its success exactly once.
    QCOMPARE(MemoLinesWith(*window, QStringLiteral(" C2 : Flash数据校验成功！")), 1);

    // Save the job as a project, then load it back over a changed state.
    const QString project = programmers.Home() + QStringLiteral("job.pmw");
    // The checksum label is kept before saving, so its prefix can be compared after the project
    // loads back.
    const QString fileSum = Text(*window, "StatusPanel0");
    // Saving shows two modals in order: the save dialog, then a message box confirming the created
    // file.
    script.Then([&](QWidget* modal) { ChooseFile(modal, project); });
    QString created;
    script.Then([&](QWidget* modal) {
        created = MessageText(modal);
        Click(modal, QMessageBox::Ok);
    });
    window->findChild<QAction*>(QStringLiteral("SavetoProjectFile1"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QCOMPARE(created, QStringLiteral("Created Project File : ") + project);

    // XOR with 0xFF flips every bit, so the byte surely changes (0x3C becomes 0xC3); the load must
    // put the saved value back.
    const std::uint8_t byte = station.images.FlashImage[0x40];
    station.images.FlashImage[0x40] = static_cast<std::uint8_t>(byte ^ 0xFF);
    script.Then([&](QWidget* modal) { ChooseFile(modal, project); });
    script.Then([&](QWidget* modal) { Click(modal, QMessageBox::Ok); });
    window->findChild<QAction*>(QStringLiteral("LoadFromProjectFile1"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QCOMPARE(station.images.FlashImage[0x40], byte);
    QCOMPARE(Text(*window, "MCUNameEdit"), QStringLiteral("KF8F4156QP"));
    QCOMPARE(Text(*window, "ProductEdit"), QStringLiteral("firmware.hex"));
    // Only the first characters of the saved text are compared, as many as the label "文件校验和：0x"
    // has, so this checks the label and not the sum's digits.
    QVERIFY(Text(*window, "StatusPanel0").startsWith(fileSum.left(QStringLiteral("文件校验和：0x").size())));
    QVERIFY(station.shared.imageLoaded);
    // The records and the serial-number series name the project, as in
    // vkgen-job and batch mode: one job, one series.
    QCOMPARE(QString::fromStdString(window->App().Project().Name()), QStringLiteral("job.pmw"));
    // Any modal that no queued handler claimed ends up in unexpected and fails the test here.
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

// Closing the window, by any means, while programmers work asks first and
// names them; No leaves everything running, Yes ends their operations as
// cancelled, so the log says how they ended.
void OperatorPathTest::closingWhileSlotsWorkAsksNamingThem()
{
    using namespace std::chrono_literals;
    sim::ServerSetup setup = Programmers(3);
    // A 60-second erase keeps C1 and C3 busy long after C2 has finished.
    setup.ports[0].model.eraseTime = 60s;
    setup.ports[2].model.eraseTime = 60s;
    SimulatedProgrammers programmers(std::move(setup));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 3), programmers.Log().c_str());
    core::Station& station = window->Station();
    SelectChip(*window, "KF8F4156QP");
    window->findChild<QToolButton*>(QStringLiteral("SpdBtnErase"))->click();
    // Slots are zero-based: slot 1 is C2, so this waits until only C1 and C3 are still erasing.
    QVERIFY(QTest::qWaitFor([&] { return !station.shared.slots[1].busy; }, kPatienceMs));
    QVERIFY(station.shared.slots[0].busy && station.shared.slots[2].busy);

    QString question;
    script.Then([&](QWidget* modal) {
        question = MessageText(modal);
        Click(modal, QMessageBox::No);
    });
    // Closing through the Exit action and answering No must leave the window open and both erases
    // running.
    window->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
    QVERIFY(script.Done());
    QVERIFY(question.startsWith(QStringLiteral("C1, C3 are still working.")));
    QVERIFY(window->isVisible());
    QVERIFY(station.shared.slots[0].busy && station.shared.slots[2].busy);
    QVERIFY(window->findChild<QAction*>(QStringLiteral("Exit1"))->shortcut()
        != QKeySequence(Qt::CTRL | Qt::Key_X));

    script.Then([&](QWidget* modal) { Click(modal, QMessageBox::Yes); });
    // Closing the window directly is the second way in, and answering Yes must end both
    // operations.
    window->close();
    QVERIFY(script.Done());
    QVERIFY(!window->isVisible());
    QVERIFY(!station.shared.slots[0].busy && !station.shared.slots[2].busy);
    // Only the two slots that were busy get a closing line; C2 had already finished and gets none.
    for (const char* slot : { " C1 : Closing the program:", " C3 : Closing the program:" })
        QCOMPARE(MemoLinesWith(*window, QString::fromUtf8(slot)), 1);
    QCOMPARE(MemoLinesWith(*window, QStringLiteral(" C2 : Closing the program:")), 0);
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

// The window with --listen: the memo names the address, and a controller's
// #AUTO runs 自动 on the window's programmers, each command a memo line.
void OperatorPathTest::remoteControlRunsTheWindowsCommands()
{
    SimulatedProgrammers programmers(Programmers(2));
    // The window is built here rather than with StartWindow so ListenAt can be set before show();
    // port 0 lets the system choose a free port, which is read back below.
    forms::GenMainXVS window({});
    window.ListenAt("127.0.0.1:0");
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return window.StartedUp(); }, kPatienceMs));
    QVERIFY2(WaitLinked(window, 2), programmers.Log().c_str());
    QVERIFY(window.Remote() && window.Remote()->Listening());
    const std::uint16_t port = window.Remote()->Address().port;
    QCOMPARE(MemoLinesWith(window, QStringLiteral("Remote control: 127.0.0.1:%1").arg(port)), 1);
    SelectChip(window, "KF8F4156QP");
    core::Station& station = window.Station();
    // The first 1024 flash bytes are filled with 0x5A and the image is marked loaded, so #AUTO has
    // data to program without a file dialog.
    std::fill_n(station.images.FlashImage.begin(), 1024, 0x5A);
    station.shared.imageLoaded = true;

    // The socket is non-blocking, so connect may not finish at once; the send is retried until all
    // six bytes of "#AUTO\n" go out.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    QVERIFY(QTest::qWaitFor([&] { return ::send(fd, "#AUTO\n", 6, MSG_NOSIGNAL) == 6; }, kPatienceMs));
    std::string replies;
    const bool ended = QTest::qWaitFor(
        [&] {
            char buffer[4096];
            // On a non-blocking socket recv returns -1 when nothing has arrived yet; only positive
            // counts are appended, and the poll repeats.
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                replies.append(buffer, static_cast<std::size_t>(n));
            // Reading stops at a final "#OK" line, or at any "#FAIL" or "#NACK" seen anywhere in
            // the replies.
            return replies.ends_with("#OK\n") || replies.find("#FAIL") != std::string::npos
                || replies.find("#NACK") != std::string::npos;
        },
        kPatienceMs);
    ::close(fd);
    QVERIFY2(ended, replies.c_str());
    // A complete exchange is an acknowledgement, then slot reports, then "#OK" on the last line.
    QVERIFY2(replies.starts_with("#ACK\n#SLOT {") && replies.ends_with("}\n#OK\n"), replies.c_str());
    QCOMPARE(MemoLinesWith(window, QStringLiteral("Remote: #AUTO")), 1);
    // The record for slot 1, the second of the two programmers, must show that its operation
    // succeeded.
    QVERIFY(window.App().Records().LastOperation(1)->ok);
}

// QTEST_MAIN supplies main(), which runs each private slot as a test in declaration order.
QTEST_MAIN(OperatorPathTest)
#include "OperatorPathTest.moc"
