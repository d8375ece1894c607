// What the operator learns from a search against simulated programmers on
// real pseudo-terminals: who answered, who stayed silent, and what a
// command does when no programmer is linked.
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSearching = "Searching Devices............";

class SearchOutcome : public test::SimulatedStation
{
protected:
    // The line a programmer that never answered the search gets.
    std::string NoAnswerLine(int slot) const
    {
        return "No answer to the search on " + server->PortPaths()[slot]
            + ": not linked; check the programmer's power and cable, then search again "
              "(查找并连接设备).";
    }

    bool AnyNoAnswerLine(int slot) const
    {
        for (const std::string& line : SlotLines(slot))
            if (line.starts_with("No answer to the search"))
                return true;
        return false;
    }

    // Timer2 until the search's answer time has passed.
    void PassAnswerTime()
    {
        for (int tick = 0; tick < app::StationApp::kSearchAnswerTicks; ++tick)
            app->OnTimer2();
    }

    // Starts the station and runs its search; returns once the programmers
    // that answer have been handled.
    void SearchUntil(const std::function<bool()>& answered)
    {
        app->StartUp({});
        ASSERT_TRUE(RunUntil([this] { return !st.shared.searchPending; }));
        ASSERT_TRUE(RunUntil(answered)) << simLog.str();
        loop.RunFor(100ms); // a dropped probe stays unanswered
    }
};

sim::ServerSetup Ports(int count)
{
    sim::ServerSetup setup;
    setup.ports.resize(count);
    return setup;
}

// The programmers are probed together: every port is opened first, then
// one wait gives each programmer its full time after its open, however
// many there are.
TEST_F(SearchOutcome, TenProgrammersShareOneWaitBeforeTheirProbes)
{
    Start(Ports(core::kMaxSlots));
    std::vector<std::pair<std::chrono::milliseconds, int>> waits; // and the ports open meanwhile
    fixture.clock.whileSleeping = [&](std::chrono::milliseconds duration) {
        int open = 0;
        for (int slot = 0; slot < core::kMaxSlots; ++slot)
            open += app->Channel(slot).IsOpen() ? 1 : 0;
        waits.emplace_back(duration, open);
    };
    LinkAll();
    const std::vector<std::pair<std::chrono::milliseconds, int>> expected { { 50ms, 10 },
        { 100ms, 10 } };
    EXPECT_EQ(waits, expected);
}

struct SilenceCase
{
    const char* name;
    std::set<int> silent; // these programmers drop the probe
    int foreign; // this one answers as another device (-1: none)
    std::string panelAfter;
};

