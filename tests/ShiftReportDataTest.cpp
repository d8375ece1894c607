/*
 * Checks the shift report built from trace records. ReportTally takes records one by one through
 * Add, and Report turns them into per-slot counts, a ranked list of failure causes, the serial
 * range and the sets of projects, acc32 values, hosts and chips; ReportCsv renders its slot table.
 * ParseTraceTime reads the record times, and ReadShiftReportData reads the per-day trace files of
 * a folder for a time range, counting the lines it cannot read. Rows start from
 * test::SomeTraceRecord, so every field the tests leave alone is the same in every record.
 */
#include "records/ShiftReportData.h"

#include "support/TraceRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vk::records {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The field order is the order the table initialisers below fill.
struct Row
{
    int slot;
    bool ok;
    std::optional<int> code;
    const char* end;
    const char* result;
    std::optional<std::uint32_t> serial;
    const char* project;
    std::uint32_t acc32;
};

// Only the fields of Row are overwritten; host and chip keep the base record's values, which is
// why the report below finds one of each.
TraceRecord RecordOf(const Row& row)
{
    TraceRecord r = test::SomeTraceRecord();
    r.slot = row.slot;
    r.ok = row.ok;
    r.code = row.code;
    r.end = row.end;
    r.result = row.result;
    r.serial = row.serial;
    r.project = row.project;
    r.acc32 = row.acc32;
    return r;
}

TEST(ShiftReportData, CountsPartsCausesAndWhatWasMade)
{
    const Row rows[] = {
        { 1, true, 0, "answer", "编程操作成功！", 0x105, "job.pmw", 0x1000 },
        { 1, false, 0x31, "answer", "校验错误！", 0x106, "job.pmw", 0x1000 },
        { 2, true, 0, "answer", "编程操作成功！", 0x0FF, "job.pmw", 0x1000 },
        { 2, false, std::nullopt, "timeout", "No answer", std::nullopt, "job.pmw", 0x1000 },
        { 3, false, 0x31, "answer", "校验错误！", 0x200, "other.pmw", 0x2000 },
        { 3, false, 0x31, "answer", "校验错误！", std::nullopt, "other.pmw", 0 },
        { 10, false, 0x05, "answer", "芯片不空！", std::nullopt, "other.pmw", 0x2000 },
        // Cancelled parts: counted apart, no failure cause, out of the yield.
        { 1, false, std::nullopt, "cancelled", "Closing the program: cancelled", std::nullopt,
            "job.pmw", 0x1000 },
        { 4, false, std::nullopt, "cancelled", "Remote #CANCEL: cancelled", std::nullopt, "job.pmw",
            0x1000 },
    };
    ReportTally tally;
    for (const Row& row : rows)
        tally.Add(RecordOf(row));
    const ShiftReportData report = tally.Report("from", "to");

    struct Expected
    {
        int slot;
        PartCounts parts;
        std::optional<double> yield;
    };
    // Slots come out in ascending order. C1 has 1 passed, 1 failed and 1 cancelled part: the yield
    // leaves the cancelled one out, 1 of 2 = 50 %. C4 has only a cancelled part, so it has no
    // yield at all.
    const Expected expected[] = {
        { 1, { 1, 1, 1 }, 50.0 },
        { 2, { 1, 1, 0 }, 50.0 },
        { 3, { 0, 2, 0 }, 0.0 },
        { 4, { 0, 0, 1 }, std::nullopt },
        { 10, { 0, 1, 0 }, 0.0 },
    };
    ASSERT_EQ(report.slots.size(), std::size(expected));
    for (std::size_t i = 0; i < report.slots.size(); ++i) {
        SCOPED_TRACE("C" + std::to_string(expected[i].slot));
        EXPECT_EQ(report.slots[i].slot, expected[i].slot);
        EXPECT_EQ(report.slots[i].parts, expected[i].parts);
        EXPECT_EQ(report.slots[i].parts.YieldPercent(), expected[i].yield);
    }
    // 2 passed, 5 failed (one each in C1, C2 and C10, two in C3) and 2 cancelled.
    EXPECT_EQ(report.Totals(), (PartCounts { 2, 5, 2 }));

    // Most frequent first; equal counts in key order.
    ASSERT_EQ(report.causes.size(), 3u);
    // Keys are the code in hex, or the end when there is no code: 0x31 comes three times, 0x05 and
    // timeout once each, and "0x05" sorts before "timeout". Cancelled parts give no cause.
    EXPECT_EQ(report.causes[0].key, "0x31");
    EXPECT_EQ(report.causes[0].text, "校验错误！");
    EXPECT_EQ(report.causes[0].count, 3);
    EXPECT_EQ(report.causes[1].key, "0x05");
    EXPECT_EQ(report.causes[2].key, "timeout");

    // Records without a serial are skipped: the range runs from 0x0FF in C2 to 0x200 in C3.
    EXPECT_EQ(report.lowestSerial, 0x0FFu);
    EXPECT_EQ(report.highestSerial, 0x200u);
    EXPECT_EQ(report.projects, (std::set<std::string> { "job.pmw", "other.pmw" }));
    // The record with acc32 0 adds no value to the set.
    EXPECT_EQ(report.imageAcc32s, (std::set<std::uint32_t> { 0x1000, 0x2000 }));
    EXPECT_EQ(report.hosts, (std::set<std::string> { "line-3" }));
    EXPECT_EQ(report.chips, (std::set<std::string> { "KF8F4156QP" }));
    // The summary vkgen-job stats prints comes from the same counts: its
    // rows put each slot's passed first and its cancelled last.
    ASSERT_EQ(report.yield.slots.size(), 5u);
    EXPECT_EQ(report.yield.slots[0], (std::pair<int, PartCounts> { 1, { 1, 1, 1 } }));
    // A pass is listed under the result "ok".
    std::vector<std::string> slotOne;
    for (const YieldRow& row : report.yield.rows)
        if (row.slot == 1)
            slotOne.push_back(row.result);
    EXPECT_EQ(slotOne, (std::vector<std::string> { "ok", "0x31", "cancelled" }));
}

