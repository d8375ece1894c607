#pragma once

#include "data/FileResult.h"
#include "records/Trace.h"
#include "records/YieldAlarm.h"
#include "records/YieldTally.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vk::records {

// What a production report shows of the trace records between two times
// (a shift, a day, a range of days): the parts per slot, why they failed,
// and what was made (jobs, chips, images, serial numbers) where.
struct ReportSlot
{
    int slot = 0; // counted from 1
    PartCounts parts;
};

// One failure cause: the result key ("0x31", "timeout", "hangup") with the
// operator's text of it, and how many parts failed so.
struct ReportCause
{
    std::string key;
    std::string text;
    int count = 0;
};

struct ShiftReportData
{
    std::string from; // the times the report covers, as the trace writes them
    std::string to;
    std::string firstRecord; // the times of the first and the last record counted
    std::string lastRecord;
    std::vector<ReportSlot> slots; // by slot
    std::vector<ReportCause> causes; // most frequent first
    std::set<std::string> projects;
    std::set<std::string> chips;
    std::set<std::uint32_t> imageAcc32s; // ACC32 of the images the station held
    std::set<std::string> hosts;
    std::optional<std::uint32_t> lowestSerial;
    std::optional<std::uint32_t> highestSerial;
    // A slot below this yield is marked (the station's yield alarm,
    // ConfigVkg.ini [Yield] Threshold=).
    double yieldThreshold = YieldAlarm {}.percent;
    // The summary vkgen-job stats prints, counted by the same tally.
    YieldSummary yield;
    // Lines that are no record (a line torn by a crash, an edit); the first
    // kNamedUnreadableLines named by file and line.
    int unreadable = 0;
    std::vector<std::string> unreadableLines;
    // Every slot's parts together.
    PartCounts Totals() const;
};

inline constexpr std::size_t kNamedUnreadableLines = 10;

// Counts records into a report one at a time, so a reader need not hold a
// range's records. Every record is a part, as vkgen-job stats counts them;
// a cancelled part is no failure cause.
class ReportTally
{
public:
    void Add(const TraceRecord& record);
    // A line that is no record: where names it ("trace-2024-05-01.jsonl line 7").
    void AddUnreadable(const std::string& where);
    ShiftReportData Report(const std::string& from, const std::string& to) const;

private:
    YieldTally yield_;
    std::map<std::pair<std::string, std::string>, int> causes_; // (key, text): parts
    ShiftReportData seen_;
};

// The records of one trace file into tally; with from or to, only those
// whose time lies in [from, to) (a record without a readable time is then
// counted unreadable). A missing file adds nothing; a file that cannot be
// read to its end is an error.
data::FileResult AddTraceFile(const std::string& path,
    std::optional<std::chrono::system_clock::time_point> from,
    std::optional<std::chrono::system_clock::time_point> to, ReportTally& tally);

// The report of the trace files in folder between from and to, reading the
// file of every local day the range touches.
struct ReportRead
{
    ShiftReportData report;
    data::FileResult read;
};
ReportRead ReadShiftReportData(const std::string& folder,
    std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to);

// The time of a trace record ("2024-05-01T10:22:33.123+02:00", offset or
// "Z"); nothing for a text that is no such time.
std::optional<std::chrono::system_clock::time_point> ParseTraceTime(std::string_view text);

// The per-slot table as CSV for a spreadsheet: a header row, one row per
// slot (passed, failed, cancelled, the yield; no yield for a slot without a
// part that passed or failed), CR LF line ends like the station's other
// text files.
std::string ReportCsv(const ShiftReportData& report);

} // namespace vk::records
