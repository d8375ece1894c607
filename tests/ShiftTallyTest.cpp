// The shift's counts as the production page shows them: from tables of
// trace records, with the time of each given, so no test waits.
#include "records/ShiftTally.h"
#include "support/TraceRecords.h"

#include <gtest/gtest.h>

namespace vk::records {
namespace {

using namespace std::chrono_literals;
using TimePoint = ShiftTally::TimePoint;

// A fixed point 20000 days after the clock's epoch; every time in these tests is an offset from
// it, so nothing reads the clock.
const TimePoint kShiftStart = TimePoint(std::chrono::hours(24 * 20000));

// One finished part: its slot, how it ended, and when (seconds after the
// shift started).
struct Part
{
    int slot;
    bool ok;
    std::optional<int> code;
    const char* end;
    const char* result;
    // Used only by TallyOf as the time handed to Add; RecordOf gives the record no time.
    int second;
};

TraceRecord RecordOf(const Part& part)
{
    TraceRecord r = test::SomeTraceRecord();
    r.slot = part.slot;
    r.ok = part.ok;
    r.code = part.code;
    r.end = part.end;
    r.result = part.result;
    return r;
}

// Each kind of end is made on slot 1 at second 0; On moves it to the slot and second a case needs.
const Part kPassed { 1, true, 0, "answer", "编程操作成功！", 0 };
const Part kVerifyError { 1, false, 0x31, "answer", "数据编程校验错误!", 0 };
const Part kTimeOut { 1, false, std::nullopt, "timeout", "命令执行操作超时！", 0 };
const Part kHangUp { 1, false, std::nullopt, "hangup", "Port lost", 0 };
// The report end with code 0x31, the same code as the verify error, so both count under one cause.
const Part kStandAloneFail { 1, false, 0x31, "report",
    "Progrmming Completed : Failed : Error=0x31!", 0 };
// No code and the end "cancelled": counted apart, never as a failure.
const Part kCancelled { 1, false, std::nullopt, "cancelled",
    "Closing the program: the running operation is cancelled; the chip in this programmer is not "
    "done.",
    0 };

Part On(Part part, int slot, int second = 0)
{
    part.slot = slot;
    part.second = second;
    return part;
}

// A part of a results string: P passed, C cancelled, F failed.
Part PartOf(char result)
{
    // Any other letter, 'F' included, gives the verify error.
    switch (result) {
    case 'P':
        return kPassed;
    case 'C':
        return kCancelled;
    default:
        return kVerifyError;
    }
}

// Each part is added with the time its second gives after kShiftStart.
ShiftTally TallyOf(const std::vector<Part>& parts, YieldAlarm alarm = {})
{
    ShiftTally tally(kShiftStart, alarm);
    for (const Part& part : parts)
        tally.Add(RecordOf(part), kShiftStart + std::chrono::seconds(part.second));
    return tally;
}

TEST(ShiftTally, CountsEachSlotsPartsWithItsYieldAndLastResult)
{
    const ShiftTally tally = TallyOf({
        On(kPassed, 1, 10), On(kPassed, 1, 20), On(kVerifyError, 1, 30), // C1: 2 of 3
        On(kTimeOut, 4, 15), // C4: only a failure
        On(kCancelled, 5, 25), // C5: only a cancelled part
        On(kStandAloneFail, 7, 40), On(kPassed, 7, 50), // C7: failed, then passed last
        On(kPassed, 8, 35), On(kCancelled, 8, 45), // C8: cancelled last
        On(kPassed, 10, 60), // C10
    });
    struct Expected
    {
        int slot;
        PartCounts parts;
        std::optional<double> yield;
        std::optional<std::string> lastKey;
        int lastSecond;
    };
    // C2 has no part, so zero counts, no yield and no last result. C8 keeps 100 % although its
    // last result is the cancelled part, which stays out of the yield. The last key is "ok" for a
    // pass, the code in hex, or the end when there is no code.
    const Expected expected[] = {
        { 1, { 2, 1, 0 }, 200.0 / 3, "0x31", 30 },
        { 2, { 0, 0, 0 }, std::nullopt, std::nullopt, 0 },
        { 4, { 0, 1, 0 }, 0.0, "timeout", 15 },
        // Cancelled parts are counted apart and leave the yield alone.
        { 5, { 0, 0, 1 }, std::nullopt, "cancelled", 25 },
        { 7, { 1, 1, 0 }, 50.0, "ok", 50 },
        { 8, { 1, 0, 1 }, 100.0, "cancelled", 45 },
        { 10, { 1, 0, 0 }, 100.0, "ok", 60 },
    };
    for (const Expected& e : expected) {
        const ShiftTally::SlotCounts counts = tally.Slot(e.slot);
        SCOPED_TRACE("C" + std::to_string(e.slot));
        EXPECT_EQ(counts.parts.passed, e.parts.passed);
        EXPECT_EQ(counts.parts.failed, e.parts.failed);
        EXPECT_EQ(counts.parts.cancelled, e.parts.cancelled);
        ASSERT_EQ(counts.parts.YieldPercent().has_value(), e.yield.has_value());
        if (e.yield) {
            EXPECT_NEAR(*counts.parts.YieldPercent(), *e.yield, 1e-9);
        }
        ASSERT_EQ(counts.last.has_value(), e.lastKey.has_value());
        if (e.lastKey) {
            EXPECT_EQ(counts.last->key, *e.lastKey);
            EXPECT_EQ(counts.last->at, kShiftStart + std::chrono::seconds(e.lastSecond));
        }
    }
    // The last result also keeps the record's text.
    EXPECT_EQ(tally.Slot(1).last->text, "数据编程校验错误!");
    // 5 passed, 3 failed and 2 cancelled over all slots: 5 of 8 = 62.5 %.
    EXPECT_EQ(tally.Totals(), (PartCounts { 5, 3, 2 }));
    EXPECT_NEAR(*tally.Totals().YieldPercent(), 62.5, 1e-9);
}

TEST(ShiftTally, ARecordOfNoSlotIsNotCounted)
{
    // Slot 0 and slot 11 are dropped while slot 3 counts, so neither adds to the totals or to the
    // causes.
    const ShiftTally tally = TallyOf({ On(kPassed, 0), On(kVerifyError, 11), On(kPassed, 3) });
    EXPECT_EQ(tally.Totals(), (PartCounts { 1, 0, 0 }));
    EXPECT_TRUE(tally.TopCauses(5).empty());
}

TEST(ShiftTally, FailureCausesAreCountedByResultAcrossSlotsMostFirst)
{
    const ShiftTally tally = TallyOf({
        On(kTimeOut, 2),
        On(kVerifyError, 1),
        On(kHangUp, 3),
        On(kVerifyError, 5),
        On(kStandAloneFail, 6), // the same code as a verify error: the latest text names it
        On(kTimeOut, 9),
        On(kPassed, 4),
        On(kPassed, 1),
        On(kCancelled, 7), // no failure cause
        On(kCancelled, 8),
        On(kCancelled, 10),
    });
    // Three causes, most frequent first: 0x31 three times (two verify errors and the stand-alone
    // failure), timeout twice, hangup once.
    const std::vector<ShiftTally::Cause> causes = tally.TopCauses(5);
    ASSERT_EQ(causes.size(), 3u);
    EXPECT_EQ(causes[0].key, "0x31");
    EXPECT_EQ(causes[0].count, 3);
    EXPECT_EQ(causes[0].text, "Progrmming Completed : Failed : Error=0x31!");
    EXPECT_EQ(causes[1].key, "timeout");
    EXPECT_EQ(causes[1].count, 2);
    EXPECT_EQ(causes[1].text, "命令执行操作超时！");
    EXPECT_EQ(causes[2].key, "hangup");
    EXPECT_EQ(causes[2].count, 1);
    // The limit keeps the most frequent.
    ASSERT_EQ(tally.TopCauses(1).size(), 1u);
    EXPECT_EQ(tally.TopCauses(1)[0].key, "0x31");
}

TEST(ShiftTally, PartsPerHourCountTheLastTenMinutes)
{
    struct Case
    {
        const char* name;
        std::vector<int> seconds; // when parts ended, after the shift started
        int now;
        double perHour;
    };
    // The rate counts the parts that ended after now minus ten minutes and not after now, over ten
    // minutes or over the time since the start when that is shorter. Five parts in the first 300 s
    // give 5 per 5 min = 60/h. An hour in, only 3100, 3300 and 3599 fall in the window: 3 per 10
    // min = 18/h.
    const Case cases[] = {
        { "no part yet", {}, 3600, 0 },
        // Within the first minute the rate is taken over a whole minute.
        { "first part right after the start", { 1 }, 2, 60 },
        { "five minutes into the shift", { 60, 120, 180, 240, 300 }, 300, 60 },
        { "an hour in: only the last ten minutes", { 10, 20, 3100, 3300, 3599 }, 3600, 18 },
        { "a part exactly ten minutes old is out", { 3000, 3500 }, 3600, 6 },
        { "a part after now (the clock was set back) is out", { 3300, 3700 }, 3600, 6 },
        { "the line stopped: the rate falls to zero", { 100, 200 }, 7200, 0 },
    };
    for (const Case& c : cases) {
        std::vector<Part> parts;
        for (int second : c.seconds)
            parts.push_back(On(kPassed, 1, second));
        EXPECT_NEAR(
            TallyOf(parts).PartsPerHour(kShiftStart + std::chrono::seconds(c.now)), c.perHour, 1e-9)
            << c.name;
    }
}

// Add returns the slot only for the record that takes it below the alarm. A slot can fall below
// only once its passed plus failed parts reach minParts, and only with a yield strictly under
// percent; it then stays low, returning nothing, until its yield is back at percent or above, and
// can fall and be named again.
TEST(ShiftTally, ASlotBelowTheAlarmIsNamedOnceUntilItRecoversAndFallsAgain)
{
    struct Case
    {
        const char* name;
        YieldAlarm alarm;
        // One slot's parts in order: P passed, F failed, C cancelled.
        std::string results;
        std::vector<int> namedAt; // the parts (from 0) whose record names the slot
        bool lowAtEnd;
    };
    // Tracing "FFPPPFFF" at 50 % and 2 parts: part 1 leaves 0 of 2, low and named; part 3 brings 2
    // of 4 = 50 %, which lifts it; part 5 gives 3 of 6 = 50 %, still not below; part 6 gives 3 of
    // 7, about 42.9 %, named again; part 7 keeps it low. In "FFCCC" the cancelled parts leave 0 of
    // 2 as it was, so the slot stays low and is not named again.
    const Case cases[] = {
        { "nothing before the minimum of parts", { 95, 20 }, std::string(19, 'F'), {}, false },
        { "named at the minimum, then not again", { 95, 20 }, std::string(25, 'F'), { 19 }, true },
        { "19 of 20 is exactly 95 %: not below", { 95, 20 }, std::string(19, 'P') + "F", {},
            false },
        { "18 of 20 is below", { 95, 20 }, std::string(18, 'P') + "FF", { 19 }, true },
        { "recovers to the threshold, then falls again", { 50, 2 }, "FFPPPFFF", { 1, 6 }, true },
        { "a threshold of 0 never fires", { 0, 1 }, "FFFF", {}, false },
        { "cancelled parts do not reach the minimum", { 95, 20 },
            std::string(19, 'P') + std::string(5, 'C'), {}, false },
        { "nor take the yield down", { 95, 20 }, std::string(20, 'P') + std::string(5, 'C'), {},
            false },
        { "nor name a low slot again or lift it", { 50, 2 }, "FFCCC", { 1 }, true },
    };
    for (const Case& c : cases) {
        // All parts go to slot 3 at the shift start; the time plays no part here.
        ShiftTally tally(kShiftStart, c.alarm);
        std::vector<int> named;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            const Part part = On(PartOf(c.results[i]), 3);
            if (const std::optional<int> slot = tally.Add(RecordOf(part), kShiftStart)) {
                EXPECT_EQ(*slot, 3) << c.name;
                named.push_back(static_cast<int>(i));
            }
        }
        EXPECT_EQ(named, c.namedAt) << c.name;
        EXPECT_EQ(tally.Slot(3).low, c.lowAtEnd) << c.name;
    }
}

// ReadYieldAlarm takes Threshold and MinParts from the [Yield] section: section and key names
// match in any case, blanks around keys and values and a leading byte-order mark are ignored, and
// keys count only until the next section header. Each value that cannot be used keeps its default
// (95 % or 20 parts) and adds one problem text naming key and value. Threshold must lie from 0 to
// 100, so 101 is refused; MinParts must be a whole number of at least 1, so 0 and 2.5 are refused.
TEST(YieldAlarmSettings, TheYieldSectionSetsTheAlarmAndBadValuesKeepTheDefaults)
{
    struct Case
    {
        const char* name;
        const char* ini;
        double percent;
        int minParts;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        { "no section", "[Connection]\r\nDEV1=/dev/ttyUSB0\r\n", 95, 20, {} },
        { "both set", "[Connection]\r\n[Yield]\r\nThreshold=97.5\r\nMinParts=50\r\n", 97.5, 50,
            {} },
        { "case and blanks", "\xEF\xBB\xBF[YIELD]\r\n threshold = 90 \r\nminparts=5\r\n", 90, 5,
            {} },
        { "keys of another section are not taken", "[Yield]\r\n[Remote]\r\nThreshold=10\r\n", 95,
            20, {} },
        { "bad values", "[Yield]\r\nThreshold=ninety\r\nMinParts=0\r\n", 95, 20,
            { "[Yield] Threshold=ninety is no percentage from 0 to 100: the yield alarm stays at "
              "95 %",
                "[Yield] MinParts=0 is no whole number of at least 1: the yield alarm waits for 20 "
                "parts" } },
        { "out of range", "[Yield]\r\nThreshold=101\r\nMinParts=2.5\r\n", 95, 20,
            { "[Yield] Threshold=101 is no percentage from 0 to 100: the yield alarm stays at 95 %",
                "[Yield] MinParts=2.5 is no whole number of at least 1: the yield alarm waits for "
                "20 parts" } },
    };
    for (const Case& c : cases) {
        const YieldAlarmSettings settings = ReadYieldAlarm(c.ini);
        EXPECT_EQ(settings.alarm.percent, c.percent) << c.name;
        EXPECT_EQ(settings.alarm.minParts, c.minParts) << c.name;
        EXPECT_EQ(settings.problems, c.problems) << c.name;
    }
}

} // namespace
} // namespace vk::records
