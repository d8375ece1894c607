// "vkgen-job program|verify|read|stats": the real program against simulated
// programmers on pseudo-terminals, with the trace and the serial-number
// ledger it leaves in the log folder.
#include "app/ApplySettings.h"
#include "app/LedgerChoice.h"
#include "app/ProjectCommands.h"
#include "app/SerialRound.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"
#include "core/Format.h"
#include "data/ChecksumReports.h"
#include "data/FileResult.h"
#include "data/LogFile.h"
#include "records/SerialLedger.h"
#include "records/Trace.h"
#include "seal/JobSeal.h"
#include "seal/SealKeys.h"
#include "sim/SimServer.h"
#include "support/StationFixture.h"

#include "support/DataFiles.h"
#include "support/JobRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;


// Where the serial number sits: inside the 16 KiB flash of the chip.
constexpr std::uint32_t kSerialAddress = 0x3F00;

// Fixture for running the job tool as a separate process against simulated programmers. Each test
// gets its own temporary folder, which is passed to the tool as its home. Start optionally
// launches a simulation server whose ports are listed in the folder's ini file. MakeProject and
// SealProject write job files into the folder. The station in job holds the image that chips are
// compared against.
class JobProductionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps parallel test processes apart, and the pre-incremented static
        // counter keeps tests within one process apart, so the first test gets suffix 1 and no
        // folder is reused.
        dir = fs::temp_directory_path() / ("vk-jobprod-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        fs::create_directories(dir);
    }

    void Start(sim::ServerSetup setup)
    {
        // The server writes its log to simLog. It must open its ports successfully before the run
        // thread starts. ASSERT_TRUE only returns from Start, so the calling test goes on and then
        // fails on its own checks.
        server = std::make_unique<sim::SimServer>(std::move(setup), simLog);
        std::string error;
        ASSERT_TRUE(server->Open(error)) << error;
        // The server loop runs on its own thread until StopServer calls Stop. Without the join,
        // the thread would outlive the server object it uses.
        serverThread = std::thread([this] { server->Run(); });
        // The ini goes into the folder that Home() later passes with --home. Its entries are
        // numbered from 1: with two ports it holds DEV1=<first path> and DEV2=<second path>, each
        // line ending in CRLF.
        std::ofstream ini(dir / "ConfigVkg.ini");
        ini << "[Connection]\r\n";
        const std::vector<std::string> paths = server->PortPaths();
        for (std::size_t i = 0; i < paths.size(); ++i)
            ini << "DEV" << i + 1 << "=" << paths[i] << "\r\n";
    }

    void StopServer()
    {
        // Returning when there is no server makes StopServer safe to call twice. The
        // faulty-programmer test calls it after each case, and TearDown calls it again.
        if (!server)
            return;
        // The order is stop, join, reset. Resetting before the join would destroy the server while
        // its thread may still be inside Run.
        server->Stop();
        serverThread.join();
        server.reset();
    }

    void TearDown() override
    {
        // The server is stopped before the folder that holds the ini and the job files is removed.
        StopServer();
        fs::remove_all(dir);
    }

    // A project of KF8F4156QP with random flash bytes (from the firmware
    // seed) and serial numbers from 0x100 in steps of 2, big endian at
    // kSerialAddress.
    fs::path MakeProject(const std::string& name = "job.pmw",
        const std::string& objectFile = "product.hex", unsigned firmware = 11)
    {
        // Each call reconfigures the one shared station and overwrites its flash image.
        // ChipHoldsImage always compares against the image of the latest MakeProject call, not the
        // one of the file being run.
        core::Station& st = *job.station;
        EXPECT_TRUE(chips::SelectChipByName(st, "KF8F4156QP"));
        chips::SetMCUNameEditText(st, st.chip.modelName);
        // The generator is seeded with the firmware number, so equal numbers give byte-identical
        // images and 12 gives a different image from the default 11.
        std::mt19937 random(firmware);
        // flashSizeKB * 1024 bytes are filled, which is 16384 for this chip, so the four serial
        // bytes at 0x3F00 (16128) lie inside the image.
        for (std::size_t i = 0; i < std::size_t { st.chip.flashSizeKB } * 1024; ++i)
            st.images.FlashImage[i] = static_cast<std::uint8_t>(random());
        st.images.LoadedFileName = objectFile;
        st.shared.imageLoaded = true;
        // The checksums are computed from the freshly filled image; the faulty-programmer test
        // later compares traced CRCs with FlashCrc.
        data::ReportFlashChecksums(st);
        // The edit fields enable serial numbers, starting at 0x100 with step 2 at address 0x3F00.
        // ApplySettings turns these texts into the station's settings and must succeed before
        // saving.
        st.controls.CheckBoxSN = true;
        st.controls.SNEdit1 = "0x00000100";
        st.controls.GainEdit = "0x02";
        st.controls.AddrEdit = "0x00003F00";
        EXPECT_TRUE(app::ApplySettings(st));
        const fs::path path = dir / name;
        EXPECT_TRUE(app::SaveProject(st, path.string(), st.chip.modelCode));
        return path;
    }

    // project sealed by an engineer whose key the program directory
    // trusts, written as name; with serialNumbers, "允许联机序列号" is sealed.
    fs::path SealProject(const fs::path& project, const std::string& name, bool serialNumbers)
    {
        // The key pair is made only on the first call of a test, so both jobs sealed in one test
        // carry the same engineer's key. Its public half is copied into trusted-keys under the
        // home folder.
        if (!engineer) {
            engineer = seal::GenerateSigningKey("engineer");
            EXPECT_TRUE(engineer);
            // An empty returned string means success, both here and for SealJob and
            // WriteFileReplacing.
            EXPECT_EQ(seal::WriteKeyPair((dir / "engineer").string(), *engineer), "");
            fs::create_directories(dir / "trusted-keys");
            fs::copy_file(dir / "engineer.pub", dir / "trusted-keys" / "engineer.pub");
        }
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(data::ReadWholeFile(project.string(), bytes));
        std::vector<std::uint8_t> sealed;
        // Only the fourth field of the options is driven by the caller, through serialNumbers; the
        // other fields are the same for every sealed job.
        EXPECT_EQ(seal::SealJob(bytes, *engineer,
                      { "line 3 engineer", false, "2026-12-13T09:15:00+01:00", serialNumbers, {} },
                      sealed),
            "");
        // The sealed bytes go to a new name in the home folder; the unsealed project stays where
        // it was.
        EXPECT_EQ(data::WriteFileReplacing((dir / name).string(), sealed), "");
        return dir / name;
    }

    int RunJob(const std::string& arguments)
    {
        // Output is kept in members so assertions after the call can search it. The exit codes
        // checked are 0 for success, 1 for a failed job and 2 for rejected arguments.
        const test::ProgramRun run = test::RunJobTool(dir, arguments);
        stdoutText = run.out;
        stderrText = run.err;
        return run.exitCode;
    }

    // The leading space lets the result be appended directly to an argument string.
    std::string Home() const { return " --home " + dir.string(); }
    fs::path LogFolder() const { return dir / "VurAZExLogS"; }

    // Every record of today's trace.
    std::vector<records::TraceRecord> Trace(int* skipped = nullptr) const
    {
        // Only today's file is read, named from the local date, so records of the runs just made
        // are found. A record that FromJson rejects is reported and still appended as
        // default-constructed, so the record count stays right.
        const fs::path file = LogFolder() / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now()));
        const records::JsonLines lines = records::ReadJsonLines(file.string());
        std::vector<records::TraceRecord> records;
        for (const records::Json& json : lines.objects) {
            records::TraceRecord record;
            EXPECT_TRUE(records::FromJson(json, record)) << json.dump();
            records.push_back(record);
        }
        // skipped reports lines the reader could not parse as JSON objects, such as a torn last
        // line.
        if (skipped)
            *skipped = lines.skipped;
        return records;
    }

    // The serial number the chip of a port holds at kSerialAddress (big endian).
    std::uint32_t ChipSerial(std::size_t port) const
    {
        // Inspect runs the lambda on the model behind the given port and returns its value.
        return server->Inspect(port, [](const sim::ProgrammerModel& model) {
            const auto& flash = model.Chip().flash;
            // Big-endian assembly: bytes 00 00 01 02 at 0x3F00..0x3F03 give 0x00000102.
            return std::uint32_t { flash[kSerialAddress] } << 24 | std::uint32_t { flash[kSerialAddress + 1] } << 16
                | std::uint32_t { flash[kSerialAddress + 2] } << 8 | flash[kSerialAddress + 3];
        });
    }

    // The chip holds the image everywhere but at its serial number.
    bool ChipHoldsImage(std::size_t port) const
    {
        const core::Station& st = *job.station;
        return server->Inspect(port, [&](const sim::ProgrammerModel& model) {
            // Every byte is compared except the four at 0x3F00..0x3F03, and the first difference
            // returns false. A chip that was never programmed therefore fails this check, which
            // tests use to prove nothing was written.
            for (std::size_t i = 0; i < std::size_t { st.chip.flashSizeKB } * 1024; ++i)
                if ((i < kSerialAddress || i >= kSerialAddress + 4) && model.Chip().flash[i] != st.images.FlashImage[i])
                    return false;
            return true;
        });
    }

    static sim::ServerSetup Ports(int count)
    {
        sim::ServerSetup setup;
        // The port setups are default-constructed, so each port behaves normally unless a test
        // changes its setup.
        setup.ports.resize(count);
        return setup;
    }

    // Empty until the first SealProject call of a test.
    std::optional<seal::SigningKey> engineer;
    // Shared by all fixture instances in the process; only SetUp increments it.
    static inline int runs = 0;
    std::ostringstream simLog;
    std::unique_ptr<sim::SimServer> server;
    std::thread serverThread;
    fs::path dir;
    // Supplies the station that MakeProject configures and saves and that ChipHoldsImage reads.
    test::StationFixture job;
    std::string stdoutText;
    std::string stderrText;
};

