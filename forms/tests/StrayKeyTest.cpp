// What a stray key does while programmers work, on simulated programmers:
// the questions whose Yes stops or replaces work answer No to Space and
// Enter; the close question follows the busy slots and no box hides it; the
// verify-difference notice leaves the keyboard to the window; and 自动 from
// the Production page leaves that page on screen.
#include "forms/tests/WindowFixture.h"

#include "forms/NoticeBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <chrono>

using namespace vk;
using namespace vk::formstest;

class StrayKeyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void questionsAnswerNoToAStrayKey_data();
    void questionsAnswerNoToAStrayKey();
    void theCloseQuestionFollowsTheBusySlots();
    void aBoxAskedForUnderTheCloseQuestionWaits();
    void theVerifyNoticeLeavesTheKeyboardToTheWindow();
    void autoLeavesTheProductionPageOnScreen_data();
    void autoLeavesTheProductionPageOnScreen();
};

namespace {

enum class Question { Close, FirmwareUpgrade };

// A key as the keyboard sends it: to the focus widget of the active window.
void PressKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr)
        target = QApplication::activeWindow();
    QVERIFY(target != nullptr);
    QTest::keyClick(target, key);
}

const QString kCancelled
    = QStringLiteral("Closing the program: the running operation is cancelled");

QTabWidget* Pages(forms::GenMainXVS& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
}

} // namespace

void StrayKeyTest::questionsAnswerNoToAStrayKey_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("close, Space") << Question::Close << Qt::Key_Space;
    QTest::newRow("close, Enter") << Question::Close << Qt::Key_Return;
    QTest::newRow("firmware upgrade, Space") << Question::FirmwareUpgrade << Qt::Key_Space;
    QTest::newRow("firmware upgrade, Enter") << Question::FirmwareUpgrade << Qt::Key_Return;
}

// A Space or Enter meant for 自动 reaches the question instead: it answers
// No, so the running slots go on and the programmers keep their firmware.
void StrayKeyTest::questionsAnswerNoToAStrayKey()
{
    using namespace std::chrono_literals;
    QFETCH(Question, question);
    QFETCH(Qt::Key, key);
    sim::ServerSetup setup = Programmers(2);
    for (sim::PortSetup& port : setup.ports)
        port.model.eraseTime = 60s;
    SimulatedProgrammers programmers(std::move(setup));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 2), programmers.Log().c_str());
    core::Station& station = window->Station();

    QString asked;
    script.Then([&](QWidget* modal) {
        asked = MessageText(modal);
        // The box becomes the active window once the window system has
        // shown it; the key goes where the keyboard's focus is then.
        QVERIFY(QTest::qWaitForWindowActive(modal));
        QTRY_VERIFY(QApplication::focusWidget() != nullptr
            && QApplication::focusWidget()->window() == modal);
        PressKey(key);
    });
    if (question == Question::Close) {
        SelectChip(*window, "KF8F4156QP");
        window->findChild<QToolButton*>(QStringLiteral("SpdBtnErase"))->click();
        QVERIFY(station.shared.slots[0].busy && station.shared.slots[1].busy);
        window->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
        QVERIFY(script.Done());
        QCOMPARE(asked,
            QStringLiteral("C1, C2 are still working. Closing now stops them and leaves "
                           "their chips unfinished.\nClose the program anyway?"));
        QVERIFY(window->isVisible());
        QVERIFY(station.shared.slots[0].busy && station.shared.slots[1].busy);
        QCOMPARE(MemoLinesWith(*window, kCancelled), 0);
    } else {
        window->findChild<QAction*>(QStringLiteral("DoFirmwareUpgrade1"))->trigger();
        QVERIFY(script.Done());
        QVERIFY2(
            asked.startsWith(QStringLiteral("The firmware file holds V1.06; C1 (V1.06), C2 (V1.06) "
                                            "already run it")),
            qPrintable(asked));
        QCOMPARE(
            MemoLinesWith(*window,
                QStringLiteral(
                    "Do Firmware Upgrade: C1, C2 not upgraded; the operator kept their firmware.")),
            1);
        QVERIFY(!station.shared.slots[0].upgrading && !station.shared.slots[1].upgrading);
    }
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

