// The command line: "velkorgenkfx JOB.pmw [OFF]" downloads the project into
// every programmer; with OFF in any letter case the window writes
// "ResDW.Txt" and closes, without it the window stays open.
#include "forms/tests/WindowFixture.h"

#include "app/ProjectCommands.h"
#include "chips/ChipSelection.h"
#include "core/SilentUi.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <random>

using namespace vk;
using namespace vk::formstest;

class BatchModeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void downloadThenCloseOrStay_data();
    void downloadThenCloseOrStay();
    void programExitsWithStatusZero();
};

namespace {

// A project for a KF8 part with a random image, made headless.
void WriteProject(const QString& path)
{
    core::SilentUi ui;
    core::SilentClock clock;
    core::Station station(ui, clock);
    QVERIFY(chips::SelectChipByName(station, "KF8F4156QP"));
    std::mt19937 random(9);
    for (std::size_t i = 0; i < std::size_t { station.chip.flashSizeKB } * 1024; ++i)
        station.images.FlashImage[i] = static_cast<std::uint8_t>(random());
    station.shared.imageLoaded = true;
    QVERIFY(app::SaveProject(station, path.toStdString(), station.chip.modelCode));
}

QByteArray ResultFile(const QString& home)
{
    QFile file(home + QStringLiteral("ResDW.Txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void BatchModeTest::downloadThenCloseOrStay_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("closes");
    QTest::newRow("OFF") << "OFF" << true;
    QTest::newRow("off") << "off" << true;
    QTest::newRow("oFf") << "oFf" << true;
    QTest::newRow("project only") << QString() << false;
    QTest::newRow("ON") << "ON" << false;
}

void BatchModeTest::downloadThenCloseOrStay()
{
    QFETCH(QString, second);
    QFETCH(bool, closes);
    SimulatedProgrammers programmers(Programmers(3));
    ModalScript script;
    const QString project = programmers.Home() + QStringLiteral("job.pmw");
    WriteProject(project);
    QStringList args { project };
    if (!second.isEmpty())
        args << second;
    auto window = StartWindow(args);

    // The eight buttons that only an operator needs are hidden.
    for (const char* name : { "SpdBtnWrtOPB", "AutoSpdBtn", "SpdBtnBlankChk", "SpdBtnErase", "SpdBtnProg",
             "SpdBtnVerify", "SpdBtnOpen", "SpdBtnLoadMore" })
        QVERIFY2(!window->findChild<QToolButton*>(QString::fromUtf8(name))->isVisible(), name);
    QVERIFY(window->findChild<QToolButton*>(QStringLiteral("SpdBtnDownLoad"))->isVisible());
    QVERIFY(window->findChild<QToolButton*>(QStringLiteral("SpdBtnExit"))->isVisible());

    const core::SharedState& shared = window->Station().shared;
    QVERIFY2(QTest::qWaitFor([&] { return shared.downloadOkCount == 3; }, kPatienceMs), programmers.Log().c_str());
    if (closes) {
        QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, kPatienceMs));
        QCOMPARE(ResultFile(programmers.Home()), QByteArray("Download Success\r\n"));
    } else {
        // The programmers work on by themselves; the station stays open.
        QTest::qWait(300);
        QVERIFY(window->isVisible());
        QVERIFY(ResultFile(programmers.Home()).isEmpty());
    }
    QVERIFY(script.unexpected.isEmpty());
}

void BatchModeTest::programExitsWithStatusZero()
{
    SimulatedProgrammers programmers(Programmers(2));
    const QString project = programmers.Home() + QStringLiteral("job.pmw");
    WriteProject(project);
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VKGEN_HOME"), programmers.Home());
    station.setProcessEnvironment(environment);
    station.start(QStringLiteral(VELKORGENKFX_EXE), { project, QStringLiteral("OFF") });
    QVERIFY(station.waitForStarted());
    QVERIFY2(station.waitForFinished(kPatienceMs), programmers.Log().c_str());
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    QCOMPARE(ResultFile(programmers.Home()), QByteArray("Download Success\r\n"));
    // The log file of the closed window lands in the program directory,
    // next to the day's trace.
    const QDir logs(programmers.Home() + QStringLiteral("VurAZExLogS"));
    QCOMPARE(logs.entryList({ QStringLiteral("*.log") }, QDir::Files).size(), 1);
    QCOMPARE(logs.entryList({ QStringLiteral("trace-*.jsonl") }, QDir::Files).size(), 1);
}

QTEST_MAIN(BatchModeTest)
#include "BatchModeTest.moc"