TEST_F(JobProductionTest, ProgramsTenProgrammersEachWithItsOwnSerialNumberAndTracesEveryOne)
{
    Start(Ports(10));
    const fs::path project = MakeProject();
    // On failure both streams are printed, because the program's per-slot lines are on stdout and
    // its failure line is on stderr.
    ASSERT_EQ(RunJob("program " + project.string() + " --serial-numbers" + Home()), 0) << stderrText << stdoutText;

    const std::vector<std::string> ports = server->PortPaths();
    std::set<std::uint32_t> serials;
    for (std::size_t port = 0; port < 10; ++port) {
        SCOPED_TRACE(port);
        // Slot n is named C<n>, and its port is the n-th path the server reports, so C1 pairs with
        // ports[0].
        EXPECT_NE(stdoutText.find("C" + std::to_string(port + 1) + " on " + ports[port] + ": OK: 编程操作成功！"),
            std::string::npos)
            << stdoutText;
        EXPECT_TRUE(ChipHoldsImage(port));
        serials.insert(ChipSerial(port));
    }
    // Ten distinct numbers, the lowest 0x100 and the highest 0x112, which is the start plus nine
    // steps of 2.
    EXPECT_EQ(serials.size(), 10u) << "ten chips, ten numbers";
    EXPECT_EQ(*serials.begin(), 0x100u);
    EXPECT_EQ(*serials.rbegin(), 0x100u + 9 * 2);

    const std::vector<records::TraceRecord> trace = Trace();
    // Exactly one record per programmer. The slot set at the end checks that each of the ten slots
    // appears once.
    ASSERT_EQ(trace.size(), 10u);
    std::set<int> slots;
    for (const records::TraceRecord& r : trace) {
        SCOPED_TRACE(r.slot);
        slots.insert(r.slot);
        ASSERT_GE(r.slot, 1);
        ASSERT_LE(r.slot, 10);
        // Slot n is 1-based and maps back to the port at index n-1.
        EXPECT_EQ(r.port, ports[r.slot - 1]);
        EXPECT_EQ(r.programmer, "VelkorGengX-KFX V1.06");
        EXPECT_EQ(r.chip, "KF8F4156QP");
        EXPECT_EQ(r.project, "job.pmw");
        EXPECT_EQ(r.file, "product.hex");
        // The image as the station holds it, with the first slot's number.
        EXPECT_EQ(r.crc, trace[0].crc);
        EXPECT_EQ(r.acc32, trace[0].acc32);
        EXPECT_EQ(r.operation, "auto");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.end, "answer");
        EXPECT_EQ(r.result, "编程操作成功！");
        EXPECT_FALSE(r.adapter) << "a pty is no USB adapter";
        EXPECT_EQ(r.pass, 1);
        EXPECT_EQ(r.fail, 0);
        ASSERT_TRUE(r.serial);
        // The recorded number is read back from the chip in that slot, not just taken from the
        // ledger.
        EXPECT_EQ(*r.serial, ChipSerial(static_cast<std::size_t>(r.slot - 1))) << "the number the chip holds";
        // The time stamp starts with today's local date followed by "T".
        EXPECT_TRUE(r.time.starts_with(records::LocalDate(std::chrono::system_clock::now()) + "T")) << r.time;
    }
    EXPECT_EQ(slots.size(), 10u);
}

