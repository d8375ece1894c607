// The station's shift: every record of an operation counted in it, the
// yield alarm from ConfigVkg.ini named in the memo, and a new shift.
#include "app/LedgerChoice.h"
#include "app/OperationRecords.h"
#include "app/ShiftCounts.h"
#include "core/EventLoop.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under the system temp path, named from the process id and a
// count that rises with every fixture, so runs in parallel processes or one after another never
// share a ConfigVkg.ini or a trace file; the destructor deletes it again.
class ShiftCounts : public testing::Test
{
protected:
    ShiftCounts()
    {
        dir = fs::temp_directory_path()
            / ("vk-shift-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir);
    }
    ~ShiftCounts() override { fs::remove_all(dir); }

    // The shift of a station whose program directory holds this
    // ConfigVkg.ini, counting the records of its operations.
    app::ShiftCounts& Start(const std::string& ini, bool traceOn)
    {
        std::ofstream(dir / "ConfigVkg.ini") << ini;
        settings.traceOn = traceOn;
        folder = dir.string();
        // The shift is made before the operation records because they are built on a reference to
        // it; Start replaces both, so each call begins with fresh counts.
        shift = std::make_unique<app::ShiftCounts>(st);
        operations = std::make_unique<app::OperationRecords>(
            st, settings, folder, project, link::SystemPaths {}, ledger, *shift);
        shift->ChooseYieldAlarm(dir.string() + "/");
        return *shift;
    }
    // Slot is the 0-based index: slot 0 is counted as C1 and slot 2 as C3 by the tally. A failure
    // carries code 0x31 and an error text, a pass code 0.
    void End(int slot, bool failed, engine::EndCause cause = engine::EndCause::Answer)
    {
        engine::OperationEnd end;
        end.automatic = true;
        end.failed = failed;
        end.code = failed ? 0x31 : 0;
        end.cause = cause;
        end.text = failed ? "数据编程校验错误!" : "编程操作成功！";
        operations->Ended(slot, end, "/dev/null");
    }
    // A substring match, so a prefix such as "C1: yield" counts every yield line for that slot.
    int MemoLinesWith(const std::string& text) const
    {
        return static_cast<int>(std::count_if(fixture.ui.memo.begin(), fixture.ui.memo.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    inline static int counter = 0;
    fs::path dir;
    test::StationFixture fixture;
    // Members are built in declaration order: fixture must come before st, and folder before
    // ledger, which is built from it.
    core::Station& st = *fixture.station;
    core::EventLoop loop;
    data::LogSettings settings;
    std::string folder;
    app::NamedProject project { st };
    app::LedgerChoice ledger { st, folder, loop };
    std::unique_ptr<app::ShiftCounts> shift;
    std::unique_ptr<app::OperationRecords> operations;
};

TEST_F(ShiftCounts, EveryRecordCountsWithOrWithoutTheTraceFileAndTheAlarmNamesASlotOnce)
{
    for (const bool traceOn : { true, false }) {
        SCOPED_TRACE(traceOn ? "trace on" : "trace off");
        fixture.ui.memo.clear();
        app::ShiftCounts& shift
            = Start("[Connection]\r\n[Yield]\r\nThreshold=90\r\nMinParts=2\r\n", traceOn);
        int changes = 0;
        shift.WatchShift([&] { ++changes; });
        for (int round = 0; round < 3; ++round) {
            End(0, false);
            End(2, true);
            // Taken from the slot (the window closed, a search, #CANCEL):
            // counted apart, and no part for the alarm's minimum.
            End(2, true, engine::EndCause::Cancelled);
        }
        // One change per record, cancelled ones included: 3 rounds of 3 ends.
        EXPECT_EQ(changes, 9);
        const records::ShiftTally& tally = shift.Tally();
        EXPECT_EQ(tally.Slot(1).parts, (records::PartCounts { 3, 0, 0 }));
        EXPECT_EQ(tally.Slot(3).parts, (records::PartCounts { 0, 3, 3 }));
        EXPECT_EQ(tally.Totals(), (records::PartCounts { 3, 3, 3 }));
        EXPECT_EQ(
            MemoLinesWith(
                "C3: yield 0.0 % this shift (0 of 2 parts passed), below 90 %: check C3's socket"),
            1);
        EXPECT_EQ(MemoLinesWith("C1: yield"), 0);
        // The trace file of today's local date exists only with the trace on, while the counts
        // above are the same either way.
        EXPECT_EQ(fs::exists(
                      dir / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now()))),
            traceOn);
        // Wiped between passes, so the second pass writes its own ini and starts with no trace
        // file.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

TEST_F(ShiftCounts, ANewShiftStartsTheCountsAgainFromNow)
{
    // The ini has no [Yield] section, so the alarm keeps its defaults, which gives the minimum of
    // 20 checked below.
    app::ShiftCounts& shift = Start("[Connection]\r\n", true);
    End(0, true);
    const auto before = std::chrono::system_clock::now();
    int changes = 0;
    shift.WatchShift([&] { ++changes; });
    // After one recorded failure, NewShift must notify once, move the start to now, zero the
    // counts and clear C1's last result.
    shift.NewShift();
    EXPECT_EQ(changes, 1);
    EXPECT_GE(shift.Start(), before);
    EXPECT_EQ(shift.Tally().Totals(), records::PartCounts {});
    EXPECT_FALSE(shift.Tally().Slot(1).last);
    // The alarm of the settings stays.
    EXPECT_EQ(shift.Tally().Alarm().minParts, 20);
    EXPECT_EQ(MemoLinesWith("New shift from "), 1);
    EXPECT_EQ(
        MemoLinesWith(": the production counts start again (the trace keeps every record)."), 1);
    // The operation's trace record was written all the same.
    std::ifstream trace(
        dir / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now())));
    std::string line;
    // Today's trace file still holds the record End wrote before NewShift.
    EXPECT_TRUE(std::getline(trace, line));
}

TEST_F(ShiftCounts, AYieldSettingThatCannotBeTakenIsNamedAndTheDefaultKept)
{
    app::ShiftCounts& shift = Start("[Yield]\r\nThreshold=high\r\n", true);
    EXPECT_EQ(
        MemoLinesWith(
            "ConfigVkg.ini: [Yield] Threshold=high is no percentage from 0 to 100: the yield alarm "
            "stays at 95 %."),
        1);
    // The value that cannot be used leaves the default of 95 %.
    EXPECT_EQ(shift.Tally().Alarm().percent, 95);
}

} // namespace
} // namespace vk
