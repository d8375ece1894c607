/*
 * Keeps the running counts of one shift. Add feeds each record to a YieldTally for per-slot and
 * per-result counts, to the station totals, to the slot's last result and to a deque of times for
 * the rate. Slot works out the low flag from the tally on each call, and Add compares it with the
 * flag it stored to report only a fall. TopCauses rebuilds the failure counts from the tally's
 * summary and adds the latest text for each key.
 */
#include "records/ShiftTally.h"

#include <algorithm>

namespace vk::records {

ShiftTally::ShiftTally(TimePoint start, YieldAlarm alarm)
    : start_(start)
    , alarm_(alarm)
{ }

std::optional<int> ShiftTally::Add(const TraceRecord& record, TimePoint at)
{
    if (record.slot < 1 || record.slot > core::kMaxSlots)
        return std::nullopt;
    tally_.Add(record);
    const PartOutcome outcome = OutcomeOf(record);
    totals_.Add(outcome);
    const std::string key = ResultKey(record);
    last_[record.slot - 1] = LastResult { record.result, key, record.ok, at };
    if (outcome == PartOutcome::Failed)
        causeTexts_[key] = record.result;
    recent_.push_back(at);
    // Times at or before `at` minus the window are dropped, so a part exactly ten minutes old no
    // longer counts.
    while (!recent_.empty() && recent_.front() <= at - kRateWindow)
        recent_.pop_front();

    const SlotCounts counts = Slot(record.slot);
    bool& wasLow = low_[record.slot - 1];
    // Only a change from not low to low names the slot; staying low returns nothing.
    const bool fell = counts.low && !wasLow;
    wasLow = counts.low;
    return fell ? std::optional<int>(record.slot) : std::nullopt;
}

ShiftTally::SlotCounts ShiftTally::Slot(int slot) const
{
    SlotCounts counts;
    if (slot < 1 || slot > core::kMaxSlots)
        return counts;
    counts.parts = tally_.Slot(slot);
    counts.last = last_[slot - 1];
    const int judged = counts.parts.Judged();
    // Compared without division: with percent 90, 8 passed of 10 judged gives 800 < 900, so the
    // slot is low.
    counts.low = judged > 0 && judged >= alarm_.minParts
        && 100.0 * counts.parts.passed < alarm_.percent * judged;
    return counts;
}

double ShiftTally::PartsPerHour(TimePoint now) const
{
    const auto parts = std::count_if(recent_.begin(), recent_.end(),
        [&](TimePoint at) { return at > now - kRateWindow && at <= now; });
    // Example: 3 parts two minutes into the shift give 3 × 60 / 2 = 90 an hour; one part ten
    // seconds in uses the one-minute floor and gives 60.
    const auto span = std::clamp<std::chrono::system_clock::duration>(
        now - start_, std::chrono::minutes(1), kRateWindow);
    return static_cast<double>(parts) * std::chrono::duration<double>(std::chrono::hours(1)) / span;
}

std::vector<ShiftTally::Cause> ShiftTally::TopCauses(std::size_t limit) const
{
    // The map keeps the keys in order, which the stable sort keeps for equal counts.
    std::map<std::string, int> counts;
    for (const YieldRow& row : tally_.Summary().rows)
        if (row.outcome == PartOutcome::Failed)
            counts[row.result] += row.count;
    std::vector<Cause> causes;
    for (const auto& [key, count] : counts) {
        const auto text = causeTexts_.find(key);
        // A key with no stored text gets an empty text.
        causes.push_back({ key, text == causeTexts_.end() ? std::string() : text->second, count });
    }
    // Stable: equal counts stay in key order.
    std::stable_sort(causes.begin(), causes.end(),
        [](const Cause& a, const Cause& b) { return a.count > b.count; });
    if (causes.size() > limit)
        causes.resize(limit);
    return causes;
}

} // namespace vk::records