TEST_F(JobProductionTest, ARestartContinuesAfterTheHighestRecordedSerialNumber)
{
    Start(Ports(2));
    const fs::path project = MakeProject();
    // The first run hands out 0x100 and 0x102 to the two chips.
    ASSERT_EQ(RunJob("program " + project.string() + " --serial-numbers" + Home()), 0) << stderrText;
    const std::set<std::uint32_t> first { ChipSerial(0), ChipSerial(1) };
    EXPECT_EQ(first, (std::set<std::uint32_t> { 0x100, 0x102 }));
    // The project still says 0x100: the ledger decides.
    ASSERT_EQ(RunJob("program " + project.string() + " --serial-numbers --verbose" + Home()), 0) << stderrText;
    const std::set<std::uint32_t> second { ChipSerial(0), ChipSerial(1) };
    // The second run continues with the next two steps after 0x102, which are 0x104 and 0x106.
    EXPECT_EQ(second, (std::set<std::uint32_t> { 0x104, 0x106 }));
    // --verbose makes the program report on stderr where the series continues, the last number
    // recorded, and the path of the ledger database in the log folder.
    EXPECT_NE(stderrText.find("Serial numbers of \"KF8F4156QP@0x00003F00\" continue at 0x00000104, after 0x00000102 recorded in "
                  + (LogFolder() / records::kSerialLedgerDatabase).string()),
        std::string::npos)
        << stderrText;
    // Every number is written, with its slot and chip.
    ASSERT_EQ(RunJob("ledger --csv --series KF8F4156QP@0x00003F00" + Home()), 0) << stderrText;
    // The first line of the CSV must be exactly this header.
    EXPECT_EQ(stdoutText.substr(0, stdoutText.find('\n')), "series,number,state,slot,host,port,time,chip,address");
    std::set<std::string> numbers;
    std::istringstream rows(stdoutText.substr(stdoutText.find('\n') + 1));
    for (std::string row; std::getline(rows, row);) {
        // Cutting each row at ",written," leaves "series,number", for example
        // "KF8F4156QP@0x00003F00,0x00000100". A row with another state keeps its whole text and so
        // cannot match the expected set.
        numbers.insert(row.substr(0, row.find(",written,")));
        EXPECT_TRUE(row.ends_with(",KF8F4156QP,0x00003F00")) << row;
    }
    const std::string series = "KF8F4156QP@0x00003F00";
    // All four numbers from both runs appear in the written state.
    EXPECT_EQ(numbers, (std::set<std::string> { series + ",0x00000100", series + ",0x00000102",
                           series + ",0x00000104", series + ",0x00000106" }));
}

