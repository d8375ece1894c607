// "vkgen-job project create|show": the real program makes a project that
// the station opens with the settings given, and refuses broken files.
#include "app/ProjectCommands.h"
#include "support/StationFixture.h"

#include "support/JobRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

class ProjectJobToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
            / ("vk-prjtool-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        fs::create_directories(dir);
        // 4 + 3 flash bytes of a KF8 part.
        std::ofstream(dir / "kf8.hex", std::ios::binary)
            << ":0400000012345678E8\r\n:03001000010203E7\r\n:00000001FF\r\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool in dir with "project" put before the arguments, keeps both streams for later
    // checks and returns the exit code.
    int Run(const std::string& arguments)
    {
        const test::ProgramRun run = test::RunJobTool(dir, "project " + arguments);
        out = run.out;
        err = run.err;
        return run.exitCode;
    }

    bool Printed(const std::string& line) const
    {
        // True when some output line ends with line, since only the trailing newline is required.
        return out.find(line + "\n") != std::string::npos;
    }

    static inline int runs = 0;
    fs::path dir;
    std::string out;
    std::string err;
};

TEST_F(ProjectJobToolTest, CreateThenShowAndOpenInTheStation)
{
    // One create run sets every option that show prints back below.
    ASSERT_EQ(Run("create --chip KF8F4156QP --sn on --sn-start 0x1000 --sn-step 4 --sn-address "
                  "0x3FF0 --sn-big-endian off "
                  "--count-limit 2500 --auto-detect on --chip-in 600 --chip-out 900 --power-on 200 "
                  "--reset 50 "
                  "--run-after on --level 3.3 --blank 00 --option on -o job.pmw kf8.hex"),
        0)
        << err;
    EXPECT_TRUE(Printed("Created Project File : job.pmw")) << out;
    ASSERT_EQ(Run("show job.pmw"), 0) << err;
    for (const char* line :
        { "chip=KF8F4156QP", "file=kf8.hex", "flash=0x00000000..0x00003FFF (16 KB)", "sn=on",
            "snStart=0x00001000", "snStep=4", "snAddress=0x00003FF0", "snBigEndian=off",
            "countLimit=2500", "autoDetect=on", "chipIn=600 ms", "chipOut=900 ms", "powerOn=200 ms",
            "reset=50 ms", "runAfter=on", "level=3.3V", "blank=00", "option=on" })
        EXPECT_TRUE(Printed(line)) << line << "\n" << out;

    test::StationFixture f;
    core::Station& st = *f.station;
    ASSERT_TRUE(app::OpenProject(st, (dir / "job.pmw").string()));
    // From the first record of kf8.hex, whose four bytes 12 34 56 78 sit at address 0.
    EXPECT_EQ(st.images.FlashImage[0], 0x12);
    // The second record puts 01 02 03 at 0x10 to 0x12, so 0x12 holds 03.
    EXPECT_EQ(st.images.FlashImage[0x12], 0x03);
    // Byte 0x13 got no data, so it holds the blank fill.
    EXPECT_EQ(st.images.FlashImage[0x13], 0x00) << "blank fill 00";
    EXPECT_EQ(st.shared.serial.SNValue, 0x1000u);
    EXPECT_EQ(st.controls.SpinEditNum, 2500u);
    EXPECT_TRUE(st.controls.CheckBoxCtrl);
    // --blank 00 is stored as choice 0 of the blank fill group.
    EXPECT_EQ(st.controls.RadioGrpBKF, 0);
    // Without --series, show reports the chip name and the serial number address.
    EXPECT_TRUE(Printed("series=KF8F4156QP@0x00003FF0 (chip@address)")) << out;
}

// --series names the job's series; the file carries it after the project,
// the station takes it from there, and a name that names no series writes
// no file.
TEST_F(ProjectJobToolTest, CreateNamesTheSeriesTheJobKeeps)
{
    // The quotes keep the name with its space as one argument.
    ASSERT_EQ(Run("create --chip KF8F4156QP --sn on --series \"灯控板 LOT-7\" -o job.pmw kf8.hex"), 0) << err;
    ASSERT_EQ(Run("show job.pmw"), 0) << err;
    EXPECT_TRUE(Printed("series=灯控板 LOT-7 (named)")) << out;
    test::StationFixture f;
    ASSERT_TRUE(app::OpenProject(*f.station, (dir / "job.pmw").string()));
    EXPECT_EQ(f.station->job.series, "灯控板 LOT-7");

    // Exit 2 marks a bad argument. A name with a blank at either end is refused before any file is
    // written.
    EXPECT_EQ(Run("create --chip KF8F4156QP --series \" LOT\" -o x.pmw kf8.hex"), 2);
    EXPECT_NE(err.find("begins or ends with a blank"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "x.pmw"));
}

