// The station's shift: every record of an operation counted in it, the
// yield alarm from ConfigVkg.ini named in the memo, and a new shift.
#include "app/Production.h"
#include "core/EventLoop.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vk::app {
namespace {

namespace fs = std::filesystem;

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

    // A production side whose program directory holds this ConfigVkg.ini.
    Production& Start(const std::string& ini, bool traceOn)
    {
        std::ofstream(dir / "ConfigVkg.ini") << ini;
        settings.traceOn = traceOn;
        production = std::make_unique<Production>(st, settings, link::SystemPaths {}, loop);
        production->SetFolder(dir.string());
        production->ChooseYieldAlarm(dir.string() + "/");
        return *production;
    }
    void End(int slot, bool failed, engine::EndCause cause = engine::EndCause::Answer)
    {
        engine::OperationEnd end;
        end.automatic = true;
        end.failed = failed;
        end.code = failed ? 0x31 : 0;
        end.cause = cause;
        end.text = failed ? "数据编程校验错误!" : "编程操作成功！";
        production->Ended(slot, end, "/dev/null");
    }
    int MemoLinesWith(const std::string& text) const
    {
        return static_cast<int>(std::count_if(fixture.ui.memo.begin(), fixture.ui.memo.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    inline static int counter = 0;
    fs::path dir;
    test::StationFixture fixture;
    core::Station& st = *fixture.station;
    core::EventLoop loop;
    data::LogSettings settings;
    std::unique_ptr<Production> production;
};

TEST_F(ShiftCounts, EveryRecordCountsWithOrWithoutTheTraceFileAndTheAlarmNamesASlotOnce)
{
    for (const bool traceOn : { true, false }) {
        SCOPED_TRACE(traceOn ? "trace on" : "trace off");
        fixture.ui.memo.clear();
        Production& production
            = Start("[Connection]\r\n[Yield]\r\nThreshold=90\r\nMinParts=2\r\n", traceOn);
        int changes = 0;
        production.WatchShift([&] { ++changes; });
        for (int round = 0; round < 3; ++round) {
            End(0, false);
            End(2, true);
            // Taken from the slot (the window closed, a search, #CANCEL):
            // counted apart, and no part for the alarm's minimum.
            End(2, true, engine::EndCause::Cancelled);
        }
        EXPECT_EQ(changes, 9);
        const records::ShiftTally& shift = production.Shift();
        EXPECT_EQ(shift.Slot(1).parts, (records::PartCounts { 3, 0, 0 }));
        EXPECT_EQ(shift.Slot(3).parts, (records::PartCounts { 0, 3, 3 }));
        EXPECT_EQ(shift.Totals(), (records::PartCounts { 3, 3, 3 }));
        EXPECT_EQ(
            MemoLinesWith(
                "C3: yield 0.0 % this shift (0 of 2 parts passed), below 90 %: check C3's socket"),
            1);
        EXPECT_EQ(MemoLinesWith("C1: yield"), 0);
        EXPECT_EQ(fs::exists(
                      dir / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now()))),
            traceOn);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

TEST_F(ShiftCounts, ANewShiftStartsTheCountsAgainFromNow)
{
    Production& production = Start("[Connection]\r\n", true);
    End(0, true);
    const auto before = std::chrono::system_clock::now();
    int changes = 0;
    production.WatchShift([&] { ++changes; });
    production.NewShift();
    EXPECT_EQ(changes, 1);
    EXPECT_GE(production.ShiftStart(), before);
    EXPECT_EQ(production.Shift().Totals(), records::PartCounts {});
    EXPECT_FALSE(production.Shift().Slot(1).last);
    // The alarm of the settings stays.
    EXPECT_EQ(production.Shift().Alarm().minParts, 20);
    EXPECT_EQ(MemoLinesWith("New shift from "), 1);
    EXPECT_EQ(
        MemoLinesWith(": the production counts start again (the trace keeps every record)."), 1);
    // The operation's trace record was written all the same.
    std::ifstream trace(
        dir / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now())));
    std::string line;
    EXPECT_TRUE(std::getline(trace, line));
}

TEST_F(ShiftCounts, AYieldSettingThatCannotBeTakenIsNamedAndTheDefaultKept)
{
    Production& production = Start("[Yield]\r\nThreshold=high\r\n", true);
    EXPECT_EQ(
        MemoLinesWith(
            "ConfigVkg.ini: [Yield] Threshold=high is no percentage from 0 to 100: the yield alarm "
            "stays at 95 %."),
        1);
    EXPECT_EQ(production.Shift().Alarm().percent, 95);
}

} // namespace
} // namespace vk::app