// The series is the job's, not its file's: every way of reaching one job
// under another name, and a new firmware revision of the same product
// (same chip, same serial-number address), continues one series, so no
// chip ever gets a number another chip holds.
TEST_F(JobProductionTest, CopiesLinksRenamesAndNewFirmwareContinueOneSeries)
{
    Start(Ports(2));
    const fs::path project = MakeProject();
    // The folder must exist before the third case copies into it.
    fs::create_directories(dir / "elsewhere");
    struct Case
    {
        const char* name;
        std::function<fs::path()> make;
    };
    // The cases run in order and depend on each other: the rename moves the copy made by the
    // second case, so reordering them would break the rename case.
    const Case cases[] = {
        { "the job itself", [&] { return project; } },
        { "a copy in the same folder",
            [&] {
                fs::copy_file(project, dir / "job-copy.pmw");
                return dir / "job-copy.pmw";
            } },
        { "a copy in another folder",
            [&] {
                fs::copy_file(project, dir / "elsewhere" / "job.pmw");
                return dir / "elsewhere" / "job.pmw";
            } },
        { "a symbolic link",
            [&] {
                // The link points to the job itself, so the job is reached under a second name
                // without new bytes.
                fs::create_symlink(project, dir / "job2.pmw");
                return dir / "job2.pmw";
            } },
        { "a rename",
            [&] {
                fs::rename(dir / "job-copy.pmw", dir / "lot-b.pmw");
                return dir / "lot-b.pmw";
            } },
        { "a new firmware revision", [&] { return MakeProject("job-v2.pmw", "product-v2.hex", 12); } },
    };
    std::set<std::uint32_t> handedOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file is made just before its run, so earlier runs see only the names that existed
        // then.
        const fs::path file = c.make();
        ASSERT_EQ(RunJob("program " + file.string() + " --serial-numbers" + Home()), 0) << stderrText;
        for (std::size_t port = 0; port < 2; ++port) {
            EXPECT_TRUE(ChipHoldsImage(port));
            // insert().second is false when the number was already present, which would mean two
            // chips got the same number.
            EXPECT_TRUE(handedOut.insert(ChipSerial(port)).second)
                << "0x" << std::hex << ChipSerial(port) << " handed out twice";
        }
    }
    // Six runs times two ports give 12 numbers. The highest, 0x116 (0x100 + 11 * 2), shows they
    // continue one series without gaps.
    EXPECT_EQ(handedOut.size(), 12u);
    EXPECT_EQ(*handedOut.rbegin(), 0x100u + 11 * 2) << "the numbers follow each other";
}

// A ledger that cannot be written starts no programmer: the reason is on
// stderr and the exit status is 1, and no chip got a number.
TEST_F(JobProductionTest, ALedgerThatCannotBeWrittenStartsNoProgrammer)
{
    Start(Ports(2));
    const fs::path project = MakeProject();
    // A folder sitting where the ledger file belongs makes the ledger impossible to open as a
    // file.
    fs::create_directories(LogFolder() / records::kSerialLedgerDatabase);
    EXPECT_EQ(RunJob("program " + project.string() + " --serial-numbers" + Home()), 1);
    EXPECT_NE(stderrText.find("The serial-number ledger " + (LogFolder() / records::kSerialLedgerDatabase).string()
                  + " cannot be opened: it is no file"),
        std::string::npos)
        << stderrText;
    // No slot reported success on stdout.
    EXPECT_EQ(stdoutText.find("OK"), std::string::npos) << stdoutText;
    // The failure line gives the reason, not a silent programmer.
    EXPECT_NE(stderrText.find("vkgen-job: program failed: no programmer was started: The serial-number ledger "),
        std::string::npos)
        << stderrText;
    // The failure is reported with its cause and not as the general message about programmers not
    // answering.
    EXPECT_EQ(stdoutText.find("no programmer answered"), std::string::npos) << stdoutText;
    // Both chips still differ from the image, so neither was programmed.
    for (std::size_t port = 0; port < 2; ++port)
        EXPECT_FALSE(ChipHoldsImage(port)) << "C" << port + 1 << " was programmed";
}

// A job sealed with "允许联机序列号" gives every chip its own number, asked
// for or not, and a later run continues the series; one sealed without it
// refuses --serial-numbers and programs nothing.
TEST_F(JobProductionTest, ASealedJobWritesSerialNumbersAsSealed)
{
    Start(Ports(3));
    // Both jobs come from seed 11 and so hold the same image. They differ only in file name and in
    // the sealed serial-number flag.
    const fs::path numbered = SealProject(MakeProject(), "numbered.pmw", true);
    const fs::path unnumbered = SealProject(MakeProject("plain.pmw"), "unnumbered.pmw", false);
    // The refusal runs first, on chips nothing has programmed yet.
    struct Case
    {
        const char* name;
        std::string arguments;
        const char* refusal; // empty: every chip gets a number of its own
    };
    // The refusal case must run first: its check that no chip holds the image works only while all
    // three chips are still unprogrammed.
    const Case cases[] = {
        { "sealed without, asked for", unnumbered.string() + " --serial-numbers",
            "was sealed without on-line serial numbers" },
        { "sealed with, not asked for", numbered.string(), "" },
        { "sealed with, asked for", numbered.string() + " --serial-numbers", "" },
    };
    std::set<std::uint32_t> serials;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int exit = RunJob("program " + c.arguments + Home());
        // A non-empty refusal text marks the case that must exit with 1 and leave the chips
        // untouched; continue keeps its chips out of the serial set.
        if (*c.refusal) {
            EXPECT_EQ(exit, 1);
            EXPECT_NE(stderrText.find(c.refusal), std::string::npos) << stderrText;
            for (std::size_t port = 0; port < 3; ++port)
                EXPECT_FALSE(ChipHoldsImage(port)) << "C" << port + 1 << " was programmed";
            continue;
        }
        ASSERT_EQ(exit, 0) << stderrText << stdoutText;
        for (std::size_t port = 0; port < 3; ++port) {
            EXPECT_TRUE(ChipHoldsImage(port));
            serials.insert(ChipSerial(port));
        }
    }
    // The two successful runs of three chips each give six numbers, 0x100 to 0x10A in steps of 2.
    // So the run without --serial-numbers still numbered its chips, and the second run continued
    // after it.
    EXPECT_EQ(serials, (std::set<std::uint32_t> { 0x100, 0x102, 0x104, 0x106, 0x108, 0x10A }))
        << "six chips, six numbers";
}