// The close question, left open, follows the slots: asked again naming the
// one still busy when the other finishes, and withdrawn once none is busy,
// when the window closes as the operator asked, cancelling nothing.
void StrayKeyTest::theCloseQuestionFollowsTheBusySlots()
{
    using namespace std::chrono_literals;
    sim::ServerSetup setup = Programmers(2);
    setup.ports[0].model.eraseTime = 1s;
    setup.ports[1].model.eraseTime = 3s;
    SimulatedProgrammers programmers(std::move(setup));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 2), programmers.Log().c_str());
    core::Station& station = window->Station();
    SelectChip(*window, "KF8F4156QP");
    window->findChild<QToolButton*>(QStringLiteral("SpdBtnErase"))->click();
    QVERIFY(station.shared.slots[0].busy && station.shared.slots[1].busy);

    // Each question is seen and left unanswered; one that stays past all
    // patience is answered No, so the test ends.
    QStringList asked;
    for (int i = 0; i < 2; ++i)
        script.Then([&](QWidget* modal) { asked << MessageText(modal); });
    QTimer patience;
    patience.setSingleShot(true);
    connect(&patience, &QTimer::timeout, window.get(), [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::No)->click();
    });
    patience.start(kPatienceMs);
    window->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();

    QCOMPARE(asked,
        QStringList(
            { QStringLiteral("C1, C2 are still working. Closing now stops them and leaves their "
                             "chips unfinished.\nClose the program anyway?"),
                QStringLiteral("C2 is still working. Closing now stops it and leaves its chip "
                               "unfinished.\nClose the program anyway?") }));
    QVERIFY(!window->isVisible());
    QVERIFY(!station.shared.slots[0].busy && !station.shared.slots[1].busy);
    QCOMPARE(MemoLinesWith(*window, kCancelled), 0);
    QVERIFY(
        window->App().Records().LastOperation(0)->ok && window->App().Records().LastOperation(1)->ok);
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

// A message box asked for while the close question is open waits until it
// is answered: the question stays the only box on screen, and the other
// follows.
void StrayKeyTest::aBoxAskedForUnderTheCloseQuestionWaits()
{
    using namespace std::chrono_literals;
    sim::ServerSetup setup = Programmers(1);
    setup.ports[0].model.eraseTime = 60s;
    SimulatedProgrammers programmers(std::move(setup));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 1), programmers.Log().c_str());
    core::Station& station = window->Station();
    SelectChip(*window, "KF8F4156QP");
    window->findChild<QToolButton*>(QStringLiteral("SpdBtnErase"))->click();
    QVERIFY(station.shared.slots[0].busy);

    std::optional<core::MessageAnswer> laterAnswer;
    bool questionAloneOnScreen = false;
    bool laterAfterTheQuestion = false;
    QPointer<QWidget> closeQuestion;
    script.Then([&](QWidget* question) {
        closeQuestion = question;
        // It comes while the question is open.
        const auto next = [&](auto event) {
            QMetaObject::invokeMethod(window.get(), event, Qt::QueuedConnection);
        };
        next([&] {
            laterAnswer = station.ui.ShowMessage(
                core::MessageKind::Information, "A box asked for later", core::MessageButtons::Ok);
        });
        // Then the operator looks, and answers No.
        next([&, question = QPointer<QWidget>(question)] {
            int boxesShown = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                boxesShown += qobject_cast<QMessageBox*>(widget) && widget->isVisible() ? 1 : 0;
            questionAloneOnScreen = question && question->isVisible()
                && QApplication::activeModalWidget() == question && boxesShown == 1;
            Click(question, QMessageBox::No);
        });
    });
    script.Then([&](QWidget* later) {
        laterAfterTheQuestion = MessageText(later) == QStringLiteral("A box asked for later")
            && (closeQuestion == nullptr || !closeQuestion->isVisible());
        Click(later, QMessageBox::Ok);
    });
    window->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();

    QVERIFY(script.Done());
    QVERIFY(questionAloneOnScreen);
    QVERIFY(laterAfterTheQuestion);
    QVERIFY(laterAnswer == core::MessageAnswer::Ok);
    QVERIFY(window->isVisible());
    QVERIFY(station.shared.slots[0].busy);
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

