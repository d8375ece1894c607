// The main window itself: its layout, the slot-count rules of the gauges,
// the enabling rules, the key preview, the memo's pop-up menu and the hex
// views.
#include "forms/ElidedLabel.h"
#include "forms/HexTableModel.h"
#include "forms/InfoMemo.h"
#include "forms/SlotGauge.h"
#include "forms/tests/WindowFixture.h"

#include "data/HexViews.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

using namespace vk;
using namespace vk::formstest;

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutAsTheFormHasIt();
    void menuShortcuts_data();
    void menuShortcuts();
    void gaugesFollowTheSlotCount_data();
    void gaugesFollowTheSlotCount();
    void gaugeTextReadsOnEveryPartOfTheBar_data();
    void gaugeTextReadsOnEveryPartOfTheBar();
    void smallestWindowClipsNoCaption();
    void settingsEnableTheirEdits_data();
    void settingsEnableTheirEdits();
    void jobControlsWaitWhileASlotWorks();
    void aBarSaysWhenItsProgrammerIsNotLinked();
    void spaceOrEnterAnywhereRunsAuto_data();
    void spaceOrEnterAnywhereRunsAuto();
    void verifyShowsChipSettingAndTakesTheFocus();
    void memoCopiesAndClears();
    void memoShowsLongLinesWhole_data();
    void memoShowsLongLinesWhole();
    void memoTakesBurstsInFewEdits();
    void flashViewOfTwoMebibytes();
    void chipParameterPageOnlyShowsTheChipsValues();
};

void MainWindowTest::layoutAsTheFormHasIt()
{
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("VelkorGenKFX Flash MCU Programmer"));
    // The icon is drawn (a missing SVG engine gives an empty picture).
    QVERIFY(!window->windowIcon().pixmap(32, 32).isNull());
    // Room for the form's client area at least.
    QVERIFY(window->centralWidget()->width() >= 900);

    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    QVERIFY(pages);
    QCOMPARE(pages->tabText(0), QStringLiteral("Chip Setting"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Production"));
    QCOMPARE(pages->tabText(2), QStringLiteral("Main Flash"));
    QCOMPARE(pages->tabText(3), QStringLiteral("EEP Data"));
    QVERIFY(!pages->isTabVisible(3));
    QCOMPARE(pages->currentIndex(), 0);

    auto* settings = window->findChild<QTabWidget*>(QStringLiteral("PageControlSet"));
    QVERIFY(settings);
    QVERIFY(!settings->isTabVisible(0));
    QCOMPARE(settings->tabText(settings->currentIndex()), QStringLiteral("数量设置和芯片检测"));

    // Buttons hidden at design stay hidden; the rest show their captions.
    const std::pair<const char*, const char*> buttons[] = { { "SpdBtnOpen", "&加载数据" },
        { "SpdBtnDownLoad", "下载" }, { "SpdBtnVerify", "校验" }, { "SpdBtnExit", "退出" }, { "AutoSpdBtn", "自动" },
        { "SpdBtnBlankChk", "查空" }, { "SpdBtnErase", "擦除" }, { "SpdBtnProg", "编程" },
        { "SpdBtnLoadMore", "加载更多数据" } };
    for (const auto& [name, caption] : buttons) {
        auto* button = window->findChild<QToolButton*>(QString::fromUtf8(name));
        QVERIFY2(button && button->isVisible(), name);
        QCOMPARE(button->text(), QString::fromUtf8(caption));
    }
    for (const char* hidden : { "SpdBtnLdPrj", "SpdBtnWrtOPB", "ReadChipData" })
        QVERIFY2(!window->findChild<QToolButton*>(QString::fromUtf8(hidden))->isVisible(), hidden);

    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("StatusPanel0"))->text(), QStringLiteral("文件校验和："));
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text(), QStringLiteral("芯片校验和："));
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("MCUNameEdit"))->text(), QStringLiteral("请选择目标MCU的型号..."));
    // The greeting and the programmer that answered.
    QCOMPARE(MemoLinesWith(*window, QStringLiteral("Hello VelkorGenX User! ------ ")), 1);
    QVERIFY(WaitLinked(*window, 1));
    QVERIFY(QTest::qWaitFor([&] {
        return window->findChild<QLabel*>(QStringLiteral("InfoPanel"))->text().startsWith(QStringLiteral("VelkorGengX-KFX"));
    }));
    QCOMPARE(window->findChild<QSpinBox*>(QStringLiteral("SpinEditIn"))->value(), 510);
    QCOMPARE(window->findChild<QSpinBox*>(QStringLiteral("SpinEditRTM"))->value(), 500);
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("AddrEdit"))->text(), QStringLiteral("0x0000FFF0"));
    QVERIFY(script.unexpected.isEmpty());
}