TEST_F(ProjectJobToolTest, Refusals)
{
    ASSERT_EQ(Run("create --chip KF8F4156QP -o job.pmw kf8.hex"), 0) << err;
    fs::create_directories(dir / "folder.pmw");
    std::ofstream(dir / "end.hex") << ":00000001FF\r\n";
    // The literal is split because the hex escape would take the following E into itself.
    std::ofstream(dir / "fw.dat") << "\x7F"
                                     "ELF";
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(data::ReadWholeFile((dir / "job.pmw").string(), bytes));
    // Spoiling the tag makes show report corrupted data.
    bytes[3431] ^= 0x01; // the "MFM" tag
    std::ofstream(dir / "bad.pmw", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));

    struct Case
    {
        const char* arguments;
        int exit;
        const char* message;
    };
    // Exit 2 is given for argument errors such as a range, an on/off value, a missing -o or an
    // unknown subcommand. Exit 1 is given for files and chips that fail.
    const Case cases[] = {
        { "show bad.pmw", 1, "Project File Data Has Been Corrupted! (code 13)" },
        { "show kf8.hex", 1, "Not Valid Tarnix Project File!" },
        { "show none.pmw", 1, "cannot open" },
        { "show folder.pmw", 1, "cannot open \"folder.pmw\"" },
        { "create --chip NoSuchChip -o x.pmw kf8.hex", 1, "unknown chip" },
        { "create --chip KF8F4156QP -o x.pmw none.hex", 1, "no project written" },
        { "create --chip KF8F4156QP -o x.pmw end.hex", 1, "\"end.hex\" holds no data record" },
        { "create --chip KF8F4156QP -o x.pmw fw.dat", 1, "\"fw.dat\": unknown file type" },
        { "create --chip KF8F4156QP --chip-in 10 -o x.pmw kf8.hex", 2,
            "--chip-in: takes a number from 300 to 1500, not \"10\"" },
        { "create --chip KF8F4156QP --sn maybe -o x.pmw kf8.hex", 2,
            "--sn: takes on or off, not \"maybe\"" },
        { "create --chip KF8F4156QP kf8.hex", 2, "-o is required" },
        { "rename job.pmw", 2, "unknown subcommand" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(c.arguments), c.exit);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // None of the create refusals wrote x.pmw.
    EXPECT_FALSE(fs::exists(dir / "x.pmw"));
}

// "vkgen-job load" takes the names objcopy and srec_cat write by what the
// file holds, fails on a file that holds no job, and says how much lies
// beyond the chip (KF8F4156QP: 16 KiB).
TEST_F(ProjectJobToolTest, LoadTellsWhatEachFileGaveTheChip)
{
    // One S1 record holding the same four bytes at address 0 as fw.ihx, so both give the same sum.
    std::ofstream(dir / "fw.srec") << "S0030000FC\r\nS107000012345678E4\r\nS9030000FC\r\n";
    std::ofstream(dir / "fw.ihx") << ":0400000012345678E8\r\n:00000001FF\r\n";
    // Four bytes from 0x3FFE: 0x3FFE and 0x3FFF fit the 16 KiB flash, and 0x4000 and 0x4001 lie
    // beyond it, hence 2 bytes.
    std::ofstream(dir / "over.hex") << ":043FFE0012345678AB\r\n";
    std::ofstream(dir / "end.hex") << ":00000001FF\r\n";
    std::ofstream(dir / "fw.dat") << "\x7F"
                                     "ELF";
    struct Case
    {
        const char* file;
        int exit;
        const char* out; // a line of stdout, or of stderr on a failure
    };
    // 0x12 + 0x34 + 0x56 + 0x78 = 0x114.
    const Case cases[] = {
        { "fw.srec", 0, "目标文件 ACC32 CheckSum = 0x00000114" },
        { "fw.ihx", 0, "目标文件 ACC32 CheckSum = 0x00000114" },
        { "over.hex", 0,
            "2 bytes of \"over.hex\" lie beyond the chip's flash end 0x00003FFF and will not be "
            "programmed." },
        { "end.hex", 1,
            "vkgen-job: error: \"end.hex\" holds no data record: nothing is loaded from it." },
        { "fw.dat", 1, "vkgen-job: error: Cannot load \"fw.dat\": unknown file type." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const test::ProgramRun run
            = test::RunJobTool(dir, std::string("load --chip KF8F4156QP ") + c.file);
        EXPECT_EQ(run.exitCode, c.exit) << run.err;
        // A success is checked on stdout and a failure on stderr.
        const std::string& text = c.exit == 0 ? run.out : run.err;
        EXPECT_NE(text.find(c.out), std::string::npos) << text;
        if (c.exit != 0) {
            // A failed load must not print checksums for an empty image.
            EXPECT_EQ(run.out.find("CheckSum"), std::string::npos) << "no report of a blank image";
        }
    }
}

} // namespace
} // namespace vk
