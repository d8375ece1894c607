// Log configuration file, system-named and operator-named log files, and
// the dialog's rules.
#include "data/LogFile.h"
#include "support/FileSizeLimit.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder, made in SetUp and deleted in TearDown, so files one
// test writes cannot affect another.
class LogFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name joins the process id with a per-process counter. With pid 4711, the
        // first two tests use vk-log-4711-1 and vk-log-4711-2, so neither tests in one run nor
        // test processes running side by side share a folder.
        dir = fs::temp_directory_path()
            / ("vk-log-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        fs::create_directories(dir);
    }
    // remove_all also deletes every log and config file the test wrote inside the folder.
    void TearDown() override { fs::remove_all(dir); }

    void WriteConfig(const std::string& text)
    {
        // Binary mode writes the "\r\n" line ends exactly as given.
        std::ofstream(dir / "RirOzoV.cfg", std::ios::binary) << text;
    }

    // Reads in binary so the comparisons see the exact bytes, CR LF included.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::vector<std::string> Lines(int count)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back("> 12:34:56 line " + std::to_string(i));
        return lines;
    }

    // Shared by all fixture objects and raised once per SetUp, which keeps each folder name unique
    // within the process.
    static inline int runs = 0;
    fs::path dir;
};

TEST_F(LogFileTest, ConfigurationLines)
{
    // Each case gives the config text to write and the settings ReadLogConfig must return for it.
    struct Case
    {
        const char* name;
        const char* file; // nullptr: no file
        bool enabled;
        int creat;
        int mod;
        const char* logName;
    };
    const Case cases[] = {
        { "no file keeps the defaults", nullptr, true, 0, 0, "ZedAVu2021.log" },
        { "another first line keeps the defaults", "[Other]\r\nDnLog\r\nCustomer\r\n[EndCfg]\r\n",
            true, 0, 0, "ZedAVu2021.log" },
        { "operator file with full path",
            "[ConfigLog]\r\nDnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=/var/log/line "
            "3.log\r\n[EndCfg]\r\n",
            false, 1, 2, "/var/log/line 3.log" },
        { "empty SpcFile clears the name", "[ConfigLog]\r\nCustomer\r\nSpcFile=\r\n[EndCfg]\r\n",
            true, 1, 0, "" },
        { "lower-case keys are ignored",
            "[ConfigLog]\r\ndnlog\r\ncustomer\r\ncusdef1\r\n[EndCfg]\r\n", true, 0, 0,
            "ZedAVu2021.log" },
        { "nothing after [EndCfg] counts", "[ConfigLog]\r\nSystem\r\n[EndCfg]\r\nCustomer\r\n",
            true, 0, 0, "ZedAVu2021.log" },
        { "LF line ends and no end line", "[ConfigLog]\nCustomer\nCusDef1", true, 1, 1,
            "ZedAVu2021.log" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the config first keeps the file of an earlier case out of the "no file" case.
        fs::remove(dir / "RirOzoV.cfg");
        if (c.file)
            WriteConfig(c.file);
        // The folder is passed with a trailing slash here and without one at 105, so both forms
        // must work.
        const data::LogSettings s = data::ReadLogConfig(dir.string() + "/");
        EXPECT_EQ(s.CheckBoxLog, c.enabled);
        EXPECT_EQ(s.RadioGrpCreat, c.creat);
        EXPECT_EQ(s.RadioGrpMod, c.mod);
        EXPECT_EQ(s.EditLogName, c.logName);
    }

    // Default settings are enabled and system-named, so they write EnLog and System and no SpcFile
    // line.
    data::LogSettings s;
    ASSERT_TRUE(data::WriteLogConfig(dir.string(), s));
    EXPECT_EQ(Read(dir / "RirOzoV.cfg"), "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n");
    // The fields in order are CheckBoxLog, RadioGrpCreat, EditLogName and RadioGrpMod, so this
    // gives unticked, operator-named and mode 2, which is written as DnLog, Customer and CusDef2.
    s = { false, 1, "C:/logs/a.log", 2 };
    ASSERT_TRUE(data::WriteLogConfig(dir.string(), s));
    EXPECT_EQ(Read(dir / "RirOzoV.cfg"),
        "[ConfigLog]\r\nDnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=C:/logs/a.log\r\n[EndCfg]\r\n");
    const data::LogSettings back = data::ReadLogConfig(dir.string());
    EXPECT_FALSE(back.CheckBoxLog);
    EXPECT_EQ(back.RadioGrpMod, 2);
    EXPECT_EQ(back.EditLogName, "C:/logs/a.log");
}

// Slashes, dashes and colons in the date and time become underscores. Fields are not padded, so
// "9:05:33" stays "9_05_33".
TEST_F(LogFileTest, SystemNamedFileNameAndFolder)
{
    EXPECT_EQ(data::SystemLogFileName("2024/01/31", "9:05:33"), "VurAZE_2024_01_31_9_05_33.log");
    EXPECT_EQ(data::SystemLogFileName("2024-01-31", "09:05:33"), "VurAZE_2024_01_31_09_05_33.log");
    // The folder comes from the first non-empty path. The first path is used as it stands, the
    // second gets "/velkorgenkfx" and the third gets "/.local/state/velkorgenkfx" before
    // "VurAZExLogS".
    EXPECT_EQ(data::SystemLogFolder({ "/opt/vk/", "/state", "/home/op" }), "/opt/vk/VurAZExLogS");
    EXPECT_EQ(
        data::SystemLogFolder({ "", "/state", "/home/op" }), "/state/velkorgenkfx/VurAZExLogS");
    EXPECT_EQ(data::SystemLogFolder({ "", "", "/home/op" }),
        "/home/op/.local/state/velkorgenkfx/VurAZExLogS");
}

TEST_F(LogFileTest, SystemNamedLogNeedsMoreThanSixLines)
{
    test::StationFixture f;
    f.clock.shortDate = "2024/01/31";
    f.clock.longTime = "9:05:33";
    const data::LogSettings system;
    const fs::path folder = dir / "state" / "VurAZExLogS";
    // With six lines or fewer nothing is written and the folder is not even created. Seven lines
    // is the smallest count that gives a file.
    EXPECT_FALSE(data::WriteLogFile(*f.station, system, Lines(6), folder.string()));
    EXPECT_FALSE(fs::exists(folder));
    const auto written = data::WriteLogFile(*f.station, system, Lines(7), folder.string());
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::path(*written), folder / "VurAZE_2024_01_31_9_05_33.log");
    EXPECT_EQ(Read(*written).substr(0, 22), "> 12:34:56 line 0\r\n> 1");

    // A folder that cannot be made: a file stands in its place.
    std::ofstream(dir / "blocked") << "x";
    // "blocked" is a regular file, so no folder can be made beneath it. The write fails and a
    // message box reports it.
    EXPECT_FALSE(data::WriteLogFile(
        *f.station, system, Lines(7), (dir / "blocked" / "VurAZExLogS").string()));
    EXPECT_TRUE(f.ui.messages.back().text.starts_with("Write Log File error!\n"))
        << f.ui.messages.back().text;

    data::LogSettings off;
    off.CheckBoxLog = false;
    EXPECT_FALSE(data::WriteLogFile(*f.station, off, Lines(20), folder.string()))
        << "an unticked box writes no log";
}

