// "vkgen-job download": the real program against simulated programmers on
// pseudo-terminals, with a project made by the station's own save.
#include "app/ApplySettings.h"
#include "app/ProjectCommands.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "core/ByteOrder.h"
#include "core/Format.h"
#include "data/ChecksumReports.h"
#include "data/FileResult.h"
#include "data/ProjectFile.h"
#include "seal/JobSeal.h"
#include "seal/SealKeys.h"
#include "sim/FirmwareFile.h"
#include "sim/FirmwareImage.h"
#include "sim/SimServer.h"
#include "support/StationFixture.h"

#include "support/JobRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;


class JobDownloadTest : public testing::Test
{
protected:
    void Start(sim::ServerSetup setup)
    {
        // The simulated programmers log into simLog, which the first test prints when its download
        // fails.
        server = std::make_unique<sim::SimServer>(std::move(setup), simLog);
        std::string error;
        ASSERT_TRUE(server->Open(error)) << error;
        // The server runs on its own thread until TearDown stops it and joins the thread.
        serverThread = std::thread([this] { server->Run(); });
        dir = fs::temp_directory_path()
            / ("vk-jobdl-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        fs::create_directories(dir);
        // Ports are listed as DEV1, DEV2 and so on in port order, so port index i is programmer
        // C(i+1) in the tool's messages.
        std::ofstream ini(dir / "ConfigVkg.ini");
        ini << "[Connection]\r\n";
        const std::vector<std::string> paths = server->PortPaths();
        for (std::size_t i = 0; i < paths.size(); ++i)
            ini << "DEV" << i + 1 << "=" << paths[i] << "\r\n";
    }

    void TearDown() override
    {
        // heldPort is set back to -1 so a second TearDown does not close it again. The case loops
        // call TearDown and then reset server, so gtest's own later call skips Stop and join.
        if (heldPort >= 0)
            ::close(heldPort);
        heldPort = -1;
        if (server) {
            server->Stop();
            serverThread.join();
        }
        fs::remove_all(dir);
    }

    // Saves a project of the chip with random flash and EEP bytes and
    // serial numbers on; returns its path.
    fs::path MakeProject(const std::string& model)
    {
        core::Station& st = *job.station;
        EXPECT_TRUE(chips::SelectChipByName(st, model));
        chips::SetMCUNameEditText(st, st.chip.modelName);
        // The fixed seed gives every project of the same chip the same flash and EEP bytes.
        std::mt19937 random(11);
        // Flash is flashSizeKB × 1024 bytes; EEP is eepSize bytes, so the loop does nothing for a
        // chip without EEP.
        for (std::size_t i = 0; i < std::size_t { st.chip.flashSizeKB } * 1024; ++i)
            st.images.FlashImage[i] = static_cast<std::uint8_t>(random());
        for (std::size_t i = 0; i < st.chip.eepSize; ++i)
            st.images.EepImage[i] = static_cast<std::uint8_t>(random());
        st.images.LoadedFileName = "product.hex";
        st.shared.imageLoaded = true;
        data::ReportFlashChecksums(st);
        st.controls.CheckBoxSN = true;
        st.controls.SNEdit1 = "0x00000100";
        // The four-programmer test expects programmer i's first serial at 0x100 + 2 × i and a
        // stored step of 8 = 2 × 4, so 0x02 here acts as the serial-number step.
        st.controls.GainEdit = "0x02";
        // EEP is included only when the chip has EEP memory.
        st.controls.ChkBoxEEP = st.chip.eepSize > 0;
        EXPECT_TRUE(app::ApplySettings(st));
        const fs::path path = dir / "job.pmw";
        EXPECT_TRUE(app::SaveProject(st, path.string(), st.chip.modelCode));
        return path;
    }

    // Runs "vkgen-job download" with the program directory and returns its exit code;
    // stdout and stderr are kept.
    int RunJob(const std::string& arguments)
    {
        // --home points the tool at the test folder, which holds ConfigVkg.ini, the firmware file,
        // the result file and the trace logs.
        const test::ProgramRun run = test::RunJobTool(dir, "download " + arguments + " --home " + dir.string());
        stdoutText = run.out;
        stderrText = run.err;
        return run.exitCode;
    }

    static sim::ServerSetup Ports(int count)
    {
        sim::ServerSetup setup;
        setup.ports.resize(count);
        return setup;
    }

    // The programmer firmware file of the program directory.
    void WriteFirmware(const std::string& version, std::size_t size) const
    {
        // Builds a firmware image of the given version and size and writes it as VKGenKFX.FWR in
        // the program folder.
        const sim::Bytes file
            = sim::WriteFirmwareFile(version, sim::MakeFirmwareImage(version, size, 3), 3);
        std::ofstream(dir / "VKGenKFX.FWR", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                static_cast<std::streamsize>(file.size()));
    }

    static inline int runs = 0;
    int heldPort = -1; // a listed port held as another program would
    std::ostringstream simLog;
    std::unique_ptr<sim::SimServer> server;
    std::thread serverThread;
    fs::path dir;
    test::StationFixture job;
    std::string stdoutText;
    std::string stderrText;
};

TEST_F(JobDownloadTest, OffDownloadsIntoFourProgrammersAndWritesTheResultFile)
{
    Start(Ports(4));
    const fs::path project = MakeProject("KF32A156MQW");
    const core::Station& st = *job.station;
    // This chip must have EEP, so the EEP download is exercised as well.
    ASSERT_GT(st.chip.eepSize, 0);
    ASSERT_EQ(RunJob(project.string() + " --off"), 0) << stderrText << simLog.str();
    std::ifstream result(dir / "ResDW.Txt", std::ios::binary);
    std::stringstream text;
    text << result.rdbuf();
    EXPECT_EQ(text.str(), "Download Success\r\n");
    EXPECT_NE(stdoutText.find("Project File Open Success!"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find(" C4 : 数据下载成功！"), std::string::npos) << stdoutText;

    const std::size_t flash = std::size_t { st.chip.flashSizeKB } * 1024;
    // Every programmer must hold the same flash and EEP image; only the first serial number and
    // the step in the configuration differ.
    for (std::size_t port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        server->Inspect(port, [&](const sim::ProgrammerModel& model) {
            const sim::JobMemory& memory = model.Job();
            EXPECT_TRUE(memory.hasConfig);
            EXPECT_TRUE(std::equal(st.images.FlashImage.begin(),
                st.images.FlashImage.begin() + static_cast<long>(flash), memory.flash.begin()));
            EXPECT_TRUE(std::equal(st.images.EepImage.begin(),
                st.images.EepImage.begin() + st.chip.eepSize, memory.eep.begin()));
            // C1 starts at 0x100, C2 at 0x102, C3 at 0x104 and C4 at 0x106; stepping 8, the four
            // never issue the same number.
            EXPECT_EQ(core::GetU32(memory.config.data() + 96), 0x100u + 2 * port)
                << "each programmer's first serial number";
            EXPECT_EQ(core::GetU16(memory.config.data() + 90), 8) << "step times four programmers";
            EXPECT_FALSE(model.StandaloneActive()) << "--off starts nothing";
            return 0;
        });
    }

    // --home stands for VKGEN_HOME: the trace goes to its log folder, not to
    // the user's.
    std::string trace;
    // Trace files are read only if the log folder exists; without it trace stays empty and the
    // checks below fail.
    if (fs::is_directory(dir / "VurAZExLogS"))
        for (const fs::directory_entry& file : fs::directory_iterator(dir / "VurAZExLogS"))
            if (file.path().filename().string().starts_with("trace-"))
                trace += (std::stringstream() << std::ifstream(file.path()).rdbuf()).str();
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_NE(trace.find("\"slot\":" + std::to_string(slot) + ",\"port\""), std::string::npos) << trace;
    // One trace line for each slot and nothing more: four lines for four programmers.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 4) << trace;
}

TEST_F(JobDownloadTest, WithoutOffEveryProgrammerStartsAndNoResultFileIsWritten)
{
    Start(Ports(2));
    const fs::path project = MakeProject("KF8F4156QP");
    ASSERT_EQ(RunJob(project.string()), 0) << stderrText;
    EXPECT_FALSE(fs::exists(dir / "ResDW.Txt"));
    // Without --off, every programmer must be left running in standalone mode.
    for (std::size_t port = 0; port < 2; ++port)
        EXPECT_TRUE(server->Inspect(port, [](const sim::ProgrammerModel& model) {
            return model.StandaloneActive();
        })) << port;
}

TEST_F(JobDownloadTest, FailuresEndWithOneLineAndANonZeroExit)
{
    using Paths = std::vector<std::string>;
    struct Case
    {
        const char* name;
        std::function<void(sim::ServerSetup&)> fault;
        std::string project; // empty: a valid one
        // Runs once the programmers are up, before vkgen-job starts.
        std::function<void(const Paths&)> prepare;
        // Builds the expected stderr text from the port paths and folder, which change from run to
        // run.
        std::function<std::string(const Paths&, const std::string& home)> reason;
        bool downloads; // some programmer receives the job
    };
    const auto none = [](const Paths&) {};
    const Case cases[] = {
        { "one programmer answers a failure",
            [](sim::ServerSetup& s) {
                // Port index 2 is the third DEV entry, so the message names C3 on p[2].
                s.ports[2].model.overrides.push_back({ 0x55, 4, 0x45 });
            },
            "", none,
            [](const Paths& p, auto&) {
                return "download failed: 3 of 4 programmers succeeded; failed: C3 on " + p[2];
            },
            true },
        { "one programmer hangs up, another answers a failure",
            [](sim::ServerSetup& s) {
                s.ports[1].wire.hangupAfter = 3; // after the first flash block
                s.ports[3].model.overrides.push_back({ 0x55, 4, 0x45 });
            },
            "", none,
            [](const Paths& p, auto&) {
                return "download failed: 2 of 4 programmers succeeded; failed: C2 on " + p[1]
                    + ", C4 on " + p[3];
            },
            true },
        { "no programmer answers",
            [](sim::ServerSetup& s) {
                // With a foreign identity on every port the search finds no programmer, so nothing
                // can be downloaded.
                for (auto& port : s.ports)
                    port.model.identity = "OtherMaker ProgX V3.00";
            },
            "", none, [](const Paths&, auto&) { return "download failed: no programmer found"; },
            false },
        { "a listed port does not exist", [](sim::ServerSetup&) {}, "",
            [this](const Paths& p) {
                // Rewrites the ini so that a nonexistent DEV2 sits between two real ports; the
                // expected message shows the search stops at C2 and DEV3 is never probed.
                std::ofstream(dir / "ConfigVkg.ini")
                    << "[Connection]\r\nDEV1=" << p[0]
                    << "\r\nDEV2=/dev/vk-no-such-port\r\nDEV3=" << p[1] << "\r\n";
            },
            [](const Paths&, auto&) {
                return "download failed: cannot open C2 on /dev/vk-no-such-port (No such file or "
                       "directory): the search stopped there and no programmer was probed";
            },
            false },
        { "another program holds a listed port", [](sim::ServerSetup&) {}, "",
            [this](const Paths& p) {
                // Takes an exclusive non-blocking flock on C3's port, as another program would,
                // and keeps the descriptor in heldPort until TearDown closes it.
                heldPort = ::open(p[2].c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_EQ(::flock(heldPort, LOCK_EX | LOCK_NB), 0);
            },
            [](const Paths& p, auto&) {
                return "download failed: cannot open C3 on " + p[2]
                    + " (in use by another program): the search stopped there and no programmer "
                      "was probed";
            },
            false },
        { "a firmware upgrade fails",
            [](sim::ServerSetup& s) {
                // A newer firmware file makes the tool upgrade the programmers first, and the
                // override makes C2's upgrade fail, so the run ends before any download.
                s.ports[1].model.overrides.push_back({ 0xB7, std::nullopt, 0x45 });
            },
            "", [this](const Paths&) { WriteFirmware("V1.07", 8192); },
            [](const Paths& p, auto&) {
                return "download failed: firmware upgrade failed: C2 on " + p[1];
            },
            false },
        // As root a read-only folder would not keep the file: a directory
        // with something in it cannot be deleted by anyone.
        { "the old result file cannot be deleted", [](sim::ServerSetup&) {}, "",
            [this](const Paths&) { fs::create_directories(dir / "ResDW.Txt" / "kept"); },
            [](const Paths&, const std::string& home) {
                // home is the --home folder, so the message quotes the full path of the entry that
                // cannot be deleted.
                return "download failed: Cannot delete \"" + home
                    + "/ResDW.Txt\" left by an earlier run: Directory not empty. Batch download "
                      "not started; delete it, then start again.";
            },
            false },
        { "a corrupted project", [](sim::ServerSetup&) {}, "corrupt", none,
            [](const Paths&, auto&) {
                return "download failed: Project File Data Has Been Corrupted! (code 16)";
            },
            false },
        { "no project file", [](sim::ServerSetup&) {}, "missing", none,
            [](const Paths&, auto&) { return "not found"; }, false },
    };
    // Each case gets a fresh four-port server, project and folder; the TearDown and reset at the
    // end of the loop leave nothing for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ServerSetup setup = Ports(4);
        c.fault(setup);
        Start(setup);
        fs::path project = MakeProject("KF8F4156QP");
        // Overwrites the byte at offset 4000 of the saved project, which the tool must report as
        // corrupted with code 16.
        if (c.project == "corrupt") {
            std::fstream file(project, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(4000);
            file.put('\x5A');
        } else if (c.project == "missing") {
            // This path is never created, so the tool cannot find the project.
            project = dir / "none.pmw";
        }
        const std::vector<std::string> ports = server->PortPaths();
        c.prepare(ports);
        // Every failure must exit 1, whatever its cause.
        EXPECT_EQ(RunJob(project.string() + " --off --wait 3"), 1) << stdoutText;
        EXPECT_NE(stderrText.find(c.reason(ports, dir.string())), std::string::npos)
            << stderrText << "\nexpected: " << c.reason(ports, dir.string());
        // is_regular_file rather than exists, because one case leaves a directory named ResDW.Txt
        // on purpose.
        EXPECT_FALSE(fs::is_regular_file(dir / "ResDW.Txt"));
        bool downloaded = false;
        for (std::size_t port = 0; port < ports.size(); ++port)
            downloaded = server->Inspect(port, [](const sim::ProgrammerModel& model) {
                return model.Job().hasConfig;
            }) || downloaded;
        EXPECT_EQ(downloaded, c.downloads);
        TearDown();
        server.reset();
    }
}

// A sealed job that asks for its checksum reaches the programmers only with
// the work order's checksum on the command line; refused, no programmer
// receives anything of the job.
TEST_F(JobDownloadTest, ASealedJobThatAsksForItsChecksumIsDownloadedOnlyWithIt)
{
    // One signing key serves all cases; each sealed case writes it into that case's fresh folder.
    const std::optional<seal::SigningKey> engineer = seal::GenerateSigningKey("engineer");
    ASSERT_TRUE(engineer);
    struct Case
    {
        const char* name;
        bool sealed;
        bool askChecksum;
        std::string checksum; // --checksum, "right" for the job's own, empty for none
        const char* refusal; // empty: both programmers hold the job
    };
    const Case cases[] = {
        { "asks, none given", true, true, "",
            "the sealed job sealed.pmw needs its checksum before the first part: give --checksum "
            "HEX from the work order; nothing was downloaded." },
        { "asks, another checksum", true, true, "0x00000001",
            "--checksum 0x00000001 is not the checksum of the sealed job sealed.pmw" },
        { "asks, the work order's", true, true, "right", "" },
        { "does not ask", true, false, "", "" },
        { "not sealed, a checksum given", false, false, "0x00000001",
            "--checksum confirms a sealed job's checksum, and " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(Ports(2));
        fs::path project = MakeProject("KF8F4156QP");
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(data::ReadWholeFile(project.string(), bytes));
        data::ProjectContents contents;
        // The decoded contents supply the job's image checksum for the "right" case.
        ASSERT_EQ(data::DecodeProject(bytes, contents), data::kProjectOk);
        if (c.sealed) {
            // The public key is copied into trusted-keys in the test folder, so the tool can find
            // it when it checks the seal.
            ASSERT_EQ(seal::WriteKeyPair((dir / "engineer").string(), *engineer), "");
            fs::create_directories(dir / "trusted-keys");
            fs::copy_file(dir / "engineer.pub", dir / "trusted-keys" / "engineer.pub");
            std::vector<std::uint8_t> sealed;
            // askChecksum decides whether the sealed job demands --checksum before anything is
            // downloaded.
            ASSERT_EQ(seal::SealJob(bytes, *engineer,
                          { "line 3 engineer", c.askChecksum, "2026-12-13T09:15:00+01:00", false, {} },
                          sealed),
                "");
            project = dir / "sealed.pmw";
            ASSERT_EQ(data::WriteFileReplacing(project.string(), sealed), "");
        }
        // "right" becomes the job's own checksum as eight upper-case hex digits; any other value
        // is passed on as given.
        const std::string checksum = c.checksum == "right"
            ? core::Format("%08X", seal::ImageChecksum(contents))
            : c.checksum;
        const int exit
            = RunJob(project.string() + " --off" + (checksum.empty() ? "" : " --checksum " + checksum));
        bool anyDownload = false;
        bool allDownloaded = true;
        for (std::size_t port = 0; port < 2; ++port) {
            const bool holds = server->Inspect(
                port, [](const sim::ProgrammerModel& model) { return model.Job().hasConfig; });
            anyDownload = anyDownload || holds;
            allDownloaded = allDownloaded && holds;
        }
        // A refusal must leave both programmers without the job and write no result file; an
        // acceptance must reach both programmers.
        if (*c.refusal) {
            EXPECT_EQ(exit, 1);
            EXPECT_NE(stderrText.find(c.refusal), std::string::npos) << stderrText;
            EXPECT_FALSE(anyDownload) << "a programmer received the job";
            EXPECT_FALSE(fs::exists(dir / "ResDW.Txt"));
        } else {
            EXPECT_EQ(exit, 0) << stderrText;
            EXPECT_TRUE(allDownloaded);
        }
        TearDown();
        server.reset();
    }
}

TEST_F(JobDownloadTest, ProgrammersWithOlderFirmwareAreUpgradedSearchedAgainAndThenDownloaded)
{
    sim::ServerSetup setup = Ports(2); // both run V1.06
    setup.pace = true; // an upgrade then spans several ticks of the search timer
    Start(setup);
    // A V1.07 file, newer than the V1.06 the programmers run, makes the tool upgrade them before
    // it searches again.
    WriteFirmware("V1.07", 16384);
    const fs::path project = MakeProject("KF8F4156QP");
    ASSERT_EQ(RunJob(project.string() + " --off"), 0) << stderrText << stdoutText;
    EXPECT_TRUE(fs::is_regular_file(dir / "ResDW.Txt"));
    const core::Station& st = *job.station;
    const std::size_t flash = std::size_t { st.chip.flashSizeKB } * 1024;
    for (std::size_t port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        server->Inspect(port, [&](const sim::ProgrammerModel& model) {
            // After the upgrade each programmer reports the new version and holds the whole flash
            // image.
            EXPECT_EQ(model.Identity(), "VelkorGengX-KFX V1.07");
            EXPECT_TRUE(model.Job().hasConfig);
            EXPECT_TRUE(std::equal(st.images.FlashImage.begin(),
                st.images.FlashImage.begin() + static_cast<long>(flash),
                model.Job().flash.begin()));
            return 0;
        });
    }
}

TEST_F(JobDownloadTest, AResultFileThatCannotBeWrittenFailsTheRun)
{
    sim::ServerSetup setup = Ports(2);
    setup.pace = true; // the downloads take a while after the start-up
    Start(setup);
    const fs::path project = MakeProject("KF8F4156QP");
    // A stale result file, which the start-up has to delete before downloading.
    std::ofstream(dir / "ResDW.Txt") << "old";
    int exitCode = -1;
    // The run goes on its own thread so the test can swap the result file for a directory while
    // the downloads are under way.
    std::thread run([&] { exitCode = RunJob(project.string() + " --off"); });
    // Once the start-up has deleted the old file, a directory takes its
    // place, so creating the result file fails (root writes into a
    // read-only folder).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every millisecond until the old file is gone, giving up after 20 seconds.
    while (fs::is_regular_file(dir / "ResDW.Txt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fs::create_directories(dir / "ResDW.Txt" / "kept");
    run.join();
    EXPECT_EQ(exitCode, 1) << stdoutText;
    const std::string path = dir.string() + "/ResDW.Txt";
    // The message quotes the path twice and states that the downloads succeeded, which the loop
    // below confirms on both programmers.
    const std::string reason = "download failed: Cannot write file \"" + path + "\": cannot replace \"" + path
        + "\": Is a directory. The downloads succeeded, but no result file was written; "
          "make the program folder writable.";
    EXPECT_NE(stderrText.find(reason), std::string::npos) << stderrText;
    for (std::size_t port = 0; port < 2; ++port)
        EXPECT_TRUE(server->Inspect(port, [](const sim::ProgrammerModel& model) {
            return model.Job().hasConfig;
        })) << port;
}

} // namespace
} // namespace vk
