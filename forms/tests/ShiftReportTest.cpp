// The production report after a faulty run: the PDF vkgen-job draws without
// a display, rendered to an image and read back as text, and the window's
// "Save Shift Report".
#include "WindowFixture.h"

#include "data/LogFile.h"
#include "records/Trace.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <fstream>

using namespace vk;
using namespace vk::formstest;

namespace {

// One slot's fault: the first `failures` parts on that slot take its code, end and result text
// instead of a pass.
struct Fault
{
    int slot;
    // Empty for faults where the programmer gave no answer code (hang-up, cancel).
    std::optional<int> code;
    const char* end;
    const char* result;
    int failures; // of every 20 parts
};

// 20 parts on each of ten slots; C3 fails verification 12 times, C7's port
// hangs up 3 times, C9's chips are write-protected 5 times, and 4 of C5's
// parts are cancelled (the window was closed on them): no failures.
std::vector<records::TraceRecord> FaultyRun(const std::string& date)
{
    // Slots here count from 1; each slot appears at most once, so at most one fault applies to a
    // record.
    const Fault faults[] = {
        { 3, 0x31, "answer", "数据编程校验错误!", 12 },
        { 7, std::nullopt, "hangup", "端口已断开", 3 },
        { 9, 0x10, "answer", "芯片已被写保护！", 5 },
        { 5, std::nullopt, "cancelled",
            "Closing the program: the running operation is cancelled; the chip in this "
            "programmer is not done.",
            4 },
    };
    std::vector<records::TraceRecord> records;
    // 200 records take serials 0x1000 to 0x10C7 (0x1000 + 199), the range the report is expected
    // to print.
    std::uint32_t serial = 0x1000;
    // Parts form the outer loop, so record n is part n / 10 on slot n % 10 + 1.
    for (int part = 0; part < 20; ++part)
        for (int slot = 1; slot <= 10; ++slot) {
            records::TraceRecord r;
            // Minute is the part and second is the slot: part 3 on slot 7 gives
            // T10:03:07.000+00:00; both stay below 60.
            r.time = date
                + QStringLiteral("T10:%1:%2.000+00:00")
                      .arg(part, 2, 10, QLatin1Char('0'))
                      .arg(slot, 2, 10, QLatin1Char('0'))
                      .toStdString();
            r.host = "line-3";
            r.slot = slot;
            r.chip = "KF8F4156QP";
            r.project = "job.pmw";
            r.acc32 = 0x001FDF34;
            r.serial = serial++;
            r.operation = "auto";
            r.ok = true;
            r.code = 0;
            r.end = "answer";
            r.result = "编程操作成功！";
            for (const Fault& fault : faults)
                if (fault.slot == slot && part < fault.failures) {
                    r.ok = false;
                    r.code = fault.code;
                    r.end = fault.end;
                    r.result = fault.result;
                }
            records.push_back(r);
        }
    return records;
}

void WriteTrace(const QString& path, const std::vector<records::TraceRecord>& records,
    const std::string& torn = {})
{
    // Opened in append mode, so a second call adds to the same trace; binary keeps each line
    // ending a bare '\n'.
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::app);
    for (const records::TraceRecord& r : records)
        out << records::JsonText(records::ToJson(r)) << '\n';
    // Written with no newline after it, so the trace ends in an incomplete line.
    out << torn;
}

// Returns stdout on success; a timeout after 60 s, a crash or a non-zero exit gives "FAILED: "
// with the command and stderr, so an empty result means success with no output.
QString Run(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QStringLiteral("FAILED: ") + program + QLatin1Char(' ')
            + arguments.join(QLatin1Char(' ')) + QLatin1Char('\n')
            + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Pixels whose colour is near colour.
int PixelsNear(const QImage& image, const QColor& colour)
{
    // Counts pixels whose summed channel differences are below 30: (50, 120, 55) against (46, 125,
    // 50) differs by 4 + 5 + 5 = 14 and counts.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                        + std::abs(pixel.blue() - colour.blue())
                    < 30
                ? 1
                : 0;
        }
    return count;
}

// Cancelled parts are left out of the yield: C5 passes 16 of 16 counted parts, 100.0; C3 passes 8
// of 20, 40.0. Lines end in CRLF.
const QString kCsvOfTheFaultyRun
    = QStringLiteral("slot,passed,failed,cancelled,yield_percent\r\n"
                     "C1,20,0,0,100.0\r\nC2,20,0,0,100.0\r\nC3,8,12,0,40.0\r\n"
                     "C4,20,0,0,100.0\r\nC5,16,0,4,100.0\r\nC6,20,0,0,100.0\r\n"
                     "C7,17,3,0,85.0\r\nC8,20,0,0,100.0\r\nC9,15,5,0,75.0\r\n"
                     "C10,20,0,0,100.0\r\n");

