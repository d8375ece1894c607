// velkorgenkfx: the operator station. "velkorgenkfx JOB.pmw [OFF]" starts
// the batch mode (download JOB.pmw into every programmer; with OFF, exit
// once all succeeded). The exit status is 1 when the batch run failed
// (e.g. its result file could not be written), so a script that started
// it never takes a failed run for a success.
#include "forms/GenMainXVS.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(vk::forms::kProgramTitle));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    vk::forms::GenMainXVS window(args);
    window.show();
    const int status = QApplication::exec();
    return status == 0 && window.App().BatchFailure().empty() ? 0 : 1;
}
