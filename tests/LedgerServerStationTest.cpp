// The station on a ledger server that stops answering: ten programmers end
// and settle their numbers, a command waits for its reservation, and the
// station's event loop keeps turning all the while; what the server missed
// reaches it, in order and once, when it answers again.
#include "app/RemoteSession.h"
#include "app/StationHooks.h"
#include "core/CommandGate.h"
#include "records/RecordQueue.h"
#include "support/PgServer.h"
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

namespace vk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 10;
constexpr std::uint32_t kSerialAddress = 0x3F00;

// The longest time between two ticks of a 10 ms timer of the event loop:
// how long the station's thread was held up.
struct TickGaps
{
    void Tick()
    {
        const Clock::time_point now = Clock::now();
        if (last != Clock::time_point {})
            longest = std::max(longest, now - last);
        last = now;
    }
    void Restart() { *this = {}; }
    Clock::time_point last {};
    Clock::duration longest {};
};

class LedgerServerStation : public test::SimulatedStation
{
protected:
    // Ten programmers whose answers come a little late (programming takes
    // a while), the station pointed at the ledger server url, every slot
    // linked, a chip and an image, on-line serial numbers from 0x100.
    void StartOn(const std::string& url)
    {
        sim::ServerSetup setup;
        setup.ports.resize(kSlots);
        for (sim::PortSetup& port : setup.ports)
            port.wire.delay = 5ms;
        Start(std::move(setup), app::StationHooks(st));
        loop.AddTimer(10ms, [this] { gaps.Tick(); });
        app->SetLogFolder((dir / "log").string());
        app->Ledger().SetOverride(url);
        LinkAll();
        app->LogConfiguration().traceOn = true;
        SelectChipWithImage("KF8F4156QP");
        core::Controls& c = st.controls;
        c.CheckBoxSN = true;
        c.SNEdit1 = "0x00000100";
        c.GainEdit = "0x01";
        c.AddrEdit = "0x00003F00";
    }

    std::uint32_t ChipSerial(std::size_t port) const
    {
        return Inspect(port, [](const sim::ProgrammerModel& model) {
            const auto& flash = model.Chip().flash;
            return std::uint32_t { flash[kSerialAddress] } << 24
                | std::uint32_t { flash[kSerialAddress + 1] } << 16
                | std::uint32_t { flash[kSerialAddress + 2] } << 8 | flash[kSerialAddress + 3];
        });
    }

    bool MemoHas(const std::string& text) const
    {
        for (const std::string& line : fixture.ui.memo)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    TickGaps gaps;
};

// The backend process that serves the station's ledger connection is
// stopped for a while, as a server whose packets are dropped: it takes
// nothing and answers nothing, then goes on where it stopped.
class StoppedBackend
{
public:
    StoppedBackend(const test::TestDatabase& db, std::chrono::milliseconds pause)
    {
        const std::string pid
            = db.Value("SELECT pid FROM pg_stat_activity WHERE application_name = 'velkorgenkfx' "
                       "AND datname = current_database()");
        EXPECT_NE(pid, "") << "the station holds no connection to the server";
        if (pid.empty())
            return;
        pid_ = std::stoi(pid);
        EXPECT_EQ(::kill(pid_, SIGSTOP), 0);
        // Let go after the pause even when the station waits for it.
        thread_ = std::thread([this, pause] {
            std::this_thread::sleep_for(pause);
            ::kill(pid_, SIGCONT);
        });
    }
    ~StoppedBackend()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    pid_t pid_ = 0;
    std::thread thread_;
};

// Ten programmers start on numbers the server reserved, each its own; the
// server then stops answering while they end: the loop keeps turning, and
// when the server answers again every number is settled as written by its
// port and every record is stored once, in the order the slots ended.
TEST_F(LedgerServerStation, TenSlotsEndWhileTheServerIsSilentAndItCatchesUpInOrder)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    StartOn(db.Url());
    st.controls.ChkBoxPCSN = true;

    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return st.shared.slots[0].busy; }))
        << "the reservation was answered";
    for (int slot = 0; slot < kSlots; ++slot)
        EXPECT_TRUE(st.shared.slots[slot].busy) << "C" << slot + 1 << " started with the others";
    {
        const StoppedBackend silent(db, 3000ms);
        gaps.Restart();
        ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
        EXPECT_LT(gaps.longest, 1s) << "the station's thread waited for the server";
        EXPECT_FALSE(app->Ledger().Idle()) << "the settles wait for the silent server";
    }
    ASSERT_TRUE(RunUntil([this] { return app->Ledger().Idle(); }));

    std::set<std::uint32_t> numbers;
    for (int slot = 0; slot < kSlots; ++slot) {
        EXPECT_TRUE(Logged(slot, "编程操作成功！")) << slot;
        EXPECT_TRUE(numbers.insert(ChipSerial(slot)).second)
            << "0x" << std::hex << ChipSerial(slot) << " twice";
    }
    EXPECT_EQ(*numbers.begin(), 0x100u);
    EXPECT_EQ(*numbers.rbegin(), 0x109u);
    EXPECT_EQ(db.Value("SELECT count(*) FROM serials WHERE state = 'written'"), "10");
    for (int slot = 0; slot < kSlots; ++slot)
        EXPECT_EQ(
            db.Value("SELECT port FROM serials WHERE number = " + std::to_string(ChipSerial(slot))),
            server->PortPaths()[slot]);
    EXPECT_EQ(db.Value("SELECT count(*) || ' ' || count(DISTINCT id) || ' ' || count(DISTINCT "
                       "slot) FROM records"),
        "10 10 10");
    EXPECT_EQ(
        db.Value("SELECT string_agg(slot::text || ':' || serial, ',' ORDER BY seq) FROM records"),
        db.Value(
            "SELECT string_agg(slot::text || ':' || serial, ',' ORDER BY time, seq) FROM records"));
    std::string error;
    EXPECT_EQ(records::RecordQueue::Open((dir / "log").string(), error)->Count(error), 0);
}

