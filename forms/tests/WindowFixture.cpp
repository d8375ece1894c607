/*
 * Test helpers that run the main window against simulated programmers. SimulatedProgrammers starts
 * a SimServer on its own thread and fills a temporary home with a ConfigVkg.ini naming the
 * server's ports and a firmware file. It then exports that home as VKGEN_HOME. ModalScript checks
 * every 20 ms for a new modal widget and passes it to the next queued handler, such as Click or
 * ChooseFile. StartWindow, WaitLinked and WaitIdle poll the window's shared state for up to
 * kPatienceMs. WriteHexFile and MemoLinesWith make inputs and read the memo.
 */
#include "forms/tests/WindowFixture.h"

#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "link/FirmwareFile.h"
#include "sim/FirmwareFile.h"
#include "sim/FirmwareImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <random>

namespace vk::formstest {

sim::ServerSetup Programmers(int count)
{
    sim::ServerSetup setup;
    setup.ports.resize(static_cast<std::size_t>(count));
    return setup;
}

SimulatedProgrammers::SimulatedProgrammers(sim::ServerSetup setup)
{
    const std::string version = "V1.06";
    for (const sim::PortSetup& port : setup.ports)
        Q_ASSERT(port.model.identity.ends_with(version));
    server_ = std::make_unique<sim::SimServer>(std::move(setup), log_);
    std::string error;
    if (!server_->Open(error))
        qFatal("simulated programmers: %s", error.c_str());
    // Run() blocks on this thread until the destructor calls Stop() and then joins it.
    thread_ = std::thread([this] { server_->Run(); });

    QFile ini(Home() + QStringLiteral("ConfigVkg.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("; simulated programmers\r\n[Connection]\r\n");
    const std::vector<std::string> paths = server_->PortPaths();
    // Channels are numbered from one: paths[0] becomes DEV1.
    for (std::size_t i = 0; i < paths.size(); ++i)
        ini.write(QStringLiteral("DEV%1=%2\r\n").arg(i + 1).arg(QString::fromStdString(paths[i])).toUtf8());
    ini.close();

    const sim::Bytes image = sim::MakeFirmwareImage(version, 16384, 1);
    const sim::Bytes file = sim::WriteFirmwareFile(version, image, 1);
    QFile firmware(Home() + QString::fromUtf8(link::kFirmwareFileName));
    firmware.open(QIODevice::WriteOnly);
    firmware.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
    firmware.close();
    // Set only after both files are written, so the home is complete once VKGEN_HOME names it.
    qputenv("VKGEN_HOME", Home().toUtf8());
}

SimulatedProgrammers::~SimulatedProgrammers()
{
    server_->Stop();
    thread_.join();
}

ModalScript::ModalScript()
{
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
}

void ModalScript::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // busy_ keeps a handler that runs the event loop from re-entering. handled_ stops a dialog
    // that is still closing from being answered twice; the QPointer clears itself once that widget
    // is destroyed.
    if (busy_ || modal == nullptr || modal == handled_ || !modal->isVisible())
        return;
    handled_ = modal;
    busy_ = true;
    if (handlers_.empty()) {
        unexpected << MessageText(modal);
        // A box without an escape button, or a plain dialog, is rejected. A modal widget that is
        // no QDialog is recorded but left open.
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->escapeButton())
            box->escapeButton()->click();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    } else {
        // The handler is popped before it runs, so a nested poll or a call to Then() from the
        // handler sees the queue already advanced.
        const auto handler = std::move(handlers_.front());
        handlers_.pop_front();
        handler(modal);
    }
    busy_ = false;
}

QString MessageText(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        return box->text();
    return modal->objectName();
}

void Click(QWidget* modal, QMessageBox::StandardButton button)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    // On failure these macros record the test failure and return from this function without
    // clicking.
    QVERIFY2(box != nullptr, qPrintable(modal->objectName()));
    QVERIFY(box->button(button) != nullptr);
    box->button(button)->click();
}

void ChooseFile(QWidget* modal, const QString& path, int filterIndex)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY2(dialog != nullptr, qPrintable(MessageText(modal)));
    // filterIndex counts from one, and 0 keeps the dialog's current filter. For example, 2 selects
    // nameFilters().at(1).
    if (filterIndex > 0)
        dialog->selectNameFilter(dialog->nameFilters().at(filterIndex - 1));
    // The dialog first shows the file's own folder, so it does not go on
    // listing a large folder (the build folder) while the name is taken.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    // Typed into the name field, as an operator would: selectFile() leaves
    // the field alone while it has the focus.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();
}

std::unique_ptr<forms::GenMainXVS> StartWindow(const QStringList& args)
{
    auto window = std::make_unique<forms::GenMainXVS>(args);
    window->show();
    // A timeout only warns; the window is still returned.
    if (!QTest::qWaitFor([&] { return window->StartedUp(); }, kPatienceMs))
        qWarning("the start-up sequence did not run");
    return window;
}

bool WaitLinked(forms::GenMainXVS& window, int count)
{
    // Needs exactly count linked programmers, not at least count.
    return QTest::qWaitFor([&] { return window.Station().shared.linkedCount == count; }, kPatienceMs);
}

bool WaitIdle(forms::GenMainXVS& window)
{
    return QTest::qWaitFor(
        [&] {
            const core::SharedState& shared = window.Station().shared;
            for (int slot = 0; slot < shared.slotCount; ++slot)
                if (shared.slots[slot].busy)
                    return false;
            return true;
        },
        kPatienceMs);
}

void SelectChip(forms::GenMainXVS& window, const char* model)
{
    core::Station& station = window.Station();
    QVERIFY2(chips::SelectChipByName(station, model), model);
    chips::SetMCUNameEditText(station, station.chip.modelName);
}

QString WriteHexFile(const QString& path, int size, unsigned seed)
{
    std::mt19937 random(seed);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Whole 16-byte records are written, so a size of 20 gives two records and 32 bytes.
    for (int address = 0; address < size; address += 16) {
        QByteArray record;
        // Byte count, 16-bit big-endian address, then record type 0 (data).
        record.append(char(16)).append(char(address >> 8)).append(char(address & 0xFF)).append(char(0));
        for (int i = 0; i < 16; ++i)
            record.append(static_cast<char>(random()));
        unsigned sum = 0;
        for (char byte : record)
            sum += static_cast<unsigned char>(byte);
        // Two's-complement checksum: if the bytes sum to 0x1A3, the low byte is 0xA3 and this byte
        // is 0x5D.
        record.append(static_cast<char>(-sum & 0xFF));
        file.write(":" + record.toHex().toUpper() + "\r\n");
    }
    // Intel HEX end-of-file record.
    file.write(":00000001FF\r\n");
    file.close();
    return path;
}

int MemoLinesWith(forms::GenMainXVS& window, const QString& text)
{
    int count = 0;
    for (const std::string& line : window.MemoLines())
        count += QString::fromStdString(line).contains(text) ? 1 : 0;
    return count;
}

} // namespace vk::formstest