// Verify differences on two programmers: the notice shows them without
// taking the keyboard, so the next Space runs 自动 again and the focus
// stays in the main window, with the notice still up.
void StrayKeyTest::theVerifyNoticeLeavesTheKeyboardToTheWindow()
{
    sim::ServerSetup setup = Programmers(2);
    setup.ports[0].model.chip.weakCell = 0x123;
    setup.ports[1].model.chip.weakCell = 0x456;
    SimulatedProgrammers programmers(std::move(setup));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 2), programmers.Log().c_str());
    core::Station& station = window->Station();
    SelectChip(*window, "KF8F4156QP");
    std::fill_n(station.images.FlashImage.begin(), 4096, 0x5A);
    station.shared.imageLoaded = true;
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    const auto runs = [&] { return window->App().Records().OperationsEnded(0); };
    // The main window keeps activation and the keyboard's focus.
    const auto windowKeepsTheKeyboard = [&] {
        return QApplication::activeWindow() == window.get()
            && (QApplication::focusWidget() == nullptr
                || QApplication::focusWidget()->window() == window.get());
    };
    PressKey(Qt::Key_Space);
    auto* notice = window->findChild<forms::NoticeBar*>(QStringLiteral("NoticeBox"));
    QVERIFY(notice != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return notice->isVisible(); }, kPatienceMs));
    QVERIFY(WaitIdle(*window));
    QVERIFY2(notice->Text().startsWith(
                 QStringLiteral("Verify found data that differs from the buffer on C1, C2:")),
        qPrintable(notice->Text()));
    QVERIFY(windowKeepsTheKeyboard());

    const int before = runs();
    PressKey(Qt::Key_Space);
    QVERIFY(QTest::qWaitFor([&] { return runs() == before + 1; }, kPatienceMs));
    QVERIFY(WaitIdle(*window));
    QCOMPARE(window->App().Records().LastOperation(0)->operation, std::string("auto"));
    QVERIFY(windowKeepsTheKeyboard());
    QVERIFY(notice->isVisible());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

void StrayKeyTest::autoLeavesTheProductionPageOnScreen_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Space on Production") << "TabSheetProduction"
                                         << "Space"
                                         << "TabSheetProduction";
    QTest::newRow("自动 button on Production") << "TabSheetProduction"
                                               << "AutoSpdBtn"
                                               << "TabSheetProduction";
    QTest::newRow("F5 on Production") << "TabSheetProduction"
                                      << "F5"
                                      << "TabSheetProduction";
    QTest::newRow("校验 on Production") << "TabSheetProduction"
                                        << "SpdBtnVerify"
                                        << "TabSheetProduction";
    QTest::newRow("Space on Main Flash") << "TabSheetFlash"
                                         << "Space"
                                         << "ChipSett";
    QTest::newRow("校验 on Main Flash") << "TabSheetFlash"
                                        << "SpdBtnVerify"
                                        << "ChipSett";
}

// 自动 (by Space, the button or F5) and the other slot commands leave the
// Production page on screen, where their results are counted; from a page
// that shows no result the window turns to "Chip Setting". 校验 moves the
// focus to the button bar either way.
void StrayKeyTest::autoLeavesTheProductionPageOnScreen()
{
    QFETCH(QString, from);
    QFETCH(QString, command);
    QFETCH(QString, shown);
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 1), programmers.Log().c_str());
    core::Station& station = window->Station();
    SelectChip(*window, "KF8F4156QP");
    std::fill_n(station.images.FlashImage.begin(), 4096, 0x5A);
    station.shared.imageLoaded = true;
    QTabWidget* pages = Pages(*window);
    pages->setCurrentWidget(pages->findChild<QWidget*>(from));
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    const int before = window->App().Records().OperationsEnded(0);
    if (command == QLatin1String("Space"))
        PressKey(Qt::Key_Space);
    else if (command == QLatin1String("F5"))
        PressKey(Qt::Key_F5);
    else
        window->findChild<QToolButton*>(command)->click();
    QCOMPARE(pages->currentWidget()->objectName(), shown);
    QVERIFY(QTest::qWaitFor(
        [&] { return window->App().Records().OperationsEnded(0) == before + 1; }, kPatienceMs));
    QVERIFY(WaitIdle(*window));
    QCOMPARE(pages->currentWidget()->objectName(), shown);
    if (command == QLatin1String("SpdBtnVerify"))
        QCOMPARE(
            QApplication::focusWidget(), window->findChild<QWidget*>(QStringLiteral("PanelBtns")));
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

QTEST_MAIN(StrayKeyTest)
#include "StrayKeyTest.moc"
