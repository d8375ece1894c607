// Makes docs/velkorgenkfx.png: the station window after an automatic run on
// four simulated programmers, drawn offscreen; with two more paths also the
// chip selection (a search typed) and the option editor of a KF8 part.
// With --production first, the run is of a sealed job in production mode
// (docs/production-mode.png), and the window stays on screen three seconds
// more for a capture of the whole screen. Run by docs/make-screenshot.
#include "chips/OptionDisplays.h"
#include "chips/OptionEditing.h"
#include "core/CommandGate.h"
#include "data/ObjectFileLoad.h"
#include "forms/ChipSelectXVS.h"
#include "forms/OptionEditors.h"
#include "forms/tests/WindowFixture.h"

#include <QLineEdit>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    using namespace vk;
    using namespace vk::formstest;
    QApplication application(argc, argv);
    const bool production = argc == 3 && std::string(argv[1]) == "--production";
    if (production) {
        --argc;
        ++argv;
    }
    if (argc != 2 && (argc != 4 || production)) {
        std::cerr << "usage: vkgen-screenshot OUTPUT.png [CHIP-SELECTION.png OPTION-EDITOR.png]\n"
                     "       vkgen-screenshot --production OUTPUT.png\n";
        return 2;
    }
    SimulatedProgrammers programmers(Programmers(4));
    auto window = StartWindow();
    if (!WaitLinked(*window, 4)) {
        std::cerr << "vkgen-screenshot: the simulated programmers did not answer\n";
        return 1;
    }
    SelectChip(*window, "KF8F4156QP");
    core::Station& station = window->Station();
    const QString hex = WriteHexFile(programmers.Home() + QStringLiteral("firmware.hex"),
        static_cast<int>(station.chip.flashSizeKB) * 1024, 7);
    data::LoadObjectFileCommand(station, hex.toStdString(), chips::ChipLoadHooks());
    if (production) {
        // The job as a verified open of its sealed file leaves it.
        core::SealedJob job;
        job.name = "motor-ctl-v2.pmw";
        job.sealedBy = "line-3-engineer";
        job.keyName = "line-3-engineer";
        job.keyId = "0123456789abcdef";
        job.sealedAt = "2026-12-13T09:30:00";
        job.checksum = station.images.FlashAcc32;
        station.production.job = job;
        core::ShowSealedJobLock(station);
    }
    window->findChild<QToolButton*>(QStringLiteral("AutoSpdBtn"))->click();
    if (!WaitIdle(*window)) {
        std::cerr << "vkgen-screenshot: the automatic run did not end\n";
        return 1;
    }
    QTest::qWait(100);
    if (!window->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "vkgen-screenshot: cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << argv[1] << "\n";
    if (production)
        QTest::qWait(3000);
    if (argc == 2)
        return 0;

    // The dialogs, shown without their modal loop so they can be grabbed.
    const auto save = [](QWidget& dialog, const char* path) {
        dialog.show();
        QTest::qWait(100);
        if (!dialog.grab().save(QString::fromLocal8Bit(path))) {
            std::cerr << "vkgen-screenshot: cannot write " << path << "\n";
            return false;
        }
        std::cout << path << "\n";
        return true;
    };
    chips::ChipSelectDialog selection;
    chips::ChipSelFormShow(selection);
    forms::ChipSelectXVS chipSelect(selection, window.get());
    chipSelect.findChild<QLineEdit*>(QStringLiteral("EditSearch"))->setText(QStringLiteral("4156"));
    if (!save(chipSelect, argv[2]))
        return 1;
    // A KF8 part of the two-word class: every kind of control, BOD and POR
    // spin edits too.
    SelectChip(*window, "KF8L15Z20");
    chips::OptionEditorSession session
        = chips::ShowOptionEditor(station, chips::ChooseOptionEditor(station));
    const std::unique_ptr<QDialog> editor = forms::MakeOptionEditor(session, window.get());
    if (!save(*editor, argv[3]))
        return 1;
    return 0;
}