QString FileText(const QString& path)
{
    QFile file(path);
    // A missing file gives "(missing)", so a failed comparison shows why instead of an empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QStringLiteral("(missing)");
}

} // namespace

class ShiftReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void vkgenJobDrawsTheReportWithoutADisplay();
    void menuSavesTheShiftsReportAndItsTable();
    void menuSaysWhyNoReportWasSaved();
};

// One A4 page that shows which slot failed and why: the slot names, the
// Chinese result text and the red and green bars are there to see.
void ShiftReportTest::vkgenJobDrawsTheReportWithoutADisplay()
{
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace.jsonl"));
    // The torn fragment is the 201st line of the trace, which the report is expected to name.
    WriteTrace(trace, FaultyRun("2024-05-01"), "{\"time\":\"2024-05-01T11:");
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QProcessEnvironment withoutDisplay = QProcessEnvironment::systemEnvironment();
    // With these unset, the tool gets no display setting from the environment.
    withoutDisplay.remove(QStringLiteral("QT_QPA_PLATFORM"));
    withoutDisplay.remove(QStringLiteral("DISPLAY"));
    withoutDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const QString table = Run(QStringLiteral(VKGEN_JOB_EXE),
        { QStringLiteral("stats"), QStringLiteral("--file"), trace, QStringLiteral("--pdf"), pdf },
        withoutDisplay);
    QVERIFY2(!table.startsWith(QStringLiteral("FAILED")), qPrintable(table));
    // The CSV is expected beside the PDF under the same base name.
    QCOMPARE(FileText(dir.filePath(QStringLiteral("report.csv"))), kCsvOfTheFaultyRun);

    // pdfinfo, pdftotext and pdftoppm must be on the PATH; otherwise Run returns a FAILED text and
    // the checks below fail.
    const QString info = Run(QStringLiteral("pdfinfo"), { pdf });
    // The regular expression requires exactly one page.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("A4")), qPrintable(info));

    const QString text = Run(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    for (int slot = 1; slot <= 10; ++slot)
        QVERIFY2(text.contains(QStringLiteral("C%1\n").arg(slot)), qPrintable(text));
    for (const QString& expected : { QStringLiteral("0x31 数据编程校验错误!"),
             QStringLiteral("KF8F4156QP"), QStringLiteral("job.pmw"), QStringLiteral("line-3"),
             QStringLiteral("0x00001000 .. 0x000010C7"),
             QStringLiteral("176 passed, 20 failed, 4 cancelled, yield 89.8 %"),
             QStringLiteral("Cancelled"), QStringLiteral("trace.jsonl line 201") })
        QVERIFY2(
            text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
    // A cancelled part is no failure cause.
    QVERIFY2(!text.contains(QStringLiteral("Closing the program")), qPrintable(text));

    // pdftoppm prints nothing on success and names its pages page-1.png, page-2.png and so on.
    QVERIFY(Run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
            dir.filePath(QStringLiteral("page")) })
                .isEmpty());
    const QImage page(dir.filePath(QStringLiteral("page-1.png")));
    QVERIFY(!page.isNull());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("page-2.png"))));
    // A4 at 60 dpi, not blank: green bars for the good slots, red for C3 and
    // C9 and the failure causes, amber for C7.
    QCOMPARE(page.size(), QSize(496, 702));
    QVERIFY(PixelsNear(page, QColor(46, 125, 50)) > 2000);
    QVERIFY(PixelsNear(page, QColor(198, 40, 40)) > 500);
    QVERIFY(PixelsNear(page, QColor(239, 160, 0)) > 100);

    // The slots are marked by the station's yield alarm: at 50 % C7's
    // 80 % is good, and C3 and C9 still fail.
    QFile settings(dir.filePath(QStringLiteral("ConfigVkg.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Yield]\r\nThreshold=50\r\n");
    settings.close();
    const QString lenient = dir.filePath(QStringLiteral("lenient.pdf"));
    // Its result is not checked here; a missing PDF makes the pdftoppm call below fail.
    Run(QStringLiteral(VKGEN_JOB_EXE),
        { QStringLiteral("stats"), QStringLiteral("--file"), trace, QStringLiteral("--pdf"), lenient,
            QStringLiteral("--home"), dir.path() },
        withoutDisplay);
    QVERIFY(Run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), lenient,
            dir.filePath(QStringLiteral("lenient")) })
                .isEmpty());
    const QImage lenientPage(dir.filePath(QStringLiteral("lenient-1.png")));
    QVERIFY(!lenientPage.isNull());
    QCOMPARE(PixelsNear(lenientPage, QColor(239, 160, 0)), 0);
    QVERIFY(PixelsNear(lenientPage, QColor(198, 40, 40)) > 500);
}

