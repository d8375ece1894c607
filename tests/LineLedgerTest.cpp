// A line of stations on one ledger server: vkgen-job processes on their own
// simulated programmers share one series of serial numbers, a station killed
// after its reservation leaves its numbers taken, and a server that goes
// away and comes back loses no production record and stores none twice.
#include "app/ApplySettings.h"
#include "app/LedgerChoice.h"
#include "app/OperationRecords.h"
#include "app/ProjectCommands.h"
#include "app/SerialRound.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"
#include "data/ChecksumReports.h"
#include "records/PgLedger.h"
#include "records/RecordQueue.h"
#include "records/SerialLedger.h"
#include "sim/SimServer.h"
#include "support/JobRun.h"
#include "support/PgServer.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kSerialAddress = 0x3F00;

// One station of the line: its programmers (vkgen-sim's model on ptys)
// and its program directory, whose ConfigVkg.ini lists them.
struct Station
{
    Station(const fs::path& home, int ports, std::chrono::milliseconds answerDelay = 0ms)
        : home(home)
    {
        fs::create_directories(home);
        sim::ServerSetup setup;
        setup.ports.resize(ports);
        for (sim::PortSetup& port : setup.ports)
            port.wire.delay = answerDelay;
        server = std::make_unique<sim::SimServer>(std::move(setup), log);
        std::string error;
        EXPECT_TRUE(server->Open(error)) << error;
        thread = std::thread([this] { server->Run(); });
        std::ofstream ini(home / "ConfigVkg.ini");
        ini << "[Connection]\r\n";
        for (std::size_t i = 0; i < server->PortPaths().size(); ++i)
            ini << "DEV" << i + 1 << "=" << server->PortPaths()[i] << "\r\n";
    }
    ~Station()
    {
        server->Stop();
        thread.join();
    }
    std::uint32_t ChipSerial(std::size_t port) const
    {
        return server->Inspect(port, [](const sim::ProgrammerModel& model) {
            const auto& flash = model.Chip().flash;
            return std::uint32_t { flash[kSerialAddress] } << 24 | std::uint32_t { flash[kSerialAddress + 1] } << 16
                | std::uint32_t { flash[kSerialAddress + 2] } << 8 | flash[kSerialAddress + 3];
        });
    }
    std::string Home() const { return " --home " + home.string(); }

    fs::path home;
    std::ostringstream log;
    std::unique_ptr<sim::SimServer> server;
    std::thread thread;
};

class LineLedgerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("vk-line-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A project of KF8F4156QP whose serial numbers start at 0x100 in steps
    // of 1, big endian at kSerialAddress.
    fs::path MakeProject()
    {
        test::StationFixture fixture;
        core::Station& st = *fixture.station;
        EXPECT_TRUE(chips::SelectChipByName(st, "KF8F4156QP"));
        chips::SetMCUNameEditText(st, st.chip.modelName);
        std::mt19937 random(5);
        for (std::size_t i = 0; i < std::size_t { st.chip.flashSizeKB } * 1024; ++i)
            st.images.FlashImage[i] = static_cast<std::uint8_t>(random());
        st.images.LoadedFileName = "product.hex";
        st.shared.imageLoaded = true;
        data::ReportFlashChecksums(st);
        st.controls.CheckBoxSN = true;
        st.controls.SNEdit1 = "0x00000100";
        st.controls.GainEdit = "0x01";
        st.controls.AddrEdit = "0x00003F00";
        EXPECT_TRUE(app::ApplySettings(st));
        const fs::path path = dir / "job.pmw";
        EXPECT_TRUE(app::SaveProject(st, path.string(), st.chip.modelCode));
        return path;
    }

    fs::path dir;
};