// A server that answers a reservation only after its time-out: the
// command has been refused and no slot started, so the numbers it reserved
// then are void, never written and never handed out again.
TEST_F(LedgerServerStation, NumbersReservedAfterTheTimeOutAreVoid)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    StartOn(db.Url());
    st.controls.ChkBoxPCSN = true;
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return !AllIdle(); }));
    ASSERT_TRUE(RunUntil([this] { return AllIdle() && app->Ledger().Idle(); }));
    ASSERT_EQ(db.Value("SELECT count(*) FROM serials WHERE state = 'written'"), "10");

    {
        const StoppedBackend silent(db, 4500ms);
        fixture.ui.messages.clear();
        app->AutoSpdBtnClick();
        ASSERT_TRUE(RunUntil([this] { return !core::JobLocked(st); }));
        ASSERT_EQ(fixture.ui.messages.size(), 1u);
        EXPECT_NE(fixture.ui.messages[0].text.find("did not answer within 3 s"), std::string::npos)
            << fixture.ui.messages[0].text;
    }
    ASSERT_TRUE(RunUntil([this] { return app->Ledger().Idle(); }));
    EXPECT_TRUE(AllIdle());
    EXPECT_TRUE(MemoHas("answered after the command was refused")) << fixture.ui.memo.back();
    EXPECT_EQ(db.Value("SELECT string_agg(state || ' ' || count, ',' ORDER BY state) "
                       "FROM (SELECT state, count(*) FROM serials GROUP BY state) s"),
        "void 10,written 10");
}

