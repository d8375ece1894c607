#pragma once

#include "core/Station.h"
#include "records/ShiftTally.h"
#include "records/Trace.h"

#include <functional>
#include <string>

namespace vk::app {

// The current shift's counts, fed with every record the trace gets
// (whether or not the trace file is on). The shift starts when the station
// does and again at NewShift; a slot whose yield falls below the alarm is
// named in the memo.
class ShiftCounts
{
public:
    explicit ShiftCounts(core::Station& station);

    // At start: the yield alarm of the program directory's ConfigVkg.ini
    // ([Yield]); a value that cannot be taken is named in the memo and the
    // built-in one is kept. Before the first record of the shift.
    void ChooseYieldAlarm(const std::string& appDir);
    // The record counts in the shift; a slot whose yield it took below the
    // alarm is named in the memo.
    void Count(const records::TraceRecord& record);
    // "New shift": the counts start again from now (the trace keeps every
    // record); the memo says when.
    void NewShift();

    const records::ShiftTally& Tally() const { return tally_; }
    // When the current shift started: the one place that knows it.
    records::ShiftTally::TimePoint Start() const { return tally_.Start(); }
    // Called after each record is counted and after a new shift started
    // (the production page); one watcher.
    void WatchShift(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    core::Station& station_;
    records::ShiftTally tally_;
    std::function<void()> changed_;
};

} // namespace vk::app