void MainWindowTest::menuShortcuts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("key");
    const std::tuple<const char*, const char*, QKeySequence> rows[] = {
        { "LoadObjectFile1", "Load Object File", QKeySequence(Qt::Key_F3) },
        { "SaveFile1", "&Save Memory to File", QKeySequence(Qt::Key_F2) },
        { "SavetoProjectFile1", "Save to Project File", QKeySequence(Qt::CTRL | Qt::Key_F2) },
        { "LoadFromProjectFile1", "Load From Project File", QKeySequence(Qt::CTRL | Qt::Key_F3) },
        { "Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q) },
        { "Download1", "&Download", QKeySequence(Qt::Key_F4) },
        { "AutoProgram1", "&Auto Program", QKeySequence(Qt::Key_F5) },
        { "BlankCheck1", "&Blank Check", QKeySequence(Qt::Key_F7) },
        { "EraseChip1", "&Erase Chip", QKeySequence(Qt::Key_F8) },
        { "Programming1", "&Programming", QKeySequence(Qt::Key_F9) },
        { "Verification1", "&Verification", QKeySequence(Qt::Key_F10) },
        { "WriteOptionByte1", "Write &Option Byte", QKeySequence(Qt::Key_F11) },
        { "ReadChipMemory1", "Read Main Memory", QKeySequence(Qt::Key_F12) },
        { "ReadOptionByte1", "Read Chip Option Setting", QKeySequence(Qt::CTRL | Qt::Key_O) },
        { "ReadMG32xxChipID1", "&Read Chip Information", QKeySequence(Qt::CTRL | Qt::Key_I) },
        { "About1", "About", QKeySequence(Qt::Key_F1) },
        { "StartOfflineProgrm1", "Start Off-line Progrm", QKeySequence() },
    };
    for (const auto& [name, caption, key] : rows)
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(caption) << key;
}

void MainWindowTest::menuShortcuts()
{
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, key);
    forms::GenMainXVS window({});
    auto* entry = window.findChild<QAction*>(action);
    QVERIFY(entry);
    QCOMPARE(entry->text(), caption);
    QCOMPARE(entry->shortcut(), key);
}

void MainWindowTest::gaugesFollowTheSlotCount_data()
{
    QTest::addColumn<int>("ports");
    QTest::addColumn<int>("visible");
    QTest::newRow("one port") << 1 << 1;
    QTest::newRow("three ports") << 3 << 4;
    QTest::newRow("five ports") << 5 << 8;
    QTest::newRow("ten ports") << 10 << 10;
}

void MainWindowTest::gaugesFollowTheSlotCount()
{
    QFETCH(int, ports);
    QFETCH(int, visible);
    SimulatedProgrammers programmers(Programmers(ports));
    ModalScript script;
    auto window = StartWindow();
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
    for (int slot = 0; slot < 10; ++slot) {
        auto* bar = window->findChild<QProgressBar*>(QStringLiteral("Gauge%1").arg(slot + 1));
        QVERIFY(bar);
        QCOMPARE(bar->isVisible(), slot < visible);
    }
    // Each bar names its slot and port; slots without a port say so.
    const QString first = QString::fromStdString(programmers.Server().PortPaths()[0]).remove(QStringLiteral("/dev/"));
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("GaugeLabel1"))->text(), QStringLiteral("C1 ") + first);
    if (visible > ports)
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("GaugeLabel%1").arg(visible))->text(),
            QStringLiteral("C%1 -").arg(visible));
    // The memo takes the room the hidden bars leave: it ends above the first bar.
    auto* firstBar = window->findChild<QWidget*>(QStringLiteral("GaugeRow1"));
    QVERIFY(memo->geometry().bottom() < firstBar->geometry().top());
    QVERIFY(WaitLinked(*window, ports));
    QVERIFY(script.unexpected.isEmpty());
}

