// velkorgenkfx: the operator station. "velkorgenkfx JOB.pmw [OFF]" starts
// the batch mode (download JOB.pmw into every programmer; with OFF, exit
// once all succeeded). The exit status is 1 when the batch run failed
// (e.g. its result file could not be written), so a script that started
// it never takes a failed run for a success. --help and --version answer
// without a display.
#include "core/Version.h"
#include "forms/GenMainXVS.h"

#include <QApplication>

#include <cstring>
#include <iostream>

namespace {

constexpr const char* kUsage = R"(usage: velkorgenkfx [JOB.pmw [OFF]]

The VelkorGenKFX operator station.
  velkorgenkfx                the operator's window
  velkorgenkfx JOB.pmw        batch mode: download JOB.pmw into every programmer,
                              which then program chips by themselves
  velkorgenkfx JOB.pmw OFF    the same, then write ResDW.Txt ("Download Success")
                              and exit with status 0 once every download succeeded
  velkorgenkfx --help | --version

Fixed-name files (ConfigVkg.ini, VKGenKFX.FWR, RirOzoV.cfg, ResDW.Txt) live in
VKGEN_HOME when it is set, else in the program's folder; an installed program
uses $XDG_CONFIG_HOME/velkorgenkfx (~/.config/velkorgenkfx) instead.
)";

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "velkorgenkfx " << vk::core::kVersion << '\n';
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(vk::forms::kProgramTitle));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    vk::forms::GenMainXVS window(args);
    window.show();
    const int status = QApplication::exec();
    return status == 0 && window.App().BatchFailure().empty() ? 0 : 1;
}
