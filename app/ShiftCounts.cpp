/*
 * Keeps a records::ShiftTally for the current shift. It starts at construction with a default
 * alarm, ChooseYieldAlarm swaps in the configured alarm and keeps that start, Count feeds in each
 * record, and NewShift restarts from now with the same alarm. Count and NewShift both call the
 * single watcher when one is set.
 */
#include "app/ShiftCounts.h"

#include "core/Clock.h"
#include "core/Format.h"
#include "data/FileResult.h"
#include "records/YieldAlarm.h"

namespace vk::app {

ShiftCounts::ShiftCounts(core::Station& station)
    : station_(station)
    , tally_(std::chrono::system_clock::now(), records::YieldAlarm {})
{ }

void ShiftCounts::ChooseYieldAlarm(const std::string& appDir)
{
    std::string text;
    // A missing file is no settings.
    data::ReadWholeFile(appDir + "ConfigVkg.ini", text);
    // Problems found in the file are logged one per line, and the alarm ReadYieldAlarm returns is
    // still used.
    const records::YieldAlarmSettings settings = records::ReadYieldAlarm(text);
    for (const std::string& problem : settings.problems)
        core::LogMessage(station_, "ConfigVkg.ini: " + problem + ".");
    // Nothing has been counted yet: the shift keeps its start.
    tally_ = records::ShiftTally(tally_.Start(), settings.alarm);
}

void ShiftCounts::NewShift()
{
    tally_ = records::ShiftTally(std::chrono::system_clock::now(), tally_.Alarm());
    core::LogMessage(station_,
        "New shift from " + core::LocalTimeText(tally_.Start(), "%Y-%m-%d %H:%M")
            + ": the production counts start again (the trace keeps every record).");
    if (changed_)
        changed_();
}

void ShiftCounts::Count(const records::TraceRecord& record)
{
    // Add returns a slot only when this record took that slot's yield below the alarm.
    if (const std::optional<int> slot = tally_.Add(record, std::chrono::system_clock::now())) {
        const records::ShiftTally::SlotCounts counts = tally_.Slot(*slot);
        // With no judged parts the yield reads as 0.
        core::LogMessage(station_,
            core::Format("C%d: yield %.1f %% this shift (%d of %d parts passed), below %g %%: "
                         "check C%d's socket and the chips it is given.",
                *slot, counts.parts.YieldPercent().value_or(0), counts.parts.passed,
                counts.parts.Judged(), tally_.Alarm().percent, *slot));
    }
    if (changed_)
        changed_();
}

} // namespace vk::app