// A checksum confirms a sealed job only: given for an unsealed one it is a
// mistake (the wrong job file?), so nothing is programmed.
TEST_F(JobProductionTest, AChecksumForAnUnsealedJobStartsNoProgrammer)
{
    Start(Ports(2));
    const fs::path project = MakeProject();
    // The checksum value does not matter: the job is unsealed, so the program must refuse before
    // programming, with exit status 1.
    EXPECT_EQ(RunJob("program " + project.string() + " --checksum 0x1A2B3C4D" + Home()), 1);
    EXPECT_NE(stderrText.find(
                  "vkgen-job: program failed: --checksum confirms a sealed job's checksum, and "
                  + project.string() + " is not sealed"),
        std::string::npos)
        << stderrText;
    // Neither chip holds the image afterwards.
    for (std::size_t port = 0; port < 2; ++port)
        EXPECT_FALSE(ChipHoldsImage(port)) << "C" << port + 1 << " was programmed";
}

// Chips programmed with on-line serial numbers hold each its own number: a
// later verify (another process, nothing remembered) passes them and names
// the number each holds, on stdout and in the trace.
TEST_F(JobProductionTest, VerifyPassesSerialisedChipsAndNamesTheNumberEachHolds)
{
    Start(Ports(2));
    const fs::path project = MakeProject();
    ASSERT_EQ(RunJob("program " + project.string() + " --serial-numbers" + Home()), 0) << stderrText;
    // The number of program records is taken first, so the records added by verify can be picked
    // out by their index.
    const std::size_t programmed = Trace().size();
    EXPECT_EQ(RunJob("verify " + project.string() + " --serial-numbers" + Home()), 0) << stdoutText << stderrText;

    const std::vector<std::string> ports = server->PortPaths();
    for (std::size_t port = 0; port < 2; ++port)
        EXPECT_NE(stdoutText.find(core::Format("C%d on %s: OK: Flash数据校验成功！ (serial number 0x%0.8x)",
                      static_cast<int>(port + 1), ports[port].c_str(), ChipSerial(port))),
            std::string::npos)
            << stdoutText;
    const std::vector<records::TraceRecord> trace = Trace();
    // Verify adds exactly one record per port.
    ASSERT_EQ(trace.size(), programmed + 2);
    for (std::size_t i = programmed; i < trace.size(); ++i) {
        const records::TraceRecord& r = trace[i];
        SCOPED_TRACE(r.slot);
        EXPECT_EQ(r.operation, "verify");
        EXPECT_TRUE(r.ok);
        ASSERT_TRUE(r.serial);
        // Each verify record carries the number read back from the chip in its slot.
        EXPECT_EQ(*r.serial, ChipSerial(static_cast<std::size_t>(r.slot - 1)));
    }
}