// Behind a cut network: programming without serial numbers goes on while
// the records wait, and a command with serial numbers returns at once,
// holds the job while it waits for the reservation, refuses a second
// click, and is refused with the reason at the time-out, no slot started.
TEST_F(LedgerServerStation, ACutNetworkNeverHoldsUpTheStation)
{
    const test::SilentServer silent;
    StartOn(silent.Url());

    gaps.Restart();
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return !AllIdle(); }));
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_LT(gaps.longest, 1s) << "the records were sent from the station's thread";
    for (int slot = 0; slot < kSlots; ++slot)
        EXPECT_TRUE(Logged(slot, "编程操作成功！")) << slot;
    ASSERT_TRUE(RunUntil([this] { return MemoHas("production record(s) wait in"); }));
    EXPECT_TRUE(MemoHas("cannot be reached")) << fixture.ui.memo.back();

    st.controls.ChkBoxPCSN = true;
    fixture.ui.messages.clear();
    gaps.Restart();
    const Clock::time_point clicked = Clock::now();
    app->AutoSpdBtnClick();
    EXPECT_LT(Clock::now() - clicked, 1s) << "the click waited for the server";
    EXPECT_TRUE(AllIdle()) << "no slot starts before its number is reserved";
    EXPECT_TRUE(core::JobLocked(st));
    EXPECT_FALSE(core::MayChangeJob(st, "Read Main Memory"));
    app->AutoSpdBtnClick();
    EXPECT_TRUE(MemoHas(
        "自动 refused: the serial numbers of the programmers just started are being reserved"))
        << fixture.ui.memo.back();
    EXPECT_TRUE(fixture.ui.messages.empty());

    ASSERT_TRUE(RunUntil([this] { return !core::JobLocked(st); }));
    const Clock::duration waited = Clock::now() - clicked;
    EXPECT_GE(waited, app::PendingReservation::kTimeOut);
    EXPECT_LT(gaps.longest, 1s) << "the station's thread waited for the reservation";
    EXPECT_TRUE(AllIdle());
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Warning);
    EXPECT_NE(fixture.ui.messages[0].text.find("did not answer within 3 s"), std::string::npos)
        << fixture.ui.messages[0].text;
    EXPECT_NE(fixture.ui.messages[0].text.find("no chip was started"), std::string::npos)
        << fixture.ui.messages[0].text;
    EXPECT_TRUE(MemoHas(fixture.ui.messages[0].text));
    // The command after it is taken again.
    EXPECT_TRUE(core::MayChangeJob(st, "Read Main Memory"));
}

// A controller's reply lines, as the socket would send them.
struct ReplyLines : app::RemoteReplies
{
    void Reply(const std::string& line) override { lines.push_back(line); }
    void Hangup() override { }
    bool Ended() const
    {
        return !lines.empty()
            && (lines.back() == "#OK" || lines.back().starts_with("#FAIL")
                || lines.back().starts_with("#NACK"));
    }
    std::vector<std::string> lines;
};

// A remote #AUTO with serial numbers from the ledger server: its first
// reply, #ACK, waits until the slots have their numbers and start, and a
// line that came meanwhile is answered after it.
TEST_F(LedgerServerStation, ARemoteCommandWaitsForItsSerialNumbers)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    StartOn(db.Url());
    ReplyLines replies;
    app::RemoteSession session(*app, st, replies);
    session.Connected("a test");
    session.Receive("#SERIAL ON");
    ASSERT_EQ(replies.lines, (std::vector<std::string> { "#ACK", "#OK" }));
    replies.lines.clear();
    session.Receive("#AUTO");
    session.Receive("#VERSION");
    EXPECT_TRUE(replies.lines.empty()) << replies.lines.front();
    // The #AUTO's #ACK, the #VERSION taken while the slots run, each
    // slot's record and the #AUTO's #OK.
    ASSERT_TRUE(RunUntil([&] { return replies.lines.size() >= 5 + kSlots; }));
    ASSERT_EQ(replies.lines.size(), 5u + kSlots);
    EXPECT_EQ(replies.lines[0], "#ACK");
    EXPECT_EQ(replies.lines[1], "#ACK");
    EXPECT_TRUE(replies.lines[2].starts_with("#VERSION ")) << replies.lines[2];
    EXPECT_EQ(replies.lines[3], "#OK");
    for (int i = 4; i < 4 + kSlots; ++i)
        EXPECT_TRUE(replies.lines[i].starts_with("#SLOT {")) << replies.lines[i];
    EXPECT_EQ(replies.lines.back(), "#OK");
    ASSERT_TRUE(RunUntil([this] { return app->Ledger().Idle(); }));
    EXPECT_EQ(db.Value("SELECT count(*) FROM serials WHERE state = 'written'"), "10");
}

// Behind a cut network the remote command is refused at the reservation's
// time-out, and the controller is told so.
TEST_F(LedgerServerStation, ARemoteCommandIsRefusedWhenItsSerialNumbersDoNotCome)
{
    const test::SilentServer silent;
    StartOn(silent.Url());
    st.controls.ChkBoxPCSN = true;
    ReplyLines replies;
    app::RemoteSession session(*app, st, replies);
    session.Connected("a test");
    session.Receive("#AUTO");
    EXPECT_TRUE(replies.lines.empty()) << replies.lines.front();
    ASSERT_TRUE(RunUntil([&] { return replies.Ended(); }));
    ASSERT_EQ(replies.lines.size(), 1u);
    EXPECT_TRUE(replies.lines[0].starts_with("#NACK REFUSED")) << replies.lines[0];
    EXPECT_TRUE(AllIdle());
}

} // namespace
} // namespace vk
