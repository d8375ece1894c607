#pragma once

#include "records/Trace.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vk::records {

// What a trace record counts as. Every record is one part: passed when its
// `ok` says so; cancelled when its operation was taken from the slot before
// it ended (end "cancelled": the window closed, a device search, a remote
// #CANCEL, another command), which says nothing about the chip or the
// socket; failed otherwise. This is the one place that decides it: the
// production page, the shift report and vkgen-job stats all count by it.
enum class PartOutcome { Passed, Failed, Cancelled };
PartOutcome OutcomeOf(const TraceRecord& record);

// Parts by outcome, and the yield over them: passed / (passed + failed).
// Cancelled parts are counted apart and left out of the yield.
struct PartCounts
{
    int passed = 0;
    int failed = 0;
    int cancelled = 0;

    void Add(PartOutcome outcome, int parts = 1);
    PartCounts& operator+=(const PartCounts& more);
    // Every part, cancelled ones too.
    int Parts() const { return passed + failed + cancelled; }
    // The parts the yield is taken over.
    int Judged() const { return passed + failed; }
    // 0 to 100; none while no part has passed or failed.
    std::optional<double> YieldPercent() const;
    bool operator==(const PartCounts&) const = default;
};

// The result key of a record: "ok", a failure ("0x31", "timeout",
// "hangup") or "cancelled".
std::string ResultKey(const TraceRecord& record);

// A day's yield: per slot and per result, with the programming time.
struct YieldRow
{
    int slot = 0;
    PartOutcome outcome = PartOutcome::Passed;
    std::string result; // ResultKey
    int count = 0;
    std::int64_t totalMs = 0;
};
struct YieldSummary
{
    // Ordered by slot, then the passed, the failures by key, the cancelled.
    std::vector<YieldRow> rows;
    // Per slot, in slot order.
    std::vector<std::pair<int, PartCounts>> slots;
    int skipped = 0;
};

// The yield counted one record at a time, so a reader need not hold a
// day's records to summarise them.
class YieldTally
{
public:
    void Add(const TraceRecord& record);
    YieldSummary Summary() const;
    // The slot's parts so far.
    PartCounts Slot(int slot) const;

private:
    std::map<std::tuple<int, PartOutcome, std::string>, YieldRow> rows_;
    std::map<int, PartCounts> slots_;
};
YieldSummary SummariseTrace(const std::vector<TraceRecord>& records);

} // namespace vk::records
