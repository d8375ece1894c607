/*
 * Checks how the engine reports programmer results. ResultMessage turns a one-byte result code
 * into memo text. StartStep arms a slot and its progress gauge, ReportResult ends the slot, and
 * DisplayProgrammerReport decodes an eight-byte report packet held in a slot's packetBuffer. Every
 * test either builds a new StationFixture or resets the gauge first, so no case inherits bar state
 * from another. Memo lines are read back from the fixture's recording UI, which supplies the fixed
 * 12:34:56 time stamp seen in every expected line.
 */
#include "engine/Results.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace vk::engine {
namespace {

// One row of the parameterised table: a result code and the exact text ResultMessage must return
// for it.
struct MessageCase
{
    std::uint8_t code;
    const char* text;
};

// gtest finds this overload when it names a failing parameter, so a failure shows only the code.
// The int() cast makes the uint8_t print as a decimal number rather than as a character.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << "code " << int(c.code); }

class ResultMessages : public testing::TestWithParam<MessageCase> { };

TEST_P(ResultMessages, NameTheOutcome) { EXPECT_EQ(ResultMessage(GetParam().code), GetParam().text); }

// Codes that differ only in bit 7, such as 0x04 and 0x84 or 0x31 and 0xB1, share one text. The
// rows for 0x26 against 0xA6, and 0x80 or 0x86 against 0 or 6, show that bit 7 is not simply
// masked off for every code. A code with no row gets the generic text, which carries the code in
// decimal and in hex as the rows show.
INSTANTIATE_TEST_SUITE_P(Codes, ResultMessages,
    testing::Values(MessageCase { 0, "操作成功！" }, MessageCase { 6, "操作成功！" },
        MessageCase { 4, "芯片错误：Arm Fault响应!" }, MessageCase { 0x84, "芯片错误：Arm Fault响应!" },
        MessageCase { 0x31, "数据编程校验错误!" }, MessageCase { 0xB1, "数据编程校验错误!" },
        MessageCase { 0x60, "编程接口错误：无响应!" }, MessageCase { 0xFA, "Socket Detect Error or Not Connected!" },
        MessageCase { 0xFD, "Socket Is Not Identificated!" }, MessageCase { 0xA6, "USB设备接收超时！" },
        // 0x26 is 0xA6 with bit 7 cleared: no row, generic text.
        MessageCase { 0x26, "操作失败！错误代码: 038/0x26" },
        MessageCase { 0x23, "操作失败！错误代码: 035/0x23" },
        MessageCase { 0xC0, "命令执行超时!" },
        // Failures that would read as success with bit 7 cleared.
        MessageCase { 0x80, "操作失败！错误代码: 0128/0x80" },
        MessageCase { 0x86, "操作失败！错误代码: 0134/0x86" }));

// Every case starts from a new fixture whose gauge 2 already has a maximum of 1000, so each
// expected maximum shows that StartStep replaced it. For a time-counted bar the maximum is the
// tick count (500 or 2000). A blockwise step with 64 blocks uses 64. The start value always stays
// below the maximum, for example 15 of 500 and 4 of 64.
TEST(StartStep, ArmsTheSlotAndSetsTheBarValueBeforeTheMaximum)
{
    struct Case
    {
        // ticks is the watchdog count StartStep stores, total is the block count, and blockEnd is
        // what the slot must hold afterwards; with a total of 0 it is 2.
        std::uint16_t ticks, total;
        bool blockwise;
        std::uint16_t blockEnd;
        int value, maximum;
    };
    const Case cases[] = {
        { 500, 0, false, 2, 15, 500 },
        { 2000, 64, false, 64, 30, 2000 },
        { 500, 64, true, 64, 4, 64 },
        { 500, 0, true, 2, 2, 4 },
    };
    for (const Case& c : cases) {
        test::StationFixture f;
        core::Station& st = *f.station;
        st.gauges[2].SetMaxValue(1000); // a previous step's bar
        // The last argument is the slot index, which matches gauges[2] and slots[2] in the checks
        // below.
        StartStep(st, c.ticks, c.total, c.blockwise, 2);
        const core::ProgrammerSlot& slot = st.shared.slots[2];
        EXPECT_TRUE(slot.busy);
        EXPECT_EQ(slot.watchdog, c.ticks);
        EXPECT_EQ(slot.blockPos, 0);
        EXPECT_EQ(slot.blockEnd, c.blockEnd);
        EXPECT_EQ(st.gauges[2].progress, c.value) << c.ticks << "/" << c.total;
        EXPECT_EQ(st.gauges[2].maxValue, c.maximum);
        // The recording UI logs each gauge refresh as a pair whose first element is the slot, so
        // the last entry shows that slot 2's bar was redrawn.
        ASSERT_FALSE(f.ui.gauges.empty());
        EXPECT_EQ(f.ui.gauges.back().first, 2);
    }
}

// opState is set to 16 first, which shows that ReportResult resets it to kNoStep. Code 0x15 ends
// the slot with a red bar, and code 6 ends it with a blue one. The memo names slot 0 as C1.
TEST(ReportResult, EndsTheSlotWithColourAndMessage)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    StartStep(st, 500, 64, true, 0);
    st.shared.slots[0].opState = 16;
    ReportResult(st, 0x15, 0);
    EXPECT_FALSE(st.shared.slots[0].busy);
    EXPECT_EQ(st.shared.slots[0].opState, core::kNoStep);
    EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Red);
    // 64 is the block total given to StartStep, so a failing step still leaves the bar full.
    EXPECT_EQ(st.gauges[0].progress, 64);
    EXPECT_EQ(f.ui.memo.back(), "> 12:34:56 C1 : 命令执行失败!");

    // The same slot is started again without a new fixture, which shows that a slot ended by
    // ReportResult can start the next step.
    StartStep(st, 500, 64, true, 0);
    ReportResult(st, 6, 0);
    EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Blue);
    EXPECT_EQ(f.ui.memo.back(), "> 12:34:56 C1 : 操作成功！");
}

