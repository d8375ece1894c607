// velkorgenkfx: the operator station. "velkorgenkfx JOB.pmw [OFF]" starts
// the batch mode (download JOB.pmw into every programmer; with OFF, exit
// once all succeeded).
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
    return QApplication::exec();
}