TEST_F(JobProductionTest, AFaultyProgrammerFailsAloneAndIsNamed)
{
    struct Case
    {
        const char* name;
        std::function<void(sim::PortSetup&)> fault;
        bool fails;
        std::string line; // what the faulty slot's line says after "C2 on PORT: "
        std::string end;
    };
    // Each case changes only the second port (C2). The first case must still end OK, because that
    // chip is erased and then programmed. The other three must fail, each with its own result text
    // and end value.
    const Case cases[] = {
        { "not blank and protected: erased, then programmed",
            [](sim::PortSetup& p) {
                p.model.chip.notBlank = true;
                p.model.chip.protection = 0x10;
            },
            false, "OK: 编程操作成功！", "answer" },
        { "verify mismatch", [](sim::PortSetup& p) { p.model.chip.weakCell = 0x200; }, true,
            "FAILED (code 0x31): 数据编程校验错误!", "answer" },
        { "time-out", [](sim::PortSetup& p) { p.wire.dropRequest = 4; }, true,
            "FAILED (timeout): 命令执行操作超时！", "timeout" },
        { "hang-up", [](sim::PortSetup& p) { p.wire.hangupAfter = 6; }, true, "FAILED (hangup): Port ", "hangup" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new server and ini file, and Start also runs MakeProject again for the
        // new case.
        sim::ServerSetup setup = Ports(3);
        c.fault(setup.ports[1]);
        Start(setup);
        const fs::path project = MakeProject();
        const std::vector<std::string> ports = server->PortPaths();
        // No serial numbers are asked for, so every chip gets the plain image. The exit status is
        // 1 only when the faulty slot fails.
        EXPECT_EQ(RunJob("program " + project.string() + Home()), c.fails ? 1 : 0) << stdoutText << stderrText;
        EXPECT_NE(stdoutText.find("C2 on " + ports[1] + ": " + c.line), std::string::npos) << stdoutText;
        // C1 and C3 succeed in every case, so a fault stays confined to its own slot.
        for (int slot : { 0, 2 })
            EXPECT_NE(stdoutText.find("C" + std::to_string(slot + 1) + " on " + ports[slot] + ": OK"),
                std::string::npos)
                << stdoutText;
        if (c.fails) {
            // The summary on stderr counts the successes and names the failed slot with its port.
            EXPECT_NE(stderrText.find("program failed: 2 of 3 programmers succeeded; failed: C2 on " + ports[1]),
                std::string::npos)
                << stderrText;
        }
        const std::vector<records::TraceRecord> trace = Trace();
        // Three records, because the log folder is removed at the end of each case.
        EXPECT_EQ(trace.size(), 3u);
        for (const records::TraceRecord& r : trace)
            if (r.slot == 2) {
                // Without serial numbers the traced CRC equals FlashCrc, which
                // ReportFlashChecksums computed from the project's image.
                EXPECT_EQ(r.crc, job.station->images.FlashCrc) << "no serial numbers: the project's image";
                EXPECT_EQ(r.ok, !c.fails);
                EXPECT_EQ(r.end, c.end);
                EXPECT_EQ(r.fail, c.fails ? 1 : 0);
            }
        // Stopping the server here lets the next case start a new one in the same fixture, and
        // clearing the log folder gives the next case an empty trace.
        StopServer();
        fs::remove_all(LogFolder());
    }
}

TEST_F(JobProductionTest, VerifyAndReadWorkOnWhatProgramLeft)
{
    Start(Ports(2));
    const fs::path project = MakeProject();
    // Without serial numbers, every chip byte, serial area included, ends up equal to the image.
    ASSERT_EQ(RunJob("program " + project.string() + Home()), 0) << stderrText;
    EXPECT_EQ(RunJob("verify " + project.string() + Home()), 0) << stderrText;
    EXPECT_NE(stdoutText.find("C2 on "), std::string::npos);
    const fs::path out = dir / "read.bin";
    // Read writes the chip's flash to the given file.
    ASSERT_EQ(RunJob("read " + project.string() + " -o " + out.string() + Home()), 0) << stderrText;
    std::ifstream file(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const core::Station& st = *job.station;
    // The file holds exactly 16384 bytes and matches the image byte for byte, serial address
    // included.
    ASSERT_EQ(bytes.size(), std::size_t { st.chip.flashSizeKB } * 1024);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), st.images.FlashImage.begin(),
        [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    std::vector<std::string> operations;
    for (const records::TraceRecord& r : Trace())
        operations.push_back(r.operation);
    // The verify run left one record per port, and the test expects a single flash-read record
    // from the read run.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "verify"), 2);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "flash-read"), 1);

    // Switched off in RirOzoV.cfg, the trace stays as it was.
    std::ofstream(dir / "RirOzoV.cfg") << "[ConfigLog]\r\nEnLog\r\nSystem\r\nDnTrace\r\n[EndCfg]\r\n";
    EXPECT_EQ(RunJob("verify " + project.string() + Home()), 0) << stderrText;
    // The verify above still succeeds, but the trace keeps the count it had before the cfg file
    // was written.
    EXPECT_EQ(Trace().size(), operations.size());

    // These three runs are rejected with exit status 2: an output file with the .xyz extension,
    // --slots 11, and program without a job file.
    EXPECT_EQ(RunJob("read " + project.string() + " -o " + (dir / "read.xyz").string() + Home()), 2);
    EXPECT_EQ(RunJob("program " + project.string() + " --slots 11" + Home()), 2);
    EXPECT_EQ(RunJob("program" + Home()), 2);
}

// Project and object-file names are the operator's bytes and need not be
// UTF-8: the JSON writers replace what is not, so every programmer still
// gets its result line and trace record, and a download its result file.
TEST_F(JobProductionTest, NamesThatAreNotUtf8StillGiveEveryResult)
{
    Start(Ports(2));
    // The names contain bytes that are not valid UTF-8.
    const fs::path project = MakeProject("job\xB1\xE0.pmw", "product\xFE.hex");
    ASSERT_EQ(RunJob("program '" + project.string() + "' --json" + Home()), 0)
        << stderrText << stdoutText;
    std::istringstream lines(stdoutText);
    std::set<int> slots;
    for (std::string line; std::getline(lines, line);) {
        // The line is parsed without throwing, so a line that is not JSON fails the is_object
        // check instead of aborting the test.
        const records::Json json = records::Json::parse(line, nullptr, false);
        ASSERT_TRUE(json.is_object()) << line;
        // A missing slot field gives 0, which would then show up in the set and fail the
        // comparison.
        slots.insert(json.value("slot", 0));
        EXPECT_TRUE(json.value("ok", false)) << line;
        // Each invalid byte becomes one U+FFFD: two in the project name, one in the object-file
        // name.
        EXPECT_EQ(json.value("project", ""), "job\uFFFD\uFFFD.pmw");
        EXPECT_EQ(json.value("file", ""), "product\uFFFD.hex");
    }
    EXPECT_EQ(slots, (std::set<int> { 1, 2 }));
    EXPECT_EQ(Trace().size(), 2u);

    const test::ProgramRun download
        = test::RunJobTool(dir, "download '" + project.string() + "' --off --home " + dir.string());
    ASSERT_EQ(download.exitCode, 0) << download.err << download.out;
    // The download writes its result file into the home folder, with a CRLF line ending.
    EXPECT_EQ(test::ReadFileText((dir / "ResDW.Txt").string()), "Download Success\r\n");
    // The download adds two more trace records, one per port, giving four in total.
    EXPECT_EQ(Trace().size(), 4u);
}

TEST_F(JobProductionTest, StatsSummarisesTheDayAndSkipsATornLastLine)
{
    records::TraceRecord r;
    r.slot = 1;
    r.ok = true;
    r.code = 0;
    r.end = "answer";
    std::string lines;
    for (int i = 0; i < 3; ++i) {
        // Three successes on slot 1 take 100, 200 and 300 ms, so their mean is 200.
        r.ms = 100 * (i + 1);
        lines += records::ToJson(r).dump() + "\n";
    }
    // r.ok stays false from here on, for the failed record and for the cancelled records below.
    r.slot = 2;
    r.ok = false;
    r.code = 0x31;
    r.ms = 50;
    lines += records::ToJson(r).dump() + "\n";
    // Cancelled parts: a row of their own, out of the yield.
    for (const int slot : { 1, 3 }) {
        r.slot = slot;
        // The cancelled records carry no code, so they are grouped under "cancelled" and not under
        // a code.
        r.code.reset();
        r.end = "cancelled";
        r.ms = 10;
        lines += records::ToJson(r).dump() + "\n";
    }
    // Forty characters of a record with no newline make the last line unreadable.
    const std::string torn = records::ToJson(r).dump().substr(0, 40); // the power failed here
    // The trace file of a fixed past day is written by hand, so no record from a real run can mix
    // in.
    const fs::path file = LogFolder() / "trace-2024-05-01.jsonl";
    fs::create_directories(LogFolder());
    std::ofstream(file, std::ios::binary) << lines << torn;

    int skipped = 0;
    const records::JsonLines read = records::ReadJsonLines(file.string());
    skipped = read.skipped;
    // Six whole lines are read as objects, and the torn one is counted as skipped, not as an
    // error.
    EXPECT_EQ(read.objects.size(), 6u);
    EXPECT_EQ(skipped, 1);

    ASSERT_EQ(RunJob("stats 2024-05-01 --csv" + Home()), 0) << stderrText;
    // Slot 1 has four records: three OK, giving 75.0 percent with mean 200, and one cancelled,
    // giving 25.0 percent. Slot 2 has one 0x31 failure at 100.0 percent with mean 50. Slot 3 has
    // only its cancelled record.
    EXPECT_EQ(stdoutText,
        "slot,result,count,percent,mean_ms\n1,ok,3,75.0,200\n1,cancelled,1,25.0,10\n"
        "2,0x31,1,100.0,50\n3,cancelled,1,100.0,10\n");
    EXPECT_NE(stderrText.find("skipped 1 unreadable line"), std::string::npos) << stderrText;
    ASSERT_EQ(RunJob("stats 2024-05-01" + Home()), 0);
    // Yield leaves out cancelled parts. C1 has 3 of 3, giving 100.0; C2 has 0 of 1, giving 0.0; C3
    // has no counted part and shows "-".
    EXPECT_NE(stdoutText.find("C1    yield            3    100.0"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("C2    yield            1      0.0"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("C3    yield            0        -"), std::string::npos)
        << stdoutText;
    // A day with no trace file is a failure with exit status 1.
    EXPECT_EQ(RunJob("stats 2024-05-02" + Home()), 1);

    // A folder or a file that cannot be read is a failure, never an empty day.
    ASSERT_EQ(RunJob("stats --file " + LogFolder().string()), 1);
    EXPECT_EQ(stdoutText, "");
    EXPECT_NE(stderrText.find("is a folder"), std::string::npos) << stderrText;
}

// --from and --to read the days of the local trace when no ledger server
// is asked for; a day without a file is no error, a range without any
// record is.
TEST_F(JobProductionTest, StatsReadsARangeOfDaysFromTheLocalTrace)
{
    fs::create_directories(LogFolder());
    // Each call appends one record with the given slot to that day's trace file. ok is true only
    // without a failure, and code is the failure or 0.
    auto write = [&](const std::string& date, int slot, std::optional<int> failure) {
        records::TraceRecord r;
        r.time = date + "T12:00:00.000+00:00";
        r.slot = slot;
        r.ok = !failure;
        r.code = failure.value_or(0);
        r.end = "answer";
        r.ms = 100;
        std::ofstream(LogFolder() / records::TraceFileName(date), std::ios::app)
            << records::ToJson(r).dump() << '\n';
    };
    // The first day has two OK records for slot 1, the second day one 0x31 failure for slot 1, and
    // the fourth day one OK record for slot 2. The third day has no file.
    write("2024-05-01", 1, std::nullopt);
    write("2024-05-01", 1, std::nullopt);
    write("2024-05-02", 1, 0x31);
    write("2024-05-04", 2, std::nullopt);

    // The first two days give slot 1 three records: two OK, which is 66.7 percent, and one
    // failure, which is 33.3 percent.
    ASSERT_EQ(RunJob("stats --from 2024-05-01 --to 2024-05-02 --csv" + Home()), 0) << stderrText;
    EXPECT_EQ(
        stdoutText, "slot,result,count,percent,mean_ms\n1,ok,2,66.7,100\n1,0x31,1,33.3,100\n");
    // The missing third day is passed over without error, and both other days are counted.
    ASSERT_EQ(RunJob("stats --from 2024-05-02 --to 2024-05-04 --csv" + Home()), 0) << stderrText;
    EXPECT_EQ(
        stdoutText, "slot,result,count,percent,mean_ms\n1,0x31,1,100.0,100\n2,ok,1,100.0,100\n");
    // A range whose only day has no file holds no record at all, so the run fails with exit status
    // 1 and names the range.
    EXPECT_EQ(RunJob("stats --from 2024-05-03 --to 2024-05-03" + Home()), 1);
    EXPECT_NE(stderrText.find("no trace records from 2024-05-03 to 2024-05-03"), std::string::npos)
        << stderrText;

    struct Case
    {
        const char* arguments;
        const char* message;
    };
    // Each of these argument mistakes must end with exit status 2 and a message containing the
    // given text. They cover --to without --from, a date together with --from, an impossible
    // month, a reversed range, a path in place of a day, and --pdf combined with --ledger.
    const Case wrong[] = {
        { "stats --to 2024-05-02", "--to needs --from" },
        { "stats 2024-05-01 --from 2024-05-01", "not a DATE or a --file" },
        { "stats --from 2024-13-01", "YYYY-MM-DD" },
        { "stats --from 2024-05-02 --to 2024-05-01", "is before --from" },
        { "stats ../../etc/passwd", "DATE takes a day as YYYY-MM-DD" },
        { "stats --pdf r.pdf --ledger postgresql://vk@127.0.0.1:1/db",
            "--pdf reads the local trace" },
    };
    for (const Case& c : wrong) {
        EXPECT_EQ(RunJob(std::string(c.arguments) + Home()), 2) << c.arguments;
        EXPECT_NE(stderrText.find(c.message), std::string::npos)
            << c.arguments << ": " << stderrText;
    }
}

TEST(TraceWriter, AppendsWholeLinesAndTheSwitchTurnsTheTraceOff)
{
    const fs::path folder = fs::temp_directory_path() / ("vk-trace-" + std::to_string(::getpid()));
    // The folder is removed first, so the first append has to create it.
    fs::remove_all(folder);
    ASSERT_TRUE(records::AppendLineDurably(folder.string(), "t.jsonl", "{\"a\":1}").ok);
    ASSERT_TRUE(records::AppendLineDurably(folder.string(), "t.jsonl", "{\"a\":2}").ok);
    std::ifstream in(folder / "t.jsonl");
    std::stringstream text;
    text << in.rdbuf();
    // Each call appends its text plus a newline, in order.
    EXPECT_EQ(text.str(), "{\"a\":1}\n{\"a\":2}\n");
    // When the folder argument names an existing file, the append fails and the error names the
    // file it was asked to write.
    const data::FileResult refused = records::AppendLineDurably((folder / "t.jsonl").string(), "x.jsonl", "{}");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("x.jsonl"), std::string::npos) << refused.error;

    // "DnTrace" in RirOzoV.cfg switches it off; without it the file is
    // written as before.
    std::ofstream(folder / "RirOzoV.cfg") << "[ConfigLog]\r\nEnLog\r\nSystem\r\nDnTrace\r\n[EndCfg]\r\n";
    // The cfg file with DnTrace turns traceOn off.
    data::LogSettings settings = data::ReadLogConfig(folder.string());
    EXPECT_FALSE(settings.traceOn);
    // Writing the settings back gives five lines ending with "[EndCfg]"; with traceOn set again,
    // the DnTrace line is dropped and four lines remain.
    EXPECT_EQ(data::LogConfigLines(settings).back(), "[EndCfg]");
    EXPECT_EQ(data::LogConfigLines(settings).size(), 5u);
    settings.traceOn = true;
    EXPECT_EQ(data::LogConfigLines(settings), (std::vector<std::string> { "[ConfigLog]", "EnLog", "System", "[EndCfg]" }));
    fs::remove_all(folder);
}

// The numbers of a round are reserved before any chip starts and are never
// handed out again, whatever became of their chips: a round of three with
// one success continues after the third. A ledger that cannot be opened
// starts no round.
TEST(SerialLedger, NumbersReservedInARoundAreNotHandedOutAgain)
{
    test::StationFixture fixture;
    core::Station& st = *fixture.station;
    core::EventLoop loop;
    const fs::path folder = fs::temp_directory_path() / ("vk-round-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::string logFolder = folder.string();
    // The ledger is given logFolder as a variable. The test changes that variable later and
    // expects the next Begin to see the new folder.
    app::LedgerChoice ledger(st, logFolder, loop);
    app::PendingReservation pending(st);
    app::SerialRound round(st, ledger, pending);
    // The round starts at 0x100 with step 1.
    st.controls.SNEdit1 = "0x00000100";
    st.controls.GainEdit = "0x01";

    // Begin prepares a round for three programmers but leaves the edit field unchanged.
    ASSERT_TRUE(round.Begin(3));
    EXPECT_EQ(st.controls.SNEdit1, "0x00000100") << "nothing handed out yet";
    // The local ledger answers before Reserve returns.
    std::optional<bool> reserved;
    round.Reserve({ { 0, "p0" }, { 1, "p1" }, { 2, "p2" } }, [&](bool ok) { reserved = ok; });
    // With the local ledger, the callback has already run with true by the time Reserve returns.
    ASSERT_EQ(reserved, true);
    // Assign gives slot k the start plus k steps: 0x100, 0x101 and 0x102.
    EXPECT_EQ(round.Assign(0), 0x100u);
    EXPECT_EQ(round.Assign(1), 0x101u);
    EXPECT_EQ(round.Assign(2), 0x102u);
    // One programmer succeeded and advanced the number by one step.
    st.controls.SNEdit1 = "0x00000101";
    // Begin moves past everything the earlier round reserved: the field said 0x101, but 0x102 was
    // reserved, so the next round starts at 0x103.
    ASSERT_TRUE(round.Begin(1));
    EXPECT_EQ(st.controls.SNEdit1, "0x00000103");
    fs::remove_all(folder);

    // A path below a device file can never be a folder, so the ledger cannot be opened there.
    logFolder = "/dev/null/no-folder";
    fixture.ui.messages.clear();
    // Begin fails and posts exactly one message, which starts with the ledger path under the
    // unusable folder.
    EXPECT_FALSE(round.Begin(1));
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_TRUE(fixture.ui.messages[0].text.starts_with("The serial-number ledger /dev/null/no-folder/"))
        << fixture.ui.messages[0].text;
}

} // namespace
} // namespace vk