namespace {

// Per pixel column of the bar, how strongly its text stands out: the
// largest grey-level difference between the bar drawn with `format` and
// the same bar drawn without text.
std::vector<int> TextContrastByColumn(QProgressBar& bar, const QString& format)
{
    const auto draw = [&bar](const QString& text) {
        bar.setFormat(text);
        return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage without = draw(QString());
    const QImage withText = draw(format);
    std::vector<int> contrast(static_cast<std::size_t>(withText.width()), 0);
    for (int y = 0; y < withText.height(); ++y)
        for (int x = 0; x < withText.width(); ++x) {
            const int difference
                = std::abs(qGray(withText.pixel(x, y)) - qGray(without.pixel(x, y)));
            contrast[static_cast<std::size_t>(x)]
                = std::max(contrast[static_cast<std::size_t>(x)], difference);
        }
    return contrast;
}

} // namespace

void MainWindowTest::gaugeTextReadsOnEveryPartOfTheBar_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("failed");
    for (const int percent : { 0, 49, 50, 51, 100 })
        QTest::addRow("blue %d%%", percent) << percent << false;
    QTest::newRow("red 50%") << 50 << true;
}

// Where the edge of the coloured part runs through the percentage, each
// part of every character must still stand out from what lies under it:
// column by column, at least half as strongly as the same text on the
// empty white bar.
void MainWindowTest::gaugeTextReadsOnEveryPartOfTheBar()
{
    QFETCH(int, percent);
    QFETCH(bool, failed);
    forms::SlotGauge gauge(0);
    gauge.resize(420, 18);
    QProgressBar& bar = *gauge.Bar();
    const core::GaugeColour colour = failed ? core::GaugeColour::Red : core::GaugeColour::Blue;
    const QString text = QStringLiteral("%1%").arg(percent);

    gauge.Show({ 0, 100, colour, true });
    const std::vector<int> onWhite = TextContrastByColumn(bar, text);
    gauge.Show({ percent, 100, colour, true });
    const std::vector<int> onBar = TextContrastByColumn(bar, QStringLiteral("%p%"));
    QCOMPARE(bar.text(), text);
    int inkColumns = 0;
    for (std::size_t x = 0; x < onWhite.size(); ++x) {
        if (onWhite[x] < 64)
            continue;
        ++inkColumns;
        QVERIFY2(2 * onBar[x] >= onWhite[x],
            qPrintable(QStringLiteral("column %1: contrast %2 on the bar, %3 on white")
                           .arg(x)
                           .arg(onBar[x])
                           .arg(onWhite[x])));
    }
    QVERIFY(inkColumns > 10);
}

// Shrunk to the least it allows, with every bar and button shown, the
// window still shows every caption whole: no button, label or tab
// narrower than its text needs, no menu pushed out of the menu bar, and a
// long file path in the status bar shortened, not cut off.
void MainWindowTest::smallestWindowClipsNoCaption()
{
    SimulatedProgrammers programmers(Programmers(10));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY(WaitLinked(*window, 10));
    // A part with option bytes and EEP data: every button and tab shows.
    SelectChip(*window, "KF32A150MQV");
    QVERIFY(window->findChild<QToolButton*>(QStringLiteral("SpdBtnWrtOPB"))->isVisible());
    // A file deep in the folders.
    const QString path = QStringLiteral("/srv/jobs/") + QStringLiteral("line-4/").repeated(30)
        + QStringLiteral("firmware.hex");
    window->SetStatusPanel(2, path.toStdString());
    window->resize(1, 1);
    QTest::qWait(50);
    QVERIFY(window->width() > 1 && window->height() > 1);

    QStringList clipped;
    const auto check = [&](QWidget* widget, const QString& caption) {
        if (!widget->isVisibleTo(window.get()))
            return;
        const QSize needed = widget->minimumSizeHint();
        if (widget->width() < needed.width() || widget->height() < needed.height())
            clipped << QStringLiteral("%1 \"%2\" %3x%4 < %5x%6")
                           .arg(widget->objectName(), caption)
                           .arg(widget->width())
                           .arg(widget->height())
                           .arg(needed.width())
                           .arg(needed.height());
    };
    const auto checkShownPage = [&] {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            check(button, button->text());
        for (QLabel* label : window->findChildren<QLabel*>())
            check(label, label->text());
    };
    // Every settings page in turn.
    auto* settings = window->findChild<QTabWidget*>(QStringLiteral("PageControlSet"));
    for (int page = 0; page < settings->count(); ++page)
        if (settings->isTabVisible(page)) {
            settings->setCurrentIndex(page);
            QCoreApplication::processEvents();
            checkShownPage();
        }
    for (QTabBar* tabs : window->findChildren<QTabBar*>())
        for (int tab = 0; tab < tabs->count(); ++tab)
            if (tabs->isTabVisible(tab) && !tabs->rect().contains(tabs->tabRect(tab)))
                clipped << QStringLiteral("tab \"%1\"").arg(tabs->tabText(tab));
    QMenuBar* menus = window->menuBar();
    for (QAction* menu : menus->actions())
        if (!menus->rect().contains(menus->actionGeometry(menu)))
            clipped << QStringLiteral("menu \"%1\"").arg(menu->text());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    // The path gives way in its middle: the file name stays in sight.
    const auto* shownPath = dynamic_cast<forms::ElidedLabel*>(
        window->findChild<QLabel*>(QStringLiteral("StatusPanel2")));
    QVERIFY(shownPath != nullptr);
    QCOMPARE(shownPath->text(), path);
    const QString shown = shownPath->ShownText();
    QVERIFY2(shown.endsWith(QStringLiteral("firmware.hex")) && shown.contains(QChar(0x2026)),
        qPrintable(shown));
    QVERIFY(shownPath->fontMetrics().horizontalAdvance(shown) <= shownPath->contentsRect().width());
    QVERIFY(script.unexpected.isEmpty());
}