// The report covers the shift (since the station started, then since
// "New Shift"), so a record from before it is left out; the PDF goes where the operator says,
// the CSV beside it, and the memo says where.
void ShiftReportTest::menuSavesTheShiftsReportAndItsTable()
{
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    // The log folder may not exist yet for a fresh station, so it is created first.
    const QString folder = QString::fromStdString(window->App().LogFolder());
    QDir().mkpath(folder);
    const auto now = std::chrono::system_clock::now();
    const QString today
        = QDir(folder).filePath(QString::fromStdString(records::TraceFileName(records::LocalDate(now))));
    std::vector<records::TraceRecord> run = FaultyRun(records::LocalDate(now));
    // Every record is stamped now so it falls within the current shift; the extra record two hours
    // back is written first and must not be counted.
    for (records::TraceRecord& r : run)
        r.time = records::IsoLocalTime(now);
    records::TraceRecord before = run.front();
    before.time = records::IsoLocalTime(now - std::chrono::hours(2));
    before.slot = 1;
    before.ok = false;
    WriteTrace(today, { before });
    WriteTrace(today, run);

    const QString path = programmers.Home() + QStringLiteral("shift");
    script.Then([&](QWidget* modal) {
        QCOMPARE(modal->objectName(), QStringLiteral("SaveDialogReport"));
        ChooseFile(modal, path);
    });
    QAction* save = window->findChild<QAction*>(QStringLiteral("SaveShiftReport1"));
    QVERIFY(save != nullptr);
    save->trigger();
    // Checked straight after trigger with no wait: the save dialog step has already run by the
    // time trigger returns.
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));

    // The table matches the faulty run alone, so the earlier failed record on C1 was left out.
    QCOMPARE(FileText(path + QStringLiteral(".csv")), kCsvOfTheFaultyRun);
    QFile pdf(path + QStringLiteral(".pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // A PDF file begins with these five bytes.
    QVERIFY(pdf.read(5) == "%PDF-");
    // 200 parts: the earlier record is not among them.
    QCOMPARE(
        MemoLinesWith(*window,
            QStringLiteral("Shift report saved: 200 parts in \"%1.pdf\", the table in \"%1.csv\"")
                .arg(path)),
        1);

    // A new shift starts the report again: the run is before it.
    QAction* newShift = window->findChild<QAction*>(QStringLiteral("NewShift1"));
    QVERIFY(newShift != nullptr);
    // The second save sees no record after the new shift began, so it reports 0 parts.
    newShift->trigger();
    const QString next = programmers.Home() + QStringLiteral("next-shift");
    script.Then([&](QWidget* modal) { ChooseFile(modal, next); });
    save->trigger();
    QVERIFY(script.Done());
    QCOMPARE(MemoLinesWith(*window,
                 QStringLiteral("Shift report saved: 0 parts in \"%1.pdf\"").arg(next)),
        1);
}

void ShiftReportTest::menuSaysWhyNoReportWasSaved()
{
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    // Today's trace cannot be read: a folder stands in its place.
    const QString folder = QString::fromStdString(window->App().LogFolder());
    // A directory made at the path of today's trace file, so reading it fails.
    QVERIFY(QDir().mkpath(QDir(folder).filePath(QString::fromStdString(
        records::TraceFileName(records::LocalDate(std::chrono::system_clock::now()))))));

    const QString path = programmers.Home() + QStringLiteral("shift.pdf");
    QString box;
    script.Then([&](QWidget* modal) { ChooseFile(modal, path); });
    script.Then([&](QWidget* modal) {
        box = MessageText(modal);
        Click(modal, QMessageBox::Ok);
    });
    QAction* save = window->findChild<QAction*>(QStringLiteral("SaveShiftReport1"));
    QVERIFY(save != nullptr);
    save->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QVERIFY2(box.startsWith(QStringLiteral("Shift report not saved: ")), qPrintable(box));
    QCOMPARE(MemoLinesWith(*window, QStringLiteral("Shift report not saved: ")), 1);
    // Neither the PDF nor the CSV derived from its name may be written when the report fails.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(programmers.Home() + QStringLiteral("shift.csv")));
}

// QTEST_MAIN runs the three slots in order, each with its own window and programmers.
QTEST_MAIN(ShiftReportTest)
#include "ShiftReportTest.moc"
