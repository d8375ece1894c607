// The dialogs reached through the real window on simulated programmers:
// a KF32 part chosen in the chip selection, a HEX file with option data
// shown in the option grid, protection and mode chosen in the KF32 editor,
// "自动" with the option write, then "Read Chip Option Setting" reports
// what was chosen; and the save dialogs, whose chosen filter entry picks
// the file format.
#include "forms/tests/WindowFixture.h"

#include "data/HexViews.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace vk;
using namespace vk::formstest;

class DialogPathTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kf32ProtectionChosenWrittenAndReadBack();
    void saveDialogsWriteTheChosenFormat_data();
    void saveDialogsWriteTheChosenFormat();
    void saveDialogsAddTheChosenFilterExtension_data();
    void saveDialogsAddTheChosenFilterExtension();
    void dialogsStartInTheLastFolderAcrossARestart();
};

namespace {

// One Intel HEX record.
QByteArray Record(int type, int address, const QByteArray& data)
{
    QByteArray record;
    record.append(char(data.size()))
        .append(char(address >> 8))
        .append(char(address & 0xFF))
        .append(char(type));
    record.append(data);
    unsigned sum = 0;
    for (char byte : record)
        sum += static_cast<unsigned char>(byte);
    record.append(static_cast<char>(-sum & 0xFF));
    return ":" + record.toHex().toUpper() + "\r\n";
}

// 256 bytes of code at 0 and the KF32 option block left unprotected
// (protection word 0xA5A55A5A at 0x0C001000, mode word 0xFFFFFFFF at
// 0x0C001800), as a linker writes them.
QString WriteKf32HexFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (int address = 0; address < 256; address += 16) {
        QByteArray code;
        for (int i = 0; i < 16; ++i)
            code.append(char((address + i) * 7));
        file.write(Record(0, address, code));
    }
    file.write(Record(4, 0, QByteArray("\x0C\x00", 2)));
    file.write(Record(0, 0x1000, QByteArray("\x5A\x5A\xA5\xA5", 4)));
    file.write(Record(0, 0x1800, QByteArray("\xFF\xFF\xFF\xFF", 4)));
    file.write(":00000001FF\r\n");
    return path;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

// The option grid's rows as "address: 16 bytes".
QStringList OptionGridRows(forms::GenMainXVS& window)
{
    const QAbstractItemModel* model
        = window.findChild<QTableView*>(QStringLiteral("CfgDataView"))->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QString text = model->index(row, 0).data().toString() + QLatin1Char(':');
        for (int column = 1; column <= 16; ++column)
            text += QLatin1Char(' ') + model->index(row, column).data().toString();
        rows << text;
    }
    return rows;
}

QString Bytes(const char* first4)
{
    return QString::fromLatin1(first4) + QStringLiteral(" FF FF FF FF FF FF FF FF FF FF FF FF");
}

const QString kBlankRow = Bytes("FF FF FF FF");

} // namespace

void DialogPathTest::kf32ProtectionChosenWrittenAndReadBack()
{
    SimulatedProgrammers programmers(Programmers(2));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 2), programmers.Log().c_str());
    core::Station& station = window->Station();

    // The chip, found by a fragment of its name.
    script.Then([&](QWidget* modal) {
        QCOMPARE(modal->objectName(), QStringLiteral("ChipSelForm"));
        QTest::keyClicks(
            modal->findChild<QLineEdit*>(QStringLiteral("EditSearch")), QStringLiteral("a150mnt"));
        modal->findChild<QPushButton*>(QStringLiteral("BitBtnOK"))->click();
    });
    window->findChild<QPushButton*>(QStringLiteral("DevButton"))->click();
    QVERIFY(script.Done());
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("MCUNameEdit"))->text(),
        QStringLiteral("KF32A150MNT"));
    QCOMPARE(MemoLinesWith(*window, QStringLiteral("Chip \"KF32A150MNT\" has been selected!")), 1);

    const QString hex = WriteKf32HexFile(programmers.Home() + QStringLiteral("kf32.hex"));
    script.Then([&](QWidget* modal) { ChooseFile(modal, hex); });
    window->findChild<QAction*>(QStringLiteral("LoadObjectFile1"))->trigger();
    QVERIFY(script.Done());
    QVERIFY(station.shared.imageLoaded);
    QCOMPARE(MemoLinesWith(*window, QStringLiteral("芯片模式和加密设置为：不加密！NO_SET")), 1);
    // Protection, guard and mode blocks 1 KB apart, two rows each.
    QCOMPARE(OptionGridRows(*window),
        QStringList({ "0x0C001000: " + Bytes("5A 5A A5 A5"), "0x0C001010: " + kBlankRow,
            "0x0C001400: " + kBlankRow, "0x0C001410: " + kBlankRow, "0x0C001800: " + kBlankRow,
            "0x0C001810: " + kBlankRow }));

    // The KF32 editor: protection A and ODMOD.
    script.Then([&](QWidget* modal) {
        QCOMPARE(modal->objectName(), QStringLiteral("CfgKF32xxFrm"));
        QVERIFY(modal->findChild<QRadioButton*>(QStringLiteral("RadioGrpEncry0"))->isChecked());
        modal->findChild<QRadioButton*>(QStringLiteral("RadioGrpEncry1"))->click();
        modal->findChild<QRadioButton*>(QStringLiteral("RadioGrpCpMod2"))->click();
        modal->findChild<QPushButton*>(QStringLiteral("BitBtnOK"))->click();
    });
    window->findChild<QPushButton*>(QStringLiteral("BtnOptionCfg"))->click();
    QVERIFY(script.Done());
    QVERIFY(window->findChild<QCheckBox*>(QStringLiteral("CheckBoxOpt"))->isChecked());
    QCOMPARE(station.chip.optionCode0, 1);
    QCOMPARE(station.chip.optionCode1, 2);
    QCOMPARE(MemoLinesWith(*window, QStringLiteral("Config Data Set is : 0x0201.")), 1);
    QCOMPARE(OptionGridRows(*window),
        QStringList({ "0x0C001000: " + Bytes("5A 0E A5 F1"), "0x0C001010: " + kBlankRow,
            "0x0C001400: " + Bytes("5A 5A 5A 5A"), "0x0C001410: " + kBlankRow,
            "0x0C001800: " + Bytes("78 56 34 12"), "0x0C001810: " + kBlankRow }));

    // Both programmers write the options; the read-back asks the first.
    window->findChild<QToolButton*>(QStringLiteral("AutoSpdBtn"))->click();
    QVERIFY(WaitIdle(*window));
    QCOMPARE(MemoLinesWith(*window, QStringLiteral(" C1 : 写Option Byte操作成功！")), 1);
    QCOMPARE(MemoLinesWith(*window, QStringLiteral(" C2 : 写Option Byte操作成功！")), 1);
    window->findChild<QAction*>(QStringLiteral("ReadOptionByte1"))->trigger();
    QVERIFY(WaitIdle(*window));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return MemoLinesWith(*window,
                                QStringLiteral("Chip 1 加密和模式设置为 ：加密A, MODE = ODMOD."))
                         == 1;
                 },
                 kPatienceMs),
        Joined(window->MemoLines()).c_str());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