void MainWindowTest::settingsEnableTheirEdits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("chip detection") << "ChkBoxAuto" << QStringList { "SpinEditIn", "SpinEditOut" };
    QTest::newRow("count limit") << "CheckBoxCtrl" << QStringList { "SpinEditNum" };
    QTest::newRow("serial numbers") << "CheckBoxSN"
                                    << QStringList { "SNEdit1", "GainEdit", "AddrEdit", "SNOrderChk", "ChkBoxPCSN" };
}

void MainWindowTest::settingsEnableTheirEdits()
{
    QFETCH(QString, box);
    QFETCH(QStringList, enabled);
    forms::GenMainXVS window({});
    auto* check = window.findChild<QCheckBox*>(box);
    QVERIFY(check && !check->isChecked());
    for (const QString& name : enabled)
        QVERIFY2(!window.findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    check->click();
    for (const QString& name : enabled)
        QVERIFY2(window.findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    check->click();
    for (const QString& name : enabled)
        QVERIFY2(!window.findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
}

// The controls of every command that changes the job, and of the reads into
// the images, are disabled from the moment a slot starts until every slot
// is idle; the operation commands stay available.
void MainWindowTest::jobControlsWaitWhileASlotWorks()
{
    forms::GenMainXVS window({});
    const QStringList widgets { "SpdBtnOpen", "SpdBtnLoadMore", "SpdBtnLdPrj", "ReadChipData", "DevButton",
        "BtnOptionCfg", "RadioGrpBKF", "TabSheetSN", "SNEdit1", "ButtonCfgSN" };
    const QStringList actions { "LoadObjectFile1", "LoadMore1", "LoadFromProjectFile1", "ReadChipMemory1",
        "ReadOptionByte1", "ReadSpcAddress" };
    auto enabled = [&](const QString& name) {
        if (auto* action = window.findChild<QAction*>(name))
            return action->isEnabled();
        auto* widget = window.findChild<QWidget*>(name);
        return widget && widget->isEnabled();
    };
    window.Station().controls.CheckBoxSN = true;
    window.ControlsChanged();
    for (const QString& name : widgets + actions)
        QVERIFY2(enabled(name), qPrintable(name));
    core::Station& station = window.Station();
    station.shared.slots[3].busy = true;
    core::RefreshGauge(station, 3);
    for (const QString& name : widgets + actions)
        QVERIFY2(!enabled(name), qPrintable(name + " while C4 works"));
    QVERIFY(enabled("AutoSpdBtn") && enabled("SpdBtnBlankChk") && enabled("ReadChipCheckSum1"));
    window.ControlsChanged(); // a refresh of the whole window keeps them disabled
    QVERIFY(!enabled("SpdBtnOpen") && !enabled("LoadObjectFile1"));
    station.shared.slots[3].busy = false;
    core::RefreshGauge(station, 3);
    for (const QString& name : widgets + actions)
        QVERIFY2(enabled(name), qPrintable(name + " after C4 finished"));
}

// A programmer that is not linked reads so on its bar, over a grey rest;
// the bar's percentage comes back once it is linked.
void MainWindowTest::aBarSaysWhenItsProgrammerIsNotLinked()
{
    forms::GenMainXVS window({});
    core::Station& station = window.Station();
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("Gauge3"));
    QVERIFY(bar);
    QCOMPARE(bar->text(), QStringLiteral("0%"));
    station.gauges[2].notLinked = true;
    core::RefreshGauge(station, 2);
    QCOMPARE(bar->text(), QStringLiteral("未连接 (not linked)"));
    QVERIFY(bar->property("notLinked").toBool());
    QCOMPARE(
        window.findChild<QProgressBar*>(QStringLiteral("Gauge2"))->text(), QStringLiteral("0%"));
    station.gauges[2].notLinked = false;
    core::RefreshGauge(station, 2);
    QCOMPARE(bar->text(), QStringLiteral("0%"));
    QVERIFY(!bar->property("notLinked").toBool());
}

void MainWindowTest::spaceOrEnterAnywhereRunsAuto_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("space in a text field") << "SNEdit1" << int(Qt::Key_Space);
    QTest::newRow("enter in a text field") << "EditDevAdr" << int(Qt::Key_Return);
    QTest::newRow("space on a check box") << "ChkBoxEEP" << int(Qt::Key_Space);
    QTest::newRow("space on a spin edit") << "SpinEditRTM" << int(Qt::Key_Space);
}

void MainWindowTest::spaceOrEnterAnywhereRunsAuto()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    window->Station().controls.CheckBoxSN = true; // enables the serial-number edits
    window->ControlsChanged();
    window->Station().controls.EditDevAdrVisible = true;
    window->ControlsChanged();
    auto* target = window->findChild<QWidget*>(focus);
    QVERIFY(target);
    auto* edit = qobject_cast<QLineEdit*>(target);
    const QString before = edit ? edit->text() : QString();
    // Without a chip, "自动" answers with its first check.
    QString shown;
    script.Then([&](QWidget* modal) {
        shown = MessageText(modal);
        Click(modal, QMessageBox::Ok);
    });
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QCOMPARE(shown, QStringLiteral("请选择并确认芯片型号！"));
    if (edit)
        QCOMPARE(edit->text(), before);
    QVERIFY(script.unexpected.isEmpty());
}