class ProgrammerReports : public testing::Test
{
protected:
    // Puts a report with a correct check byte in slot 4's packetBuffer and shows it.
    void Show(std::uint8_t phase, std::uint8_t sub, std::uint16_t first = 0, std::uint16_t second = 0, bool goodSum = true)
    {
        // Layout: a 0xFD marker, the phase, the sub-code, then first and second as 16-bit values
        // with the low byte first. The check byte goes at index 7.
        auto& packet = st.shared.slots[4].packetBuffer;
        const std::uint8_t bytes[7] = { 0xFD, phase, sub, std::uint8_t(first), std::uint8_t(first >> 8),
            std::uint8_t(second), std::uint8_t(second >> 8) };
        std::copy(std::begin(bytes), std::end(bytes), packet.begin());
        // The check byte is the negated sum of the seven bytes, so all eight add to 0 modulo 256.
        // For example, bytes summing to 0x1FD give 0x03. When goodSum is false, adding 1 breaks
        // that sum by exactly one.
        packet[7] = static_cast<std::uint8_t>(-std::accumulate(std::begin(bytes), std::end(bytes), 0) + (goodSum ? 0 : 1));
        // The memo is cleared so that each expectation sees only the lines of this report.
        f.ui.memo.clear();
        DisplayProgrammerReport(st, 4);
    }

    test::StationFixture f;
    core::Station& st = *f.station;
};