void PrintTo(const SilenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SilentProgrammers : public SearchOutcome, public testing::WithParamInterface<SilenceCase>
{
};

// Once the answer time has passed, each silent programmer is named with its
// slot and port and its bar says it is not linked; nothing is said about
// the others, and the panel no longer claims to be searching.
TEST_P(SilentProgrammers, AreNamedOnceTheAnswerTimeHasPassed)
{
    const SilenceCase& c = GetParam();
    sim::ServerSetup setup = Ports(3);
    for (int slot : c.silent)
        setup.ports[slot].wire.dropRequest = 1;
    if (c.foreign >= 0)
        setup.ports[c.foreign].model.identity = "OtherMaker ProgX V3.00";
    Start(setup);
    const int answering = 3 - static_cast<int>(c.silent.size()) - (c.foreign >= 0 ? 1 : 0);
    SearchUntil([&] {
        return st.shared.linkedCount == answering
            && (c.foreign < 0 || Logged(c.foreign, "未找到设备!"));
    });
    for (int slot : c.silent) {
        EXPECT_FALSE(AnyNoAnswerLine(slot)) << "a programmer may still answer: slot " << slot;
        EXPECT_FALSE(st.gauges[slot].notLinked) << slot;
    }
    if (answering == 0 && c.foreign < 0) {
        EXPECT_EQ(st.controls.InfoPanel, kSearching);
    }

    PassAnswerTime();
    for (int slot = 0; slot < 3; ++slot) {
        const bool silent = c.silent.contains(slot);
        EXPECT_EQ(Logged(slot, NoAnswerLine(slot)), silent) << slot;
        if (!silent) {
            EXPECT_FALSE(AnyNoAnswerLine(slot)) << slot;
        }
        EXPECT_EQ(st.gauges[slot].notLinked, silent || slot == c.foreign) << slot;
        EXPECT_EQ(st.shared.slots[slot].linked, !silent && slot != c.foreign) << slot;
    }
    EXPECT_EQ(st.controls.InfoPanel, c.panelAfter);
    const std::size_t lines = fixture.ui.memo.size();
    PassAnswerTime();
    EXPECT_EQ(fixture.ui.memo.size(), lines) << "said once per search";
    EXPECT_EQ(app->Timer2Enabled(), answering < 3)
        << "the operator's window waits for a missing programmer";
}

INSTANTIATE_TEST_SUITE_P(Search, SilentProgrammers,
    testing::Values(SilenceCase { "one_of_three", { 1 }, -1, "VelkorGengX-KFX V1.06" },
        SilenceCase { "none_answers", { 0, 1, 2 }, -1, "未找到设备！" },
        SilenceCase { "a_foreign_device_is_no_silent_one", { 0, 1 }, 2, "未找到设备！" },
        SilenceCase { "all_answer", {}, -1, "VelkorGengX-KFX V1.06" }),
    [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// The bar follows the link: a programmer that answers after the answer
// time links and loses its "not linked"; one whose port hangs up gets it.
TEST_F(SearchOutcome, TheBarShowsWhetherTheProgrammerIsLinked)
{
    sim::ServerSetup setup = Ports(2);
    setup.ports[0].wire.delay = 3000ms;
    setup.ports[1].wire.hangupAfter = 1; // answers the probe, then vanishes
    Start(setup);
    SearchUntil([this] { return Logged(1, "找到设备：VelkorGengX-KFX V1.06!"); });
    PassAnswerTime();
    EXPECT_TRUE(Logged(0, NoAnswerLine(0)));
    EXPECT_TRUE(st.gauges[0].notLinked);

    ASSERT_TRUE(RunUntil([this] {
        return st.shared.slots[0].linked && !st.shared.slots[1].linked;
    })) << simLog.str();
    EXPECT_FALSE(st.gauges[0].notLinked) << "the late answer linked the programmer";
    EXPECT_TRUE(st.gauges[1].notLinked) << "the port hung up";
}

// A search that stops at a port it cannot open probes nobody: the panel
// says so at once, and no programmer is blamed for not answering.
TEST_F(SearchOutcome, AStoppedSearchLeavesNoSearchingPanel)
{
    Start(Ports(1));
    std::ofstream(dir / "ConfigVkg.ini")
        << "[Connection]\r\nDEV1=" << server->PortPaths()[0] << "\r\nDEV2=/dev/vk-no-such-port\r\n";
    app->StartUp({});
    ASSERT_TRUE(RunUntil([this] { return app->Devices().SearchStopped().has_value(); }));
    EXPECT_EQ(st.controls.InfoPanel, "未找到设备！");
    PassAnswerTime();
    EXPECT_FALSE(AnyNoAnswerLine(0));
    EXPECT_FALSE(AnyNoAnswerLine(1));
}

// With no programmer linked a command starts nothing, and says why.
TEST_F(SearchOutcome, ACommandWithNoProgrammerLinkedSaysSearchFirst)
{
    struct Case
    {
        const char* name;
        std::function<void()> unlink;
    };
    const Case cases[] = {
        { "after Start Off-line Progrm", [this] { app->StartOfflineProgrm1Click(); } },
        { "after the programmer vanished",
            [this] {
                server->Stop();
                serverThread.join();
                server.reset();
                ASSERT_TRUE(RunUntil([this] { return !st.shared.slots[0].linked; }));
            } },
    };
    const std::string line = "no programmer linked: search first (查找并连接设备)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(Ports(1));
        LinkAll();
        SelectChipWithImage("KF8F4156QP");
        c.unlink();
        for (auto command : { &app::StationApp::SpdBtnBlankChkClick,
                 &app::StationApp::SpdBtnVerifyClick, &app::StationApp::AutoSpdBtnClick }) {
            fixture.ui.memo.clear();
            (app.get()->*command)();
            ASSERT_FALSE(fixture.ui.memo.empty());
            EXPECT_TRUE(fixture.ui.memo.back().ends_with(line)) << fixture.ui.memo.back();
            EXPECT_FALSE(st.shared.slots[0].busy);
        }
        TearDown();
        server.reset();
        app.reset();
        fixture.ui.memo.clear();
        core::ResetSharedState(st);
    }
}

} // namespace
} // namespace vk