void MainWindowTest::verifyShowsChipSettingAndTakesTheFocus()
{
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    // A page that shows no command's result.
    QWidget* flash = pages->findChild<QWidget*>(QStringLiteral("TabSheetFlash"));
    pages->setCurrentWidget(flash);
    window->Station().controls.CheckBoxSN = true;
    window->ControlsChanged();
    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("SNEdit1"));
    window->activateWindow();
    edit->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    script.Then([](QWidget* modal) { Click(modal, QMessageBox::Ok); });
    window->findChild<QToolButton*>(QStringLiteral("SpdBtnVerify"))->click();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(window->focusWidget(), window->findChild<QWidget*>(QStringLiteral("PanelBtns")));

    // "Read EEP Data Memory" is the one command that leaves the page alone.
    pages->setCurrentWidget(flash);
    script.Then([](QWidget* modal) { Click(modal, QMessageBox::Ok); });
    window->findChild<QAction*>(QStringLiteral("ReadEEPMemory1"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QCOMPARE(pages->currentWidget(), flash);
    QVERIFY(script.unexpected.isEmpty());
}

void MainWindowTest::memoCopiesAndClears()
{
    forms::GenMainXVS window({});
    window.AppendMemoLine("> 10:00:00 first line");
    window.AppendMemoLine("> 10:00:01 C2 : 编程操作成功！");
    // Lines that come together go into the memo when the event loop turns;
    // until then they count as memo lines already (the log file takes them).
    QCOMPARE(window.MemoLines(),
        (std::vector<std::string> { "> 10:00:00 first line", "> 10:00:01 C2 : 编程操作成功！" }));
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
    QTRY_COMPARE(memo->blockCount(), 2);
    QCOMPARE(memo->toPlainText(), QStringLiteral("> 10:00:00 first line\n> 10:00:01 C2 : 编程操作成功！"));
    QVERIFY(memo->isReadOnly());
    // Select the second line only.
    QTextCursor cursor = memo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Down);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    window.findChild<QAction*>(QStringLiteral("CopyInformation1"))->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("> 10:00:01 C2 : 编程操作成功！"));
    QCOMPARE(window.MemoLines().size(), std::size_t { 2 });
    // Clearing also drops lines not yet shown.
    window.AppendMemoLine("> 10:00:02 not yet shown");
    window.findChild<QAction*>(QStringLiteral("ClearInformation1"))->trigger();
    QCoreApplication::processEvents();
    QVERIFY(memo->toPlainText().isEmpty());
    QVERIFY(window.MemoLines().empty());
}