TEST_F(ProgrammerReports, PhasesSetBarAndLog)
{
    struct Case
    {
        std::uint8_t phase, sub;
        std::uint16_t first, second;
        int value, maximum;
        std::vector<std::string> memo;
    };
    // Phase 0x10 sets fixed values of 5 or 10 out of 100, depending on the sub-code. For phases
    // 0x40 and 0x50 the maximum is second and the value is first plus 2 (0 gives 2, 5 gives 7, 3
    // gives 5). Phases 0x49 and 0xA0 put the bar at 50 of 100. The block reports with first 5 and
    // 3 log nothing.
    const Case cases[] = {
        { 0x10, 0x00, 0, 0, 5, 100, { "> 12:34:56 C5 : Initial Programming Interface ...." } },
        { 0x10, 0x13, 0x1A, 0x2B, 10, 100, { "> 12:34:56 C5 : Read Chip ID is : 0x1A,0x2B." } },
        { 0x40, 0, 0, 32, 2, 32, { "> 12:34:56 C5 : Do Main Flash Programming...." } },
        { 0x40, 0, 5, 32, 7, 32, {} },
        { 0x50, 0, 3, 8, 5, 8, {} },
        { 0x49, 1, 0, 0, 50, 100, { "> 12:34:56 C5 : Do Parameters Data Section Programming...." } },
        { 0x49, 2, 0, 0, 50, 100, { "> 12:34:56 C5 : Do Script Data Section Programming...." } },
        { 0xA0, 0, 0, 0, 50, 100, { "> 12:34:56 C5 : Do Chip Option Byte Programming...." } },
    };
    for (const Case& c : cases) {
        // The gauge is reset so that a maximum from the previous case does not carry over.
        st.gauges[4] = core::Gauge {};
        Show(c.phase, c.sub, c.first, c.second);
        EXPECT_EQ(st.gauges[4].progress, c.value) << int(c.phase) << "/" << c.first;
        EXPECT_EQ(st.gauges[4].maxValue, c.maximum) << int(c.phase);
        EXPECT_EQ(f.ui.memo, c.memo) << int(c.phase);
    }
}

// busy, opState and watchdog are preset to show that a completion report leaves the slot's busy
// flag and watchdog untouched. The second report's "OK=1, NG=1" shows that pass and fail counts
// add up across reports. Sub-code 0x31 is shown in hex in the failure line.
TEST_F(ProgrammerReports, CompletionCountsPassAndFail)
{
    st.shared.slots[4].busy = true;
    st.shared.slots[4].opState = 0xF0;
    st.shared.slots[4].watchdog = 321;
    Show(0xF0, 6);
    EXPECT_EQ(f.ui.memo, (std::vector<std::string> { "> 12:34:56 C5 : Progrmming Completed : Successed !",
                             "> 12:34:56 C5 : OK=1, NG=0." }));
    EXPECT_EQ(st.gauges[4].colour, core::GaugeColour::Blue);
    Show(0xF0, 0x31);
    EXPECT_EQ(f.ui.memo, (std::vector<std::string> { "> 12:34:56 C5 : Progrmming Completed : Failed : Error=0x31!",
                             "> 12:34:56 C5 : OK=1, NG=1." }));
    EXPECT_EQ(st.gauges[4].colour, core::GaugeColour::Red);
    EXPECT_EQ(st.gauges[4].progress, st.gauges[4].maxValue);
    EXPECT_TRUE(st.shared.slots[4].busy);
    EXPECT_EQ(st.shared.slots[4].watchdog, 321);
}

// The completion with a broken check byte, sub-code 0x55 of phase 0x10, and phase 0x99 all fall
// through: none of them logs, counts a pass or moves the bar from 33.
TEST_F(ProgrammerReports, BadSumAndUnknownPhasesChangeNothing)
{
    st.gauges[4].SetProgress(33);
    Show(0xF0, 6, 0, 0, false);
    Show(0x10, 0x55);
    Show(0x99, 0);
    EXPECT_TRUE(f.ui.memo.empty());
    EXPECT_EQ(st.shared.slots[4].passCount, 0);
    EXPECT_EQ(st.gauges[4].progress, 33);
}

} // namespace
} // namespace vk::engine
