// The command line: "velkorgenkfx JOB.pmw [OFF] [--checksum HEX]" downloads
// the project into every programmer; with OFF in any letter case the window
// writes "ResDW.Txt" and closes, without it the window stays open.
#include "forms/tests/WindowFixture.h"

#include "app/ProjectCommands.h"
#include "chips/ChipSelection.h"
#include "core/Format.h"
#include "core/SilentUi.h"
#include "data/FileResult.h"
#include "data/ProjectFile.h"
#include "seal/JobSeal.h"
#include "seal/SealKeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <random>

using namespace vk;
using namespace vk::formstest;

// Each pair of slots is a Qt data-driven test: the _data slot adds one named row per case, and the
// test slot reads that row with QFETCH and runs once per row.
class BatchModeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void downloadThenCloseOrStay_data();
    void downloadThenCloseOrStay();
    void programExitsWithItsVerdict_data();
    void programExitsWithItsVerdict();
    void aSealedJobWantsItsChecksumOnTheCommandLine_data();
    void aSealedJobWantsItsChecksumOnTheCommandLine();
};

namespace {

// A project for a KF8 part with a random image, made headless.
void WriteProject(const QString& path)
{
    // A station with a silent UI and clock needs no window, so the project is written without the
    // application under test.
    core::SilentUi ui;
    core::SilentClock clock;
    core::Station station(ui, clock);
    QVERIFY(chips::SelectChipByName(station, "KF8F4156QP"));
    // A fixed seed gives the same image on every run, so a failure can be repeated; the loop fills
    // the chip's whole flash, its size in KB times 1024 bytes.
    std::mt19937 random(9);
    for (std::size_t i = 0; i < std::size_t { station.chip.flashSizeKB } * 1024; ++i)
        station.images.FlashImage[i] = static_cast<std::uint8_t>(random());
    station.shared.imageLoaded = true;
    QVERIFY(app::SaveProject(station, path.toStdString(), station.chip.modelCode));
}

// Reads the batch verdict file in the station's home, and gives an empty array when the file is
// absent or unreadable.
QByteArray ResultFile(const QString& home)
{
    QFile file(home + QStringLiteral("ResDW.Txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Sets the argument after the project: OFF in any letter case closes the window, while no argument
// or another word such as ON leaves it open.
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
    // Sets up three simulated programmers; any dialog the ModalScript did not expect lands in
    // script.unexpected, which must be empty at the end.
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
    // All three programmers must report a successful download within kPatienceMs; on timeout the
    // simulator's log is printed.
    QVERIFY2(QTest::qWaitFor([&] { return shared.downloadOkCount == 3; }, kPatienceMs), programmers.Log().c_str());
    if (!closes) {
        // Loading the project applied its chip, which shows a family's
        // buttons: batch mode keeps the eight hidden all the same.
        for (const char* name : { "SpdBtnWrtOPB", "AutoSpdBtn", "SpdBtnBlankChk", "SpdBtnErase", "SpdBtnProg",
                 "SpdBtnVerify", "SpdBtnOpen", "SpdBtnLoadMore" })
            QVERIFY2(!window->findChild<QToolButton*>(QString::fromUtf8(name))->isVisible(), name);
    }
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

// Each row runs the built executable as its own process with OFF, then checks its exit code, a
// fragment of stderr and ResDW.Txt.
void BatchModeTest::programExitsWithItsVerdict_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("all succeed") << QString() << 0 << QString();
    // Nobody is at the screen: the "not found" box must not wait.
    QTest::newRow("no firmware file") << "no firmware" << 0 << "VKGenKFX.FWR\"没有找到，请确认！";
    QTest::newRow("a programmer fails")
        << "C2 fails" << 1 << "batch download failed: 1 of 2 programmers succeeded; failed: C2 on ";
    QTest::newRow("no project") << "no project" << 1 << "batch download failed: File of ";
    QTest::newRow("a listed port does not exist")
        << "no port" << 1 << "batch download failed: cannot open C2 on /dev/vk-no-such-port";
}

void BatchModeTest::programExitsWithItsVerdict()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    // Each row spoils one thing before the station starts, and an empty fault leaves the run
    // clean.
    sim::ServerSetup setup = Programmers(2);
    if (fault == QStringLiteral("C2 fails"))
        setup.ports[1].model.overrides.push_back({ 0x55, 4, 0x45 });
    SimulatedProgrammers programmers(setup);
    QString project = programmers.Home() + QStringLiteral("job.pmw");
    WriteProject(project);
    if (fault == QStringLiteral("no firmware"))
        QVERIFY(QFile::remove(programmers.Home() + QStringLiteral("VKGenKFX.FWR")));
    if (fault == QStringLiteral("no project"))
        project = programmers.Home() + QStringLiteral("none.pmw");
    if (fault == QStringLiteral("no port")) {
        QFile ini(programmers.Home() + QStringLiteral("ConfigVkg.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // ConfigVkg.ini binds DEV1 to the first simulated port and DEV2 to a path that does not
        // exist, with CRLF line ends.
        ini.write(QByteArray("[Connection]\r\nDEV1=") + programmers.Server().PortPaths()[0].c_str()
            + "\r\nDEV2=/dev/vk-no-such-port\r\n");
    }
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window run without a display, and VKGEN_HOME makes the
    // station use its fixed-name files in the test's home.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VKGEN_HOME"), programmers.Home());
    station.setProcessEnvironment(environment);
    station.start(QStringLiteral(VELKORGENKFX_EXE), { project, QStringLiteral("OFF") });
    QVERIFY(station.waitForStarted());
    // A run that hangs is killed and reaped before the test fails, so no process outlives the
    // test.
    if (!station.waitForFinished(kPatienceMs)) {
        station.kill();
        station.waitForFinished();
        QFAIL(("the unattended run did not end\n" + programmers.Log()).c_str());
    }
    const QString errors = QString::fromUtf8(station.readAllStandardError());
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == exitCode, qPrintable(errors));
    QVERIFY2(errors.contains(stderrHas), qPrintable(errors));
    const QByteArray success("Download Success\r\n");
    // ResDW.Txt holds Download Success only for status 0 and is absent otherwise.
    QCOMPARE(ResultFile(programmers.Home()), exitCode == 0 ? success : QByteArray());
    // The log file of the closed window lands in the program directory,
    // next to the day's trace.
    const QDir logs(programmers.Home() + QStringLiteral("VurAZExLogS"));
    // Every row, failing ones included, leaves exactly one window log in VurAZExLogS.
    QCOMPARE(logs.entryList({ QStringLiteral("*.log") }, QDir::Files).size(), 1);
    // The day's trace file is counted only in the clean row.
    if (fault.isEmpty())
        QCOMPARE(logs.entryList({ QStringLiteral("trace-*.jsonl") }, QDir::Files).size(), 1);
}

// Rows give the arguments after OFF: none, a wrong sum, the flag without a value, and the job's
// own sum in both spellings; only the last two succeed.
void BatchModeTest::aSealedJobWantsItsChecksumOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("checksum"); // the arguments after OFF; "SUM" stands for the job's
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("none") << QStringList() << 1
                          << "needs its checksum before the first part: give --checksum HEX";
    QTest::newRow("another") << QStringList { QStringLiteral("--checksum"), QStringLiteral("12345678") }
                             << 1 << "--checksum 12345678 is not the checksum of the sealed job";
    QTest::newRow("no value") << QStringList { QStringLiteral("--checksum") } << 1
                              << "--checksum needs the 8 hex digits of the work order";
    QTest::newRow("the job's") << QStringList { QStringLiteral("--checksum"), QStringLiteral("SUM") }
                               << 0 << QString();
    QTest::newRow("the job's, as --checksum=") << QStringList { QStringLiteral("--checksum=SUM") }
                                               << 0 << QString();
}

// "velkorgenkfx SEALED.pmw OFF --checksum HEX": nobody is asked in a batch
// run, so a sealed job that asks for its checksum is downloaded only with
// the work order's; otherwise no programmer receives anything.
void BatchModeTest::aSealedJobWantsItsChecksumOnTheCommandLine()
{
    QFETCH(QStringList, checksum);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    SimulatedProgrammers programmers(Programmers(2));
    const QString home = programmers.Home();
    const QString plain = home + QStringLiteral("job.pmw");
    // The plain project is written first and decoded, since its image checksum is the value the
    // sealed job asks for.
    WriteProject(plain);
    std::vector<std::uint8_t> bytes;
    QVERIFY(data::ReadWholeFile(plain.toStdString(), bytes));
    data::ProjectContents contents;
    QCOMPARE(data::DecodeProject(bytes, contents), data::kProjectOk);
    // A fresh signing key is written as a key pair in the home, and its public half is copied into
    // trusted-keys.
    const std::optional<seal::SigningKey> key = seal::GenerateSigningKey("engineer");
    QVERIFY(key);
    QCOMPARE(QString::fromStdString(seal::WriteKeyPair((home + QStringLiteral("engineer")).toStdString(), *key)),
        QString());
    QVERIFY(QDir(home).mkdir(QStringLiteral("trusted-keys")));
    QVERIFY(QFile::copy(home + QStringLiteral("engineer.pub"), home + QStringLiteral("trusted-keys/engineer.pub")));
    std::vector<std::uint8_t> sealed;
    // Sealing and writing report success as an empty error string, which each QCOMPARE checks
    // against an empty QString.
    QCOMPARE(QString::fromStdString(seal::SealJob(bytes, *key, { "line 3 engineer", true, "now", false, {} }, sealed)), QString());
    const QString project = home + QStringLiteral("sealed.pmw");
    QCOMPARE(QString::fromStdString(data::WriteFileReplacing(project.toStdString(), sealed)), QString());

    // The expected value is the image checksum as eight zero-padded lowercase hex digits; for
    // example, 0x1a2b reads 00001a2b.
    const QString sum = QString::fromStdString(core::Format("%08x", seal::ImageChecksum(contents)));
    QStringList args { project, QStringLiteral("OFF") };
    for (const QString& arg : checksum)
        args << QString(arg).replace(QStringLiteral("SUM"), sum);
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VKGEN_HOME"), home);
    station.setProcessEnvironment(environment);
    station.start(QStringLiteral(VELKORGENKFX_EXE), args);
    QVERIFY(station.waitForStarted());
    if (!station.waitForFinished(kPatienceMs)) {
        station.kill();
        station.waitForFinished();
        QFAIL(("the unattended run did not end\n" + programmers.Log()).c_str());
    }
    const QString errors = QString::fromUtf8(station.readAllStandardError());
    QVERIFY2(station.exitCode() == exitCode, qPrintable(errors));
    QVERIFY2(errors.contains(stderrHas), qPrintable(errors));
    // Checks the job's hasConfig on each simulated port: neither programmer may hold the job after
    // a refused run, and both must after an accepted one.
    for (std::size_t port = 0; port < 2; ++port)
        QCOMPARE(programmers.Server().Inspect(
                     port, [](const sim::ProgrammerModel& model) { return model.Job().hasConfig; }),
            exitCode == 0);
}

QTEST_MAIN(BatchModeTest)
#include "BatchModeTest.moc"