void MainWindowTest::memoShowsLongLinesWhole_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("advice at the end")
        << QStringLiteral("> 12:00:00 C3 : Port /dev/ttyUSB2 hung up: operation failed; reconnect "
                          "the programmer and search again.");
    QTest::newRow("no space to break at") << QStringLiteral(
        "> 12:00:00 File of "
        "\"/opt/velkorgenkfx/installations/line-7/station-3/program/VKGenKFX.FWR\" not Found!");
    QTest::newRow("Chinese") << QStringLiteral(
        "> 12:00:00 C10 : "
        "文件\"/opt/velkorgenkfx/installations/line-7/station-3/VKGenKFX.FWR\"没有找到，请确认！");
}

// At the window's own size, with all ten bars taking room from the memo, a
// line longer than the memo is wide wraps, and the whole of the newest line
// is in sight. It stays one line for the copy and the log file.
void MainWindowTest::memoShowsLongLinesWhole()
{
    QFETCH(QString, line);
    SimulatedProgrammers programmers(Programmers(10));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY(WaitLinked(*window, 10));
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
    const std::size_t before = window->MemoLines().size();
    // Enough lines, long and short, that the memo scrolls.
    for (int i = 0; i < 40; ++i) {
        window->AppendMemoLine(line.toStdString());
        window->AppendMemoLine("> 12:00:01 C4 : 编程操作成功！");
    }
    window->AppendMemoLine(line.toStdString());
    QTRY_COMPARE(memo->document()->lastBlock().text(), line);
    QCoreApplication::processEvents();

    // The case means something: the line is wider than the memo.
    QVERIFY2(memo->fontMetrics().horizontalAdvance(line) > memo->viewport()->width(),
        "the line fits unwrapped");
    const QTextBlock block = memo->document()->lastBlock();
    QVERIFY(block.layout()->lineCount() > 1);
    QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
    for (int row = 0; row < block.layout()->lineCount(); ++row)
        QVERIFY(block.layout()->lineAt(row).naturalTextWidth() <= memo->viewport()->width());
    QTextCursor cursor(block);
    const QRect first = memo->cursorRect(cursor);
    cursor.movePosition(QTextCursor::EndOfBlock);
    const QRect last = memo->cursorRect(cursor);
    QVERIFY(memo->viewport()->rect().contains(first));
    QVERIFY(memo->viewport()->rect().contains(last));
    QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());

    // One block and one log line per message; a wrapped line copies whole.
    const std::vector<std::string> lines = window->MemoLines();
    QCOMPARE(lines.size(), before + 81);
    QCOMPARE(QString::fromStdString(lines.back()), line);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    window->findChild<QAction*>(QStringLiteral("CopyInformation1"))->trigger();
    QCOMPARE(QApplication::clipboard()->text(), line);
    QVERIFY(script.unexpected.isEmpty());
}