TEST_F(LogFileTest, OperatorNamedFileReplaceAndAppend)
{
    test::StationFixture f;
    const fs::path path = dir / "line.log";
    // Operator-named (RadioGrpCreat 1) in append mode (RadioGrpMod 2).
    data::LogSettings s { true, 1, path.string(), 2 };
    // Two runs appending: the header once, at the top.
    ASSERT_TRUE(data::WriteLogFile(*f.station, s, { "a" }, ""));
    ASSERT_TRUE(data::WriteLogFile(*f.station, s, { "b", "c" }, ""));
    EXPECT_EQ(Read(path), "Tarnix Log File!\r\na\r\nb\r\nc\r\n");
    // Modes 0 and 1 both replace the whole file with the new lines alone, dropping the header and
    // the earlier lines.
    for (int mode : { 0, 1 }) {
        s.RadioGrpMod = mode;
        ASSERT_TRUE(data::WriteLogFile(*f.station, s, { "new" }, ""));
        EXPECT_EQ(Read(path), "new\r\n") << mode;
    }
    // An empty name in operator-named mode writes nothing.
    s.EditLogName.clear();
    EXPECT_FALSE(data::WriteLogFile(*f.station, s, { "x" }, ""));
    s.EditLogName = (dir / "no-such-folder" / "x.log").string();
    s.RadioGrpMod = 2;
    // Shows that the empty-name failure posted no message, so the single message counted below
    // comes from the missing folder.
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_FALSE(data::WriteLogFile(*f.station, s, { "x" }, ""));
    ASSERT_EQ(f.ui.messages.size(), 1u) << "an operator file that cannot be written is said";
    EXPECT_NE(f.ui.messages[0].text.find("no-such-folder"), std::string::npos)
        << f.ui.messages[0].text;
}