// Three stations start together on one series, again and again: every chip
// gets a number of its own, the ledger holds each as written by the port
// that wrote it, and every operation's record reached the server once.
TEST_F(LineLedgerTest, ThreeStationsProgrammingAtOnceNeverShareASerialNumber)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    const fs::path project = MakeProject();
    constexpr int kStations = 3;
    constexpr int kPorts = 3;
    constexpr int kRounds = 3;
    std::vector<std::unique_ptr<Station>> line;
    for (int s = 0; s < kStations; ++s)
        line.push_back(std::make_unique<Station>(dir / ("station" + std::to_string(s)), kPorts));
    std::map<std::uint32_t, std::string> chips; // number: the port whose chip holds it
    for (int round = 0; round < kRounds; ++round) {
        std::vector<test::ProgramRun> runs(kStations);
        std::vector<std::thread> starts;
        for (int s = 0; s < kStations; ++s)
            starts.emplace_back([&, s] {
                runs[s] = test::RunJobTool(line[s]->home,
                    "program " + project.string() + " --serial-numbers --ledger \"" + db.Url() + "\"" + line[s]->Home());
            });
        for (std::thread& t : starts)
            t.join();
        for (int s = 0; s < kStations; ++s) {
            ASSERT_EQ(runs[s].exitCode, 0) << "round " << round << " station " << s << ": " << runs[s].err;
            for (int p = 0; p < kPorts; ++p) {
                const std::uint32_t number = line[s]->ChipSerial(p);
                EXPECT_TRUE(chips.emplace(number, line[s]->server->PortPaths()[p]).second)
                    << "round " << round << ": 0x" << std::hex << number << " written twice";
            }
        }
    }
    EXPECT_EQ(chips.size(), std::size_t { kStations * kPorts * kRounds });
    records::PgLedger ledger(db.Url());
    std::string error;
    const std::vector<records::SerialEntry> rows = ledger.List("KF8F4156QP@0x00003F00", error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(rows.size(), chips.size());
    for (const records::SerialEntry& row : rows) {
        EXPECT_EQ(row.state, "written") << row.number;
        EXPECT_EQ(chips.count(row.number) ? chips.at(row.number) : "", row.port) << row.number;
    }
    EXPECT_EQ(db.Value("SELECT count(*) FROM records WHERE operation = 'auto' AND ok"),
        std::to_string(kStations * kPorts * kRounds));
    EXPECT_EQ(db.Value("SELECT count(DISTINCT serial) FROM records"), std::to_string(kStations * kPorts * kRounds));

    // The line's yield: one row per station and slot, all of them ok.
    const test::ProgramRun stats = test::RunJobTool(dir, "stats --csv --ledger \"" + db.Url() + "\"");
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_NE(stats.out.find("station,slot,result,count,percent,mean_ms\n"), std::string::npos) << stats.out;
    EXPECT_NE(stats.out.find(",3,ok,9,100.0,"), std::string::npos) << stats.out;
    const test::ProgramRun listed = test::RunJobTool(dir, "ledger --csv --ledger \"" + db.Url() + "\"");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("KF8F4156QP@0x00003F00,0x00000100,written,"), std::string::npos) << listed.out;
}

// On the line's server the series is the job's too: a copy of the job on
// another station continues it, and a number the line handed out while
// the series was the project file's name stays taken.
TEST_F(LineLedgerTest, ACopyOfTheJobOnAnotherStationContinuesTheSeries)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    const fs::path project = MakeProject();
    const fs::path copy = dir / "copy-of-job.pmw";
    fs::copy_file(project, copy);
    ASSERT_EQ(records::PgLedger(db.Url()).Connect(), "");
    ASSERT_TRUE(db.Exec("INSERT INTO serials (series, number, state, slot, time, chip) VALUES "
                        "('job.pmw', 4096, 'written', 1, 't', 'KF8F4156QP')"));
    Station one(dir / "one", 2);
    Station two(dir / "two", 2);
    std::set<std::uint32_t> numbers;
    for (const auto& [station, file] : { std::pair { &one, project }, std::pair { &two, copy } }) {
        const test::ProgramRun run = test::RunJobTool(station->home,
            "program " + file.string() + " --serial-numbers --ledger \"" + db.Url() + "\"" + station->Home());
        ASSERT_EQ(run.exitCode, 0) << file << ": " << run.err;
        for (std::size_t p = 0; p < 2; ++p)
            EXPECT_TRUE(numbers.insert(station->ChipSerial(p)).second)
                << file << ": 0x" << std::hex << station->ChipSerial(p) << " written twice";
    }
    EXPECT_EQ(numbers, (std::set<std::uint32_t> { 0x1001, 0x1002, 0x1003, 0x1004 }));
}

