// Makes docs/velkorgenkfx.png: the station window after an automatic run on
// four simulated programmers, drawn offscreen. Run by docs/make-screenshot.
#include "chips/OptionDisplays.h"
#include "data/ObjectFileLoad.h"
#include "forms/tests/WindowFixture.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <iostream>

int main(int argc, char* argv[])
{
    using namespace vk;
    using namespace vk::formstest;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: vkgen-screenshot OUTPUT.png\n";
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
    return 0;
}