// A disk that fills while the log is written (here: files may not grow past
// 1024 bytes) leaves the earlier log whole in every mode and says so with
// the reason; the same write without the limit goes through.
TEST_F(LogFileTest, AFailedWriteKeepsTheEarlierLogAndSaysSo)
{
    struct Case
    {
        const char* name;
        int create; // RadioGrpCreat
        int mode; // RadioGrpMod
    };
    const Case cases[] = {
        { "system-named", 0, 0 },
        { "operator, new file", 1, 0 },
        { "operator, replace", 1, 1 },
        { "operator, append", 1, 2 },
    };
    // The earlier content is far over the 1024-byte limit applied below, and the 200 lines come to
    // 4090 bytes. So a new file, a replacement and an append all fail.
    const std::string earlier(4000, 'e');
    for (const Case& c : cases) {
        test::StationFixture f;
        f.clock.shortDate = "2024/01/31";
        f.clock.longTime = "9:05:33";
        // Each case writes in its own folder, so the single-entry count at 207 sees only that
        // case's files.
        const fs::path folder = dir / c.name;
        const fs::path path
            = c.create == 0 ? folder / "VurAZE_2024_01_31_9_05_33.log" : folder / "line.log";
        fs::create_directories(folder);
        std::ofstream(path, std::ios::binary) << earlier;
        const data::LogSettings s { true, c.create, path.string(), c.mode };
        {
            // The limit lasts only for this block, so the second write at 215 runs without it.
            const test::FileSizeLimit full(1024);
            EXPECT_FALSE(data::WriteLogFile(*f.station, s, Lines(200), folder.string())) << c.name;
        }
        EXPECT_EQ(Read(path), earlier) << c.name;
        // Exactly one entry remains: the failed write left no partial or temporary file beside the
        // log.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << c.name;
        ASSERT_EQ(f.ui.messages.size(), 1u) << c.name;
        EXPECT_TRUE(f.ui.messages[0].text.starts_with("Write Log File error!\n"))
            << f.ui.messages[0].text;
        EXPECT_NE(f.ui.messages[0].text.find("File too large"), std::string::npos)
            << f.ui.messages[0].text;

        ASSERT_TRUE(data::WriteLogFile(*f.station, s, Lines(200), folder.string())) << c.name;
        // Only append mode keeps the earlier 4000 bytes at the start. The system-named case and
        // modes 0 and 1 replace them.
        EXPECT_EQ(Read(path).starts_with(earlier), c.mode == 2) << c.name;
        // Either way the file holds the 4090 bytes of new lines, so it exceeds 4000 bytes.
        EXPECT_GT(fs::file_size(path), 4000u) << c.name;
    }
}

TEST_F(LogFileTest, DialogRules)
{
    test::StationFixture f;
    // Opened with default, system-named settings, the name field and browse button start disabled.
    data::LogConfigDialog d = data::ShowLogConfigDialog({});
    EXPECT_TRUE(d.RadioGrpCreatEnabled);
    EXPECT_FALSE(d.EditLogNameEnabled);
    EXPECT_FALSE(d.SpeedButtonOPEnabled);

    // The mode is set to 2 first to show that choosing operator-named resets it to 0.
    d.settings.RadioGrpMod = 2;
    data::RadioGrpCreatClick(d, 1);
    EXPECT_TRUE(d.RadioGrpModEnabled && d.SpeedButtonOPEnabled && d.EditLogNameEnabled);
    EXPECT_EQ(d.settings.RadioGrpMod, 0);
    data::SpeedButtonOPChosen(d, "/tmp/chosen.log");
    EXPECT_EQ(d.settings.EditLogName, "/tmp/chosen.log");

    // Unticking disables all four controls. Ticking again enables them for the current create
    // choice.
    d.settings.CheckBoxLog = false;
    data::CheckBoxLogClick(d);
    EXPECT_FALSE(d.RadioGrpCreatEnabled || d.RadioGrpModEnabled || d.SpeedButtonOPEnabled
        || d.EditLogNameEnabled);
    d.settings.CheckBoxLog = true;
    data::CheckBoxLogClick(d);
    EXPECT_TRUE(d.RadioGrpCreatEnabled && d.EditLogNameEnabled);

    // In operator-named mode an empty name blocks OK, shows the message and moves the focus to the
    // name field.
    d.settings.EditLogName.clear();
    EXPECT_FALSE(data::LogConfigOkClick(*f.station, d));
    EXPECT_EQ(f.ui.messages.back().text, "请输入有效的Log文件名称！");
    EXPECT_TRUE(d.focusOnName);
    // Switching back to system-named makes the same empty name acceptable.
    data::RadioGrpCreatClick(d, 0);
    EXPECT_TRUE(data::LogConfigOkClick(*f.station, d)) << "system-named mode needs no name";

    // Closing copies the dialog's settings into kept and writes the config. System-named settings
    // write no SpcFile line, even though the name is empty.
    data::LogSettings kept;
    data::LogConfigDialogClose(dir.string(), d, kept);
    EXPECT_EQ(kept.RadioGrpCreat, 0);
    EXPECT_EQ(Read(dir / "RirOzoV.cfg"), "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n");
}

} // namespace
} // namespace vk
