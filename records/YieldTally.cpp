/*
 * Sorts trace records into passed, failed or cancelled parts and tallies them per slot and per
 * result key, along with each row's programming time. YieldTally fills both maps as records
 * arrive, Summary copies them out in key order, and SummariseTrace runs the same path over a whole
 * vector.
 */
#include "records/YieldTally.h"

#include "core/Format.h"

#include <algorithm>
#include <limits>

namespace vk::records {

PartOutcome OutcomeOf(const TraceRecord& record)
{
    // A record marked ok passes whatever its end says; only a record that did not pass is split by
    // its end into cancelled or failed.
    if (record.ok)
        return PartOutcome::Passed;
    return record.end == "cancelled" ? PartOutcome::Cancelled : PartOutcome::Failed;
}

void PartCounts::Add(PartOutcome outcome, int parts)
{
    switch (outcome) {
    case PartOutcome::Passed:
        passed += parts;
        break;
    case PartOutcome::Failed:
        failed += parts;
        break;
    case PartOutcome::Cancelled:
        cancelled += parts;
        break;
    }
}

PartCounts& PartCounts::operator+=(const PartCounts& more)
{
    passed += more.passed;
    failed += more.failed;
    cancelled += more.cancelled;
    return *this;
}

std::optional<double> PartCounts::YieldPercent() const
{
    if (Judged() == 0)
        return std::nullopt;
    return 100.0 * passed / Judged();
}

std::string ResultKey(const TraceRecord& r)
{
    switch (OutcomeOf(r)) {
    case PartOutcome::Passed:
        return "ok";
    case PartOutcome::Cancelled:
        return "cancelled";
    case PartOutcome::Failed:
        break;
    }
    if (r.end == "timeout" || r.end == "hangup")
        return r.end;
    // A failure with a code is keyed by that code in at least two hex digits, so code 49 gives
    // "0x31"; a failure with no code falls back to its end text.
    return r.code ? core::Format("0x%0.2x", *r.code) : r.end;
}

void YieldTally::Add(const TraceRecord& r)
{
    const PartOutcome outcome = OutcomeOf(r);
    const std::string key = ResultKey(r);
    // The key orders rows by slot, then by outcome in enum order, then by key text, which is the
    // order YieldSummary promises; the row's own fields repeat the key for the copy.
    YieldRow& row = rows_[{ r.slot, outcome, key }];
    row.slot = r.slot;
    row.outcome = outcome;
    row.result = key;
    ++row.count;
    // A corrupted record may claim an absurd time: the sum stops at the
    // largest it can hold instead of overflowing.
    const std::int64_t ms = std::max<std::int64_t>(r.ms, 0);
    // A row already at the largest value less 5, given 10 more ms, stays at the largest value.
    row.totalMs = ms > std::numeric_limits<std::int64_t>::max() - row.totalMs
        ? std::numeric_limits<std::int64_t>::max()
        : row.totalMs + ms;
    slots_[r.slot].Add(outcome);
}

YieldSummary YieldTally::Summary() const
{
    YieldSummary summary;
    for (const auto& [key, row] : rows_)
        summary.rows.push_back(row);
    summary.slots.assign(slots_.begin(), slots_.end());
    return summary;
}

PartCounts YieldTally::Slot(int slot) const
{
    const auto found = slots_.find(slot);
    return found == slots_.end() ? PartCounts {} : found->second;
}

YieldSummary SummariseTrace(const std::vector<TraceRecord>& records)
{
    YieldTally tally;
    for (const TraceRecord& r : records)
        tally.Add(r);
    return tally.Summary();
}

} // namespace vk::records