void DialogPathTest::saveDialogsWriteTheChosenFormat_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("lines");
    const QByteArray code = "000102030405060708090A0B0C0D0E0F";
    // 4 KB of flash: 256 HEX records or 128 S1 records and the last line.
    QTest::newRow("flash binary") << QStringLiteral("SaveFile1") << 1 << QStringLiteral("flash.hex")
                                  << QByteArray() << QByteArray() << 0;
    QTest::newRow("flash Intel HEX") << QStringLiteral("SaveFile1") << 2
                                     << QStringLiteral("flash.bin") << ":10000000" + code + "78\r\n"
                                     << QByteArray(":00000001FF\r\n") << 257;
    QTest::newRow("flash S-record")
        << QStringLiteral("SaveFile1") << 3 << QStringLiteral("flash.bin") << "S1230000" + code
        << QByteArray("S9030000FC\r\n") << 129;
    // EEP data is raw binary whatever entry is chosen.
    QTest::newRow("EEP under binary")
        << QStringLiteral("SaveEepDatatoFile1") << 1 << QStringLiteral("eep.bin") << QByteArray()
        << QByteArray() << 0;
    QTest::newRow("EEP under HEX")
        << QStringLiteral("SaveEepDatatoFile1") << 2 << QStringLiteral("eep.hex") << QByteArray()
        << QByteArray() << 0;
}

// The entry chosen in the real save dialog, not the typed extension, picks
// the writer, whatever form of the filter Qt reports back.
void DialogPathTest::saveDialogsWriteTheChosenFormat()
{
    QFETCH(QString, command);
    QFETCH(int, entry);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(int, lines);
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    core::Station& station = window->Station();
    SelectChip(*window, "KF8F210-S8"); // 4 KB flash, 256 bytes of EEP data
    QCOMPARE(station.chip.flashEnd, 0xFFFu);
    QCOMPARE(int { station.chip.eepSize }, 256);
    for (std::size_t i = 0; i < 0x1000; ++i)
        station.images.FlashImage[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < 256; ++i)
        station.images.EepImage[i] = static_cast<std::uint8_t>(0xA0 ^ i);
    data::RefreshFlashView(station, 0, 0xFFF);

    const QString path = programmers.Home() + fileName;
    script.Then([&](QWidget* modal) {
        QCOMPARE(modal->objectName(), QStringLiteral("SaveDialog1"));
        ChooseFile(modal, path, entry);
    });
    window->findChild<QAction*>(command)->trigger();
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), "nothing was written");
    const QByteArray written = file.readAll();
    if (lines == 0) {
        const auto& image = command == QStringLiteral("SaveFile1") ? station.images.FlashImage
                                                                   : station.images.EepImage;
        const qsizetype size = command == QStringLiteral("SaveFile1") ? 0x1000 : 256;
        QCOMPARE(written, QByteArray(reinterpret_cast<const char*>(image.data()), size));
    } else {
        QVERIFY2(written.startsWith(head), written.left(60).constData());
        QVERIFY2(written.endsWith(tail), written.right(60).constData());
        QCOMPARE(written.count('\n'), lines);
    }
}