// A station killed after its numbers were reserved, while its chips are
// being programmed: the numbers stay reserved and the next run goes on
// after them, never handing one out again.
TEST_F(LineLedgerTest, AStationKilledAfterItsReservationLeavesItsNumbersTaken)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    const fs::path project = MakeProject();
    {
        // Every answer comes late: programming takes many seconds.
        Station slow(dir / "slow", 2, 100ms);
        const pid_t station = ::fork();
        ASSERT_GE(station, 0);
        if (station == 0) {
            const int out = ::open((dir / "slow.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(test::JobExe().c_str(), "vkgen-job", "program", project.c_str(), "--serial-numbers", "--ledger",
                db.Url().c_str(), "--home", slow.home.c_str(), "--wait", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        const auto reserved = [&] {
            return db.Value("SELECT count(*) FROM pg_tables WHERE tablename = 'serials'") == "1"
                && db.Value("SELECT count(*) FROM serials WHERE state = 'reserved'") == "2";
        };
        while (std::chrono::steady_clock::now() < deadline && !reserved())
            std::this_thread::sleep_for(20ms);
        ::kill(station, SIGKILL);
        int status = 0;
        ::waitpid(station, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(db.Value("SELECT string_agg(number::text || ' ' || state, ',' ORDER BY number) FROM serials"),
            "256 reserved,257 reserved");
    }
    Station next(dir / "next", 2);
    const test::ProgramRun run = test::RunJobTool(next.home,
        "program " + project.string() + " --serial-numbers --ledger \"" + db.Url() + "\"" + next.Home());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(next.ChipSerial(0), 0x102u);
    EXPECT_EQ(next.ChipSerial(1), 0x103u);
    EXPECT_EQ(db.Value("SELECT string_agg(number::text || ' ' || state, ',' ORDER BY number) FROM serials"),
        "256 reserved,257 reserved,258 written,259 written");
}

// The server's socket as the station sees it: a link in a folder of the
// test, which the test removes to take the server away and puts back.
class ServerLink
{
public:
    ServerLink(const test::TestDatabase& db, const fs::path& folder)
        : target_(fs::path(db.Host()) / (".s.PGSQL." + db.Port()))
        , link_(folder / (".s.PGSQL." + db.Port()))
        , url_(db.UrlVia(folder.string()))
    {
        fs::create_directories(folder);
        Up();
    }
    void Up() { fs::create_symlink(target_, link_); }
    // New connections fail, and the station's open ones are cut as a
    // server that stops cuts them.
    void Down(const test::TestDatabase& db)
    {
        fs::remove(link_);
        db.Value("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = "
                 "'velkorgenkfx' AND datname = current_database()");
    }
    const std::string& Url() const { return url_; }

private:
    fs::path target_;
    fs::path link_;
    std::string url_;
};

// vkgen-job runs while the server is away: programming without serial
// numbers goes on and its records wait on the disk; with serial numbers no
// chip starts and no local number stands in. The first run after the
// server is back sends what waited, in order, before its own.
TEST_F(LineLedgerTest, RecordsWaitWhileTheServerIsAwayAndSerialNumbersAreRefused)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    const fs::path project = MakeProject();
    ServerLink server(db, dir / "socket");
    Station station(dir / "station", 2);
    const std::string ledger = " --ledger \"" + server.Url() + "\"" + station.Home();
    ASSERT_EQ(test::RunJobTool(station.home, "program " + project.string() + ledger).exitCode, 0);
    ASSERT_EQ(db.Value("SELECT count(*) FROM records"), "2");

    server.Down(db);
    const test::ProgramRun away = test::RunJobTool(station.home, "program " + project.string() + " --verbose" + ledger);
    EXPECT_EQ(away.exitCode, 0) << away.err;
    EXPECT_NE(away.err.find("production record(s) wait in"), std::string::npos) << away.err;
    const fs::path logFolder = station.home / "VurAZExLogS";
    std::string error;
    EXPECT_EQ(records::RecordQueue::Open(logFolder.string(), error)->Count(error), 2);

    const test::ProgramRun refused
        = test::RunJobTool(station.home, "program " + project.string() + " --serial-numbers" + ledger);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot be reached"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("no programmer was started"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(logFolder / records::kSerialLedgerDatabase)) << "no local number stands in";
    EXPECT_EQ(station.ChipSerial(0), station.ChipSerial(1)) << "no chip got a number";

    server.Up();
    const test::ProgramRun back = test::RunJobTool(station.home, "program " + project.string() + ledger);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(records::RecordQueue::Open(logFolder.string(), error)->Count(error), 0);
    EXPECT_EQ(db.Value("SELECT count(*) FROM records"), "6");
    EXPECT_EQ(db.Value("SELECT count(DISTINCT id) FROM records"), "6");
    // In the order they were written: the two that waited came before the
    // two of the run that sent them.
    EXPECT_EQ(db.Value("SELECT string_agg(to_char(time, 'HH24MISSMS'), ',' ORDER BY seq) = "
                       "string_agg(to_char(time, 'HH24MISSMS'), ',' ORDER BY time, seq) FROM records"),
        "t");
}

// One station, the server stopped under it between two operations and
// started again: the record of the operation in between waits, a
// reservation meanwhile is refused with the reason, and the first call
// that reaches the server again sends what waited.
TEST_F(LineLedgerTest, AServerRestartedUnderARunningStationLosesNoRecord)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    ServerLink server(db, dir / "socket");
    test::StationFixture fixture;
    core::Station& st = *fixture.station;
    data::LogSettings settings;
    settings.traceOn = true;
    core::EventLoop loop;
    const std::string logFolder = (dir / "log").string();
    app::NamedProject project(st);
    app::LedgerChoice ledger(st, logFolder, loop);
    app::PendingReservation pending(st);
    app::ShiftCounts shift(st);
    app::OperationRecords operations(st, settings, logFolder, project, {}, ledger, shift);
    app::SerialRound round(st, ledger, pending);
    loop.AddTimer(10ms, [&] { pending.CheckTimeOut(); });
    // The server answers on the ledger's thread; its answers run here.
    const auto reserve = [&](std::vector<records::SerialClaim> claims) {
        std::optional<bool> reserved;
        round.Reserve(claims, [&](bool ok) { reserved = ok; });
        loop.RunUntil([&] { return reserved.has_value(); }, 10s);
        return reserved == true;
    };
    const auto holds = [&](const std::string& sql, const std::string& value) {
        loop.RunUntil([&] { return db.Value(sql) == value; }, 10s);
        return db.Value(sql);
    };
    project.Set("job.pmw");
    ledger.SetOverride(server.Url());
    ledger.Choose("");
    ASSERT_FALSE(fixture.ui.memo.empty());
    EXPECT_NE(fixture.ui.memo.back().find("the ledger server PostgreSQL vk@"), std::string::npos)
        << fixture.ui.memo.back();
    st.controls.CheckBoxSN = true;
    st.controls.SNEdit1 = "0x00000100";
    st.controls.GainEdit = "0x01";
    engine::OperationEnd end;
    end.firstStep = engine::kStepBlankCheck;
    end.automatic = true;
    end.text = "编程操作成功！";
    // As the station ends a slot's operation: its number is settled, then
    // its record written.
    const auto ended = [&](int slot, const std::string& port) {
        round.Settle(slot, !end.failed);
        operations.Ended(slot, end, port);
    };

    ASSERT_TRUE(round.Begin(1));
    ASSERT_TRUE(reserve({ { 0, "p0" } }));
    operations.Started(0, {}, round.TakeAssigned(0));
    ended(0, "p0");
    EXPECT_EQ(holds("SELECT count(*) FROM records", "1"), "1");
    EXPECT_EQ(holds("SELECT state FROM serials", "written"), "written");

    server.Down(db);
    ended(1, "p1");
    loop.RunUntil(
        [&] { return fixture.ui.memo.back().find("record(s) wait in") != std::string::npos; }, 10s);
    EXPECT_NE(fixture.ui.memo.back().find("1 production record(s) wait in"), std::string::npos)
        << fixture.ui.memo.back();
    EXPECT_EQ(db.Value("SELECT count(*) FROM records"), "1");
    fixture.ui.messages.clear();
    ASSERT_TRUE(round.Begin(1)) << "the server is asked at the reservation, not before";
    EXPECT_FALSE(reserve({ { 1, "p1" } }));
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_NE(fixture.ui.messages[0].text.find("cannot be reached"), std::string::npos)
        << fixture.ui.messages[0].text;

    server.Up();
    ASSERT_TRUE(round.Begin(1));
    ASSERT_TRUE(reserve({ { 2, "p2" } }));
    EXPECT_EQ(holds("SELECT count(*) FROM records", "2"), "2")
        << "the waiting record went with the reservation";
    operations.Started(2, {}, round.TakeAssigned(2));
    ended(2, "p2");
    EXPECT_EQ(
        holds("SELECT string_agg(slot::text, ',' ORDER BY seq) FROM records", "1,2,3"), "1,2,3");
    EXPECT_EQ(
        holds("SELECT string_agg(number::text || ' ' || state, ',' ORDER BY number) FROM serials",
            "256 written,257 written"),
        "256 written,257 written");
}

} // namespace
} // namespace vk
