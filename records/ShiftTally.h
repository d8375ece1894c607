#pragma once

#include "core/SharedState.h"
#include "records/Trace.h"
#include "records/YieldAlarm.h"
#include "records/YieldTally.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vk::records {

// The counts of the current shift, as the production page shows them, fed
// one trace record at a time as the station writes them.
//
// Every record the trace gets is a part: each finished on-line operation
// and each completion report of a stand-alone programmer, passed, failed or
// cancelled as OutcomeOf decides. That is what `vkgen-job stats` and the
// shift report count from the trace files, so the page, the report and the
// tool agree on every figure of the same records. The counting itself is
// YieldTally's.
class ShiftTally
{
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // The parts per hour are measured over this much of the recent past.
    static constexpr std::chrono::minutes kRateWindow { 10 };

    ShiftTally(TimePoint start, YieldAlarm alarm);

    // When the shift started: the counts are those of records since then.
    TimePoint Start() const { return start_; }
    const YieldAlarm& Alarm() const { return alarm_; }

    // Counts one record, made at `at`. Returns its slot when this record
    // took the slot's yield below the alarm: the slot is named once, and
    // again only after it recovered and fell once more. A cancelled part
    // leaves the yield and the alarm as they were. A record of a slot
    // outside 1..kMaxSlots is not counted.
    std::optional<int> Add(const TraceRecord& record, TimePoint at);

    struct LastResult
    {
        std::string text; // the operator's text of the outcome
        std::string key; // ResultKey: "ok", "0x31", "timeout", "hangup", "cancelled"
        bool ok = false;
        TimePoint at;
    };
    struct SlotCounts
    {
        PartCounts parts;
        std::optional<LastResult> last;
        // Below the alarm now.
        bool low = false;
    };
    // slot: 1..kMaxSlots, as the operator counts them.
    SlotCounts Slot(int slot) const;

    // The whole station since the shift started.
    const PartCounts& Totals() const { return totals_; }

    // Parts per hour at `now`: the parts of the last kRateWindow, or of the
    // time since the shift started when that is shorter (but at least a
    // minute, so the first part does not claim thousands an hour).
    double PartsPerHour(TimePoint now) const;

    // A failure cause: the result key and the latest text that came with
    // it, and how many parts failed so. Cancelled parts are no failure.
    struct Cause
    {
        std::string key;
        std::string text;
        int count = 0;
    };
    // The most frequent causes first (ties by key), at most `limit`.
    std::vector<Cause> TopCauses(std::size_t limit) const;

private:
    TimePoint start_;
    YieldAlarm alarm_;
    YieldTally tally_;
    PartCounts totals_;
    std::array<std::optional<LastResult>, core::kMaxSlots> last_;
    std::array<bool, core::kMaxSlots> low_ {};
    // The latest text of each failure key.
    std::map<std::string, std::string> causeTexts_;
    // When the parts of the last kRateWindow were made, oldest first.
    std::deque<TimePoint> recent_;
};

} // namespace vk::records