TEST(ShiftReportData, NoSerialNumbersGiveNoRange)
{
    ReportTally tally;
    tally.Add(
        RecordOf({ 1, true, 0, "answer", "编程操作成功！", std::nullopt, "job.pmw", 0x1000 }));
    const ShiftReportData report = tally.Report("", "");
    // With no serial in any record both ends stay empty, and a pass gives no cause.
    EXPECT_FALSE(report.lowestSerial);
    EXPECT_FALSE(report.highestSerial);
    EXPECT_TRUE(report.causes.empty());
}

TEST(ShiftReportData, ReadsTraceTimesWithTheirOffset)
{
    // All cases fall on one day, so utc only adds the time of day to that day's midnight UTC.
    const auto utc = [](int h, int m, int s, int ms) {
        return std::chrono::system_clock::time_point(
                   std::chrono::sys_days(std::chrono::year(2024) / 5 / 1))
            + std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s)
            + std::chrono::milliseconds(ms);
    };
    struct Case
    {
        const char* text;
        std::optional<std::chrono::system_clock::time_point> when;
    };
    // The offset is subtracted to get UTC: 10:22:33 at +02:00 is 08:22:33, and at -05:30 it is
    // 15:52:33. The fraction may be shorter than three digits (.5 is 500 ms). A time with no
    // offset, a space in place of T, a day the month lacks, hour 25, an offset without its colon
    // and the empty string give no time.
    const Case cases[] = {
        { "2024-05-01T10:22:33.123+02:00", utc(8, 22, 33, 123) },
        { "2024-05-01T10:22:33.123-05:30", utc(15, 52, 33, 123) },
        { "2024-05-01T10:22:33Z", utc(10, 22, 33, 0) },
        { "2024-05-01T10:22:33.5Z", utc(10, 22, 33, 500) },
        { "2024-05-01T10:22:33.123", std::nullopt },
        { "2024-05-01 10:22:33.123+02:00", std::nullopt },
        { "2024-02-30T10:22:33.123+02:00", std::nullopt },
        { "2024-05-01T25:22:33.123+02:00", std::nullopt },
        { "2024-05-01T10:22:33.123+0200", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTraceTime(c.text), c.when) << c.text;
}

class ShiftReportDataFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is also removed before use, so files left by an earlier run with the same
        // process id are never read.
        folder = fs::temp_directory_path() / ("vk-report-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A record written at when, into the trace file of its local day.
    void Write(
        std::chrono::system_clock::time_point when, int slot, bool ok, const std::string& tail = "")
    {
        // Appends one JSON line to the trace file of when's local day, then the tail as given with
        // no newline, which leaves a torn line at the end of that file.
        TraceRecord r = test::SomeTraceRecord();
        r.time = IsoLocalTime(when);
        r.slot = slot;
        r.ok = ok;
        r.code = ok ? 0 : 0x31;
        std::ofstream(folder / TraceFileName(LocalDate(when)), std::ios::app) << JsonText(
            ToJson(r)) << '\n' << tail;
    }

    fs::path folder;
};