// Lines that come each with its own serial event go into the memo in few
// edits: each edit lays out and draws a long memo again. A lone line shows at
// the next turn of the event loop; a backlog goes in slices, one per turn;
// the memo's lines (what the log file takes) are complete and in order all
// the while.
void MainWindowTest::memoTakesBurstsInFewEdits()
{
    forms::GenMainXVS window({});
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
    QSignalSpy edits(memo->document(), &QTextDocument::contentsChanged);
    const auto expected = [](int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(
                "> 12:00:00 C" + std::to_string(i % 10 + 1) + " : line " + std::to_string(i));
        return lines;
    };

    // A burst of 100 lines, one turn of the event loop each.
    QElapsedTimer clock;
    clock.start();
    const std::vector<std::string> burst = expected(100);
    for (const std::string& line : burst) {
        window.AppendMemoLine(line);
        QCoreApplication::processEvents();
    }
    QCOMPARE(window.MemoLines(), burst);
    QTRY_COMPARE(memo->blockCount(), 100);
    // One edit at once, then one per interval at most (a slow machine
    // stretches the burst over more intervals).
    const qint64 took = clock.elapsed();
    QVERIFY2(edits.size() <= 2 + took / forms::InfoMemo::kFlushIntervalMs,
        qPrintable(QStringLiteral("%1 edits in %2 ms").arg(edits.size()).arg(took)));
    QCOMPARE(window.MemoLines(), burst);

    // After a quiet spell a lone line shows at the next turn.
    QTest::qWait(2 * forms::InfoMemo::kFlushIntervalMs);
    window.AppendMemoLine("> 12:00:01 lone line");
    QCoreApplication::processEvents();
    QCOMPARE(memo->document()->lastBlock().text(), QStringLiteral("> 12:00:01 lone line"));

    // A backlog larger than one edit takes goes in slices.
    window.findChild<QAction*>(QStringLiteral("ClearInformation1"))->trigger();
    QTest::qWait(2 * forms::InfoMemo::kFlushIntervalMs);
    const int backlog = 2 * forms::InfoMemo::kMostLinesPerEdit + 7;
    const std::vector<std::string> all = expected(backlog);
    for (const std::string& line : all)
        window.AppendMemoLine(line);
    QCoreApplication::processEvents();
    QVERIFY(memo->blockCount() <= forms::InfoMemo::kMostLinesPerEdit);
    QCOMPARE(window.MemoLines(), all);
    QTRY_COMPARE(memo->blockCount(), backlog);
    QCOMPARE(window.MemoLines(), all);
}

void MainWindowTest::flashViewOfTwoMebibytes()
{
    forms::GenMainXVS window({});
    window.show();
    core::Station& station = window.Station();
    station.images.FlashImage[0x1FFFF0] = 'A';
    data::RefreshFlashView(station, 0, 0x1FFFFF);
    auto* view = window.findChild<QTableView*>(QStringLiteral("HexViewer"));
    QAbstractItemModel* model = view->model();
    QCOMPARE(model->rowCount(), 131072);
    QCOMPARE(model->columnCount(), 18);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("  0"));
    QCOMPARE(model->headerData(16, Qt::Horizontal).toString(), QStringLiteral("  F"));
    QCOMPARE(model->index(131071, 0).data().toString(), QStringLiteral("0x001FFFF0"));
    QCOMPARE(model->index(131071, 1).data().toString(), QStringLiteral("41"));
    QVERIFY(model->index(131071, 17).data().toString().startsWith(QLatin1Char('A')));
    QVERIFY(view->columnWidth(0) >= 70);
    QVERIFY(view->columnWidth(17) >= 130);
    QCOMPARE(window.findChild<QTableView*>(QStringLiteral("EEPDataView"))->columnWidth(0) >= 73, true);
    view->scrollToBottom();
}

// Nothing reads the "芯片参数配置" values back from the page: the page
// shows what the chip gives and takes no typing.
void MainWindowTest::chipParameterPageOnlyShowsTheChipsValues()
{
    forms::GenMainXVS window({});
    core::Controls& controls = window.Station().controls;
    controls.SpinEditEST = 80;
    controls.SpinEditPGTM1 = 2;
    controls.SpinEditPGTM2 = 9;
    window.ControlsChanged();
    const std::pair<const char*, int> spins[]
        = { { "SpinEditEST", 80 }, { "SpinEditPGTM1", 2 }, { "SpinEditPGTM2", 9 } };
    for (const auto& [name, shown] : spins) {
        auto* spin = window.findChild<QSpinBox*>(QString::fromUtf8(name));
        QVERIFY2(spin && spin->isReadOnly(), name);
        QCOMPARE(spin->value(), shown);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClicks(spin, QStringLiteral("7"));
        QCOMPARE(spin->value(), shown);
    }
    QCOMPARE(controls.SpinEditEST, 80);
    QCOMPARE(controls.SpinEditPGTM1, 2);
    QCOMPARE(controls.SpinEditPGTM2, 9);
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