void DialogPathTest::saveDialogsAddTheChosenFilterExtension_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("existed");
    const QString project = QStringLiteral("SavetoProjectFile1");
    const QString flash = QStringLiteral("SaveFile1");
    QTest::newRow("project") << project << 1 << "k32" << "k32.pmw" << false;
    // "All files" has no extension of its own: a project is still a .pmw.
    QTest::newRow("project under all files") << project << 2 << "k32" << "k32.pmw" << false;
    QTest::newRow("project named with an extension") << project << 1 << "k32.job" << "k32.job" << false;
    // The extension is added before the dialog looks for a file to replace.
    QTest::newRow("project over an earlier one") << project << 1 << "k32" << "k32.pmw" << true;
    QTest::newRow("flash binary") << flash << 1 << "flash" << "flash.BIN" << false;
    QTest::newRow("flash Intel HEX") << flash << 2 << "flash" << "flash.HEX" << false;
    QTest::newRow("flash S-record") << flash << 3 << "flash" << "flash.S19" << false;
    QTest::newRow("EEP data") << QStringLiteral("SaveEepDatatoFile1") << 1 << "eep" << "eep.BIN"
                              << false;
}

// A name typed without an extension gets the chosen filter entry's, so the
// file shows under that filter when it is opened again.
void DialogPathTest::saveDialogsAddTheChosenFilterExtension()
{
    QFETCH(QString, command);
    QFETCH(int, entry);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(bool, existed);
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    SelectChip(*window, "KF8F210-S8");
    data::RefreshFlashView(window->Station(), 0, 0xFFF);
    if (existed) {
        QFile earlier(programmers.Home() + written);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }

    // Accepted after the handler returns: the box that asks to replace a
    // file opens inside the dialog's accept().
    script.Then([&](QWidget* modal) {
        QTimer::singleShot(
            0, modal, [&, modal] { ChooseFile(modal, programmers.Home() + typed, entry); });
    });
    // The boxes are answered first and checked afterwards, so that a wrong
    // box cannot leave the test waiting.
    QStringList boxes;
    const auto answer = [&](QMessageBox::StandardButton button) {
        script.Then([&boxes, button](QWidget* modal) {
            boxes << MessageText(modal);
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box != nullptr && box->button(button) != nullptr)
                box->button(button)->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
    };
    QStringList expected;
    if (existed) {
        answer(QMessageBox::Yes);
        expected << written + QStringLiteral(" already exists.\nDo you want to replace it?");
    }
    if (command == QStringLiteral("SavetoProjectFile1")) {
        answer(QMessageBox::Ok);
        expected << QStringLiteral("Created Project File : ") + programmers.Home() + written;
    }
    window->findChild<QAction*>(command)->trigger();
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
    QCOMPARE(boxes, expected);

    QFile file(programmers.Home() + written);
    QVERIFY2(
        file.open(QIODevice::ReadOnly), qPrintable(QDir(programmers.Home()).entryList().join(' ')));
    QVERIFY(file.size() > 7);
    if (written != typed)
        QVERIFY(!QFile::exists(programmers.Home() + typed));
}

// The folder of the last file chosen is where the next dialog opens, also
// after the window was closed and started again. Qt's own dialog would
// open where any Qt dialog of the user went last (kept for all Qt programs
// in QtProject.conf), so another dialog goes elsewhere in between.
void DialogPathTest::dialogsStartInTheLastFolderAcrossARestart()
{
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    const QString jobs = programmers.Home() + QStringLiteral("jobs");
    QVERIFY(QDir().mkpath(jobs));
    {
        auto window = StartWindow();
        SelectChip(*window, "KF8F210-S8");
        data::RefreshFlashView(window->Station(), 0, 0xFFF);
        script.Then(
            [&](QWidget* modal) { ChooseFile(modal, jobs + QStringLiteral("/flash.hex"), 2); });
        window->findChild<QAction*>(QStringLiteral("SaveFile1"))->trigger();
        QVERIFY(script.Done());
        QVERIFY(QFile::exists(jobs + QStringLiteral("/flash.hex")));
    }
    {
        QFileDialog elsewhere;
        elsewhere.setOption(QFileDialog::DontUseNativeDialog);
        elsewhere.setDirectory(programmers.Home());
    }

    auto window = StartWindow();
    SelectChip(*window, "KF8F210-S8");
    for (const char* command : { "LoadObjectFile1", "SavetoProjectFile1" }) {
        QString shownFolder;
        script.Then([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY2(dialog != nullptr, qPrintable(MessageText(modal)));
            shownFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        if (QLatin1String(command) == QLatin1String("SavetoProjectFile1"))
            data::RefreshFlashView(window->Station(), 0, 0xFFF);
        window->findChild<QAction*>(QString::fromLatin1(command))->trigger();
        QVERIFY(script.Done());
        QCOMPARE(shownFolder, jobs);
    }
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

QTEST_MAIN(DialogPathTest)
#include "DialogPathTest.moc"