// A night shift from 22:00 to 06:00 reads two days' files and only the
// records inside it; a torn line is counted and named, never fatal.
TEST_F(ShiftReportDataFiles, ARangeOverTwoDaysTakesTheRecordsBetweenItsTimes)
{
    // 22:00 local time; tm_mon counts from 0, and tm_isdst -1 lets mktime decide whether daylight
    // saving applies.
    std::tm evening {};
    evening.tm_year = 2024 - 1900;
    evening.tm_mon = 4;
    evening.tm_mday = 1;
    evening.tm_hour = 22;
    evening.tm_isdst = -1;
    const auto from = std::chrono::system_clock::from_time_t(std::mktime(&evening));
    const auto to = from + 8h;

    // The range holds from and leaves out to, so the records at from-1min and at to are not
    // counted. Inside it C1 has the pass at from and the failure at from+3h, and C2 the failure at
    // from+1h and the pass at to-1ms: 1 passed and 1 failed each.
    Write(from - 1min, 1, true); // before the shift
    Write(from, 1, true);
    Write(from + 1h, 2, false, "{\"time\":\"2024-05-01T23:3"); // the power failed here
    Write(from + 3h, 1, false); // after midnight: the next day's file
    Write(to - 1ms, 2, true);
    Write(to, 2, false); // the next shift's

    const ReportRead read = ReadShiftReportData(folder.string(), from, to);
    ASSERT_TRUE(read.read.ok) << read.read.error;
    const ShiftReportData& report = read.report;
    ASSERT_EQ(report.slots.size(), 2u);
    EXPECT_EQ(report.slots[0].parts, (PartCounts { 1, 1, 0 }));
    EXPECT_EQ(report.slots[1].parts, (PartCounts { 1, 1, 0 }));
    EXPECT_EQ(report.unreadable, 1);
    EXPECT_EQ(
        report.unreadableLines, (std::vector<std::string> { "trace-2024-05-01.jsonl line 4" }));
    EXPECT_EQ(report.from, IsoLocalTime(from));
    EXPECT_EQ(report.to, IsoLocalTime(to));
    // The first and last record times are those of the records inside the range.
    EXPECT_EQ(report.firstRecord, IsoLocalTime(from));
    EXPECT_EQ(report.lastRecord, IsoLocalTime(to - 1ms));

    // A day without a file is no error; a trace that cannot be read is.
    EXPECT_TRUE(ReadShiftReportData(folder.string(), from + 48h, to + 48h).read.ok);
    fs::remove(folder / "trace-2024-05-02.jsonl");
    // A directory in place of the next day's file cannot be read as a trace, so the whole read
    // fails and the error names that file.
    fs::create_directory(folder / "trace-2024-05-02.jsonl");
    const ReportRead broken = ReadShiftReportData(folder.string(), from, to);
    EXPECT_FALSE(broken.read.ok);
    EXPECT_NE(broken.read.error.find("trace-2024-05-02.jsonl"), std::string::npos)
        << broken.read.error;
}

TEST(ShiftReportDataCsv, IsTheSlotTableWithCrLf)
{
    // Three records in C1: the first fails with 0x31 and the next two pass, so 2 of 3 is written
    // as 66.7 with one decimal; C1's cancelled part only fills its own column.
    ReportTally tally;
    for (int i = 0; i < 3; ++i)
        tally.Add(
            RecordOf({ 1, i > 0, i > 0 ? 0 : 0x31, "answer", "", std::nullopt, "job.pmw", 1 }));
    // A hangup has no code but counts as failed, giving C10 a yield of 0.0.
    tally.Add(RecordOf({ 10, false, std::nullopt, "hangup", "", std::nullopt, "job.pmw", 1 }));
    const Row cancelled { 0, false, std::nullopt, "cancelled", "", std::nullopt, "job.pmw", 1 };
    for (const int slot : { 1, 4 }) {
        Row row = cancelled;
        row.slot = slot;
        tally.Add(RecordOf(row));
    }
    // A slot whose parts were all cancelled has no yield.
    EXPECT_EQ(ReportCsv(tally.Report("", "")),
        "slot,passed,failed,cancelled,yield_percent\r\n"
        "C1,2,1,1,66.7\r\n"
        "C4,0,0,1,\r\n"
        "C10,0,1,0,0.0\r\n");
    // With no records only the header is written, ended by CRLF like every row.
    EXPECT_EQ(
        ReportCsv(ReportTally().Report("", "")), "slot,passed,failed,cancelled,yield_percent\r\n");
}

} // namespace
} // namespace vk::records
