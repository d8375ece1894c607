// velkorgenkfx: the operator station. "velkorgenkfx JOB.pmw [OFF]
// [--checksum HEX]" starts the batch mode (download JOB.pmw into every
// programmer; with OFF, exit once every programmer has succeeded or
// failed). The exit status is 0
// only when every programmer holds the job; otherwise it is 1 and stderr
// says why, naming each programmer without the job and its port, so a
// script that started it never takes a failed run for a success. --help
// and --version answer without a display.
#include "core/Version.h"
#include "forms/GenMainXVS.h"

#include <QApplication>

#include <cstring>
#include <iostream>

namespace {

constexpr const char* kUsage = R"(Usage: velkorgenkfx [--listen ADDR] [JOB.pmw [OFF] [--checksum HEX]]

The VelkorGenKFX operator station.
  velkorgenkfx                the operator's window
  velkorgenkfx JOB.pmw        batch mode: download JOB.pmw into every programmer,
                              which then program chips by themselves
  velkorgenkfx JOB.pmw OFF    the same without starting them and without asking
                              anything: exit by itself once every programmer has
                              succeeded or failed; status 0 and ResDW.Txt
                              ("Download Success") only when all succeeded, else
                              status 1 and the failed programmers on stderr
  --checksum HEX              with JOB.pmw: the checksum from the work order of a
                              sealed job that asks for it (8 hex digits, 0x
                              optional); without it, or with another, no
                              programmer gets the job and the status is 1
  velkorgenkfx --listen ADDR  take the remote line protocol (docs/remote.md) on
                              ADDR: HOST:PORT (host 127.0.0.1 when left out) or
                              unix:PATH; also Listen= in the [Remote] section of
                              ConfigVkg.ini; off loopback Token= is needed there
  velkorgenkfx --help | --version

Fixed-name files (ConfigVkg.ini, VKGenKFX.FWR, RirOzoV.cfg, ResDW.Txt,
VKGenKFX.ini) live in VKGEN_HOME when it is set, else in the program's folder;
an installed program uses $XDG_CONFIG_HOME/velkorgenkfx (~/.config/velkorgenkfx)
instead.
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
    QString listen;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--listen") && i + 1 < args.size()) {
            listen = args[i + 1];
            args.remove(i, 2);
            break;
        }
        if (args[i].startsWith(QStringLiteral("--listen="))) {
            listen = args[i].mid(9);
            args.remove(i);
            break;
        }
        if (args[i] == QStringLiteral("--listen")) {
            std::cerr << "velkorgenkfx: --listen needs an address (HOST:PORT or unix:PATH)\n";
            return 2;
        }
    }
    vk::forms::GenMainXVS window(args);
    window.ListenAt(listen.toStdString());
    window.show();
    const int status = QApplication::exec();
    const vk::app::StationApp& station = window.App();
    if (!station.BatchSucceededOrNone()) {
        std::cerr << "velkorgenkfx: batch download failed: " << station.Batch().Shortfall() << '\n';
        return 1;
    }
    return status == 0 ? 0 : 1;
}
