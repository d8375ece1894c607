// How trace records count as parts: passed, failed or cancelled, under
// which result key, and the tally of a day's records.
#include "records/YieldTally.h"

#include "support/TraceRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vk::records {
namespace {

TEST(PartOutcome, EachRecordIsPassedFailedOrCancelledUnderOneKey)
{
    struct Case
    {
        const char* name;
        bool ok;
        const char* end;
        std::optional<int> code;
        PartOutcome outcome;
        const char* key;
    };
    // The end field decides the outcome: cancelled wins over any code, and ok records pass under
    // the key "ok", 0x80 included. A failure's key is its code in hex when it has one, otherwise
    // the end's name.
    const Case cases[] = {
        { "passed", true, "answer", 0, PartOutcome::Passed, "ok" },
        { "stand-alone pass", true, "report", 0x80, PartOutcome::Passed, "ok" },
        { "verify difference", false, "answer", 0x31, PartOutcome::Failed, "0x31" },
        { "stand-alone failure", false, "report", 0x34, PartOutcome::Failed, "0x34" },
        { "time-out", false, "timeout", std::nullopt, PartOutcome::Failed, "timeout" },
        { "hang-up", false, "hangup", std::nullopt, PartOutcome::Failed, "hangup" },
        { "cancelled", false, "cancelled", std::nullopt, PartOutcome::Cancelled, "cancelled" },
        // The end decides, whatever code a record carries with it.
        { "cancelled with a code", false, "cancelled", 0x00, PartOutcome::Cancelled, "cancelled" },
    };
    for (const Case& c : cases) {
        TraceRecord r = test::SomeTraceRecord();
        r.ok = c.ok;
        r.end = c.end;
        r.code = c.code;
        EXPECT_EQ(OutcomeOf(r), c.outcome) << c.name;
        EXPECT_EQ(ResultKey(r), c.key) << c.name;
    }
}

TEST(PartCounts, TheYieldIsTakenOverPassedAndFailedOnly)
{
    struct Case
    {
        PartCounts parts;
        int judged;
        std::optional<double> yield;
    };
    // Yield is passed over passed plus failed, times 100; cancelled parts are left out, so {3,1,6}
    // gives 3/4 = 75.0 just like {3,1,0}. With nothing judged there is no yield instead of a
    // division by zero, while {0,2,1} judges 2 and yields 0.0.
    const Case cases[] = {
        { { 0, 0, 0 }, 0, std::nullopt },
        { { 0, 0, 4 }, 0, std::nullopt },
        { { 3, 1, 0 }, 4, 75.0 },
        { { 3, 1, 6 }, 4, 75.0 },
        { { 0, 2, 1 }, 2, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parts.passed << " passed, " << c.parts.failed
                                        << " failed, " << c.parts.cancelled << " cancelled");
        EXPECT_EQ(c.parts.Judged(), c.judged);
        EXPECT_EQ(c.parts.YieldPercent(), c.yield);
    }
}

TEST(YieldTally, RowsGoByOutcomeThenKeyAndTheSlotsCountEachOutcome)
{
    const auto record = [](int slot, bool ok, const char* end, std::optional<int> code) {
        TraceRecord r = test::SomeTraceRecord();
        r.slot = slot;
        r.ok = ok;
        r.end = end;
        r.code = code;
        return r;
    };
    // Six records over two slots; the two cancelled records on C2 fall into one row with count 2.
    const YieldSummary summary = SummariseTrace({
        record(2, false, "cancelled", std::nullopt),
        record(2, false, "timeout", std::nullopt),
        record(1, false, "cancelled", std::nullopt),
        record(2, true, "answer", 0),
        record(2, false, "answer", 0x31),
        record(2, false, "cancelled", std::nullopt),
    });
    std::vector<std::string> rows;
    for (const YieldRow& row : summary.rows)
        rows.push_back(
            "C" + std::to_string(row.slot) + " " + row.result + " " + std::to_string(row.count));
    // Rows sort by slot, then by outcome (passed, failed, cancelled), then by key within an
    // outcome, so on C2 "0x31" comes before "timeout".
    EXPECT_EQ(rows,
        (std::vector<std::string> {
            "C1 cancelled 1", "C2 ok 1", "C2 0x31 1", "C2 timeout 1", "C2 cancelled 2" }));
    // Each pair is a slot with its passed, failed and cancelled counts: C2 has one ok, the 0x31
    // and the timeout as failed, and two cancelled.
    EXPECT_EQ(summary.slots,
        (std::vector<std::pair<int, PartCounts>> { { 1, { 0, 0, 1 } }, { 2, { 1, 2, 2 } } }));
}

TEST(YieldTally, TheDaysTimeStopsAtTheLargestItCanHold)
{
    TraceRecord slow = test::SomeTraceRecord();
    // Two of these sum past the int64 maximum; the row's total stops at the maximum instead of
    // wrapping, and all three records still land in one row.
    slow.ms = std::numeric_limits<std::int64_t>::max() - 10;
    const YieldSummary summary = SummariseTrace({ slow, slow, test::SomeTraceRecord() });
    ASSERT_EQ(summary.rows.size(), 1u);
    EXPECT_EQ(summary.rows[0].count, 3);
    EXPECT_EQ(summary.rows[0].totalMs, std::numeric_limits<std::int64_t>::max());
}

} // namespace
} // namespace vk::records
