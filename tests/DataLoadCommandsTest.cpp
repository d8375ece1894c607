/*
 * Drives the Load Object File, Load More and Load EEP Data File commands against a small-flash
 * station with no EEP data. It reads files written to a temporary directory. LoadHooks carries the
 * family and binary-offset callbacks that a test may set. Each test checks the images, checksums,
 * memo lines, status panels, message boxes and flags that a load leaves behind. A failed load must
 * clear imageLoaded so that Save refuses to write.
 */
#include "data/ObjectFileLoad.h"

#include "app/ApplySettings.h"
#include "chips/ChipCatalogue.h"
#include "chips/ChipSelection.h"
#include "core/Format.h"
#include "data/Checksum.h"
#include "data/HexViews.h"
#include "data/SaveCommands.h"
#include "support/DataFiles.h"
#include "support/DataStation.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace vk::data {
namespace {

using core::Format;
using test::HexLine;
using test::SLine;

class DataLoadCommands : public testing::Test
{
protected:
    DataLoadCommands()
    {
        // Tests that need an EEP window set eepSize themselves; 0 means no EEP lines in the
        // reports.
        fixture.UseSmallFlash();
        station.chip.eepSize = 0;
    }

    // Message texts in the order they were shown, without their kinds.
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : fixture.ui.messages)
            texts.push_back(message.text);
        return texts;
    }

    test::DataStation fixture;
    core::Station& station = *fixture.station;
    core::Images& images = station.images;
    core::Controls& controls = station.controls;
    test::TempDir dir;
    // Default-constructed hooks. Tests assign only the callbacks they count or use.
    LoadHooks hooks;
};

TEST_F(DataLoadCommands, EveryCommandNeedsASelectedChip)
{
    // Each command checks chipConfirmed first, so all three show the same Information box and
    // leave flash, memo and imageLoaded untouched.
    station.shared.chipConfirmed = false;
    const std::string path = dir.Write("a.hex", HexLine(0, 0, { 1 }) + "\n");
    const std::vector<std::uint8_t> flash = images.FlashImage;
    LoadObjectFileCommand(station, path, hooks);
    LoadMoreCommand(station, path, hooks);
    LoadEepDataFileCommand(station, path);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(3, "请先选择芯片型号！"));
    EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Information);
    EXPECT_TRUE(fixture.ui.memo.empty());
    EXPECT_TRUE(images.FlashImage == flash);
    EXPECT_FALSE(station.shared.imageLoaded);
}

TEST_F(DataLoadCommands, LoadObjectFileWritesTheFlashReportInOrder)
{
    controls.RadioGrpBKF = 1; // blank with 0xFF
    station.chip.eepSize = 0x100;
    station.chip.eepStart = 0x00810000;
    station.chip.eepEnd = 0x008100FF;
    images.OptionImage[7] = 0x5A;
    const std::string path = dir.Write("prog.hex", HexLine(0, 0x0010, { 1, 2, 3, 4 }) + "\r\n:00000001FF\r\n");
    LoadObjectFileCommand(station, path, hooks);

    // acc is 64 KiB of 0xFF blank (0xFF0000), minus the four blank bytes the data replaces (4 ×
    // 0xFF), plus the data 1+2+3+4 = 10.
    const std::uint16_t crc = CrcChecksum(images.FlashImage, 0, 0xFFFF);
    const std::uint32_t acc = 0xFF0000 - 4 * 0xFF + 10;
    // The file window is 0x0010..0x0013 with ACC32 10. The EEP sum is taken over 0x100 blank bytes
    // of 0xFF, so its ACC is 0xFF00.
    const std::vector<std::string> expected = {
        "> 12:34:56 File \"" + path + "\" has been loaded!",
        "",
        "> 12:34:56 目标文件首地址 = 0x0010.",
        "> 12:34:56 目标文件尾地址 = 0x0013.",
        "> 12:34:56 目标文件 ACC32 CheckSum = 0x0000000A",
        "",
        "> 12:34:56 目标Flash首地址 = 0x0000.",
        "> 12:34:56 目标Flash尾地址 = 0xFFFF.",
        "",
        Format("> 12:34:56 Chip Main Flash ACC32 CheckSum = 0x%0.8x", acc),
        Format("> 12:34:56 Main Flash CRC/ACC CheckSum = 0x%0.4x/0x%0.4x", unsigned { crc }, acc & 0xFFFF),
        "",
        "> 12:34:56 目标EEP Data首地址 = 0x810000.",
        "> 12:34:56 目标EEP Data尾地址 = 0x8100FF.",
        "",
        "",
        Format("> 12:34:56 EEP Data CRC/ACC CheckSum = 0x%0.4x/0x%0.4x",
            unsigned { CrcChecksum(std::vector<std::uint8_t>(0x100, 0xFF), 0, 0xFF) }, 0xFF00u),
    };
    EXPECT_EQ(fixture.ui.memo, expected);
    EXPECT_EQ(fixture.ui.statusPanels[0], "文件校验和：0x0000000A");
    EXPECT_EQ(fixture.ui.statusPanels[1], Format("芯片校验和：0x%0.8x", acc));
    EXPECT_EQ(fixture.ui.statusPanels[2], path);
    EXPECT_EQ(images.LoadedFileName, "prog.hex");
    EXPECT_EQ(controls.ProductEdit, "prog.hex");
    EXPECT_EQ(images.FlashAcc32, acc);
    EXPECT_EQ(images.FlashCrc, crc);
    EXPECT_EQ(images.OptionImage[7], 0x5A) << "the option image is not blanked";
    EXPECT_TRUE(station.shared.imageLoaded);
    // 64 KiB of flash in 16-byte rows gives 0x1000 rows.
    EXPECT_EQ(controls.HexViewer.rowCount, 0x1000u);
    EXPECT_FALSE(controls.ChkBoxEEP) << "the EEP view shows only blank bytes";
}

TEST_F(DataLoadCommands, BlankValueFollowsTheRadioGroup)
{
    // RadioGrpBKF 0 blanks with 0x00 and 1 with 0xFF. The flash is blanked up to 0x2007FF, and the
    // EEP image through at least 0xFFFF.
    for (const int item : { 0, 1 }) {
        controls.RadioGrpBKF = item;
        std::fill(images.FlashImage.begin(), images.FlashImage.end(), 0x5A);
        std::fill(images.EepImage.begin(), images.EepImage.end(), 0x5A);
        LoadObjectFileCommand(station, dir.Write("x.hex", HexLine(0, 0x10, { 1 }) + "\n"), hooks);
        const std::uint8_t blank = item == 0 ? 0x00 : 0xFF;
        EXPECT_EQ(images.FlashImage[0], blank);
        EXPECT_EQ(images.FlashImage[0x2007FF], blank);
        EXPECT_EQ(images.FlashImage[0x200800], 0x5A) << "the slack is not blanked";
        EXPECT_EQ(images.EepImage[0xFFFF], blank);
        EXPECT_TRUE(station.shared.imageLoaded);
    }
    // After the last pass, with blank 0xFF, one byte 0xFF became 1.
    EXPECT_EQ(images.FlashAcc32, 0xFF0000u - 0xFF + 1)
        << "a blank 64 KiB 0xFF flash with one byte 1";
}

// The extensions the station knows pick their reader; any other name
// (objcopy and srec_cat write .srec, .s28, .s37, .ihx, ...) is read by what
// the file holds.
TEST_F(DataLoadCommands, ExtensionOrContentPicksTheReader)
{
    // The same record at 0x20 in each format, so every case must end with 0xA1 there.
    const std::string hex = HexLine(0, 0x20, { 0xA1 }) + "\n";
    const std::string srec = SLine(1, 0x20, { 0xA1 }) + "\n";
    const std::pair<const char*, std::string> cases[] = {
        { "a.hex", hex },
        { "a.HeX", hex },
        { "a.s19", srec },
        { "a.S10", srec },
        { "a.mot", srec },
        { "a.srec", srec },
        { "a.s28", SLine(2, 0x20, { 0xA1 }) + "\n" },
        { "a.s37", SLine(3, 0x20, { 0xA1 }) + "\n" },
        { "a.ihx", hex },
        { "a.ihex", "\r\n\r\n" + hex },
        { "a.txt", srec },
        { "dir.hex/noext", hex },
    };
    // A directory named dir.hex makes sure the extension is taken from the file name, not from the
    // path.
    std::filesystem::create_directories(dir.File("dir.hex"));
    for (const auto& [name, contents] : cases) {
        // Cleared before each load so a reader that misses the record cannot pass on the byte from
        // the case before.
        images.FlashImage[0x20] = 0;
        LoadObjectFileCommand(station, dir.Write(name, contents), hooks);
        EXPECT_EQ(images.FlashImage[0x20], 0xA1) << name;
        EXPECT_TRUE(station.shared.imageLoaded) << name;
    }
    EXPECT_TRUE(fixture.ui.messages.empty());
}

// A file whose type cannot be told, or that holds no data record, loads
// nothing: an error names the file and no image is marked loaded.
TEST_F(DataLoadCommands, FilesWithoutAJobFailToLoad)
{
    // Loading a good file first makes imageLoaded true, so each failure must visibly clear it.
    const std::string good = dir.Write("good.hex", HexLine(0, 0x10, { 1, 2 }) + "\n");
    struct Case
    {
        const char* name;
        std::string contents;
        const char* error; // what the error box says after the file's name
    };
    // Content that matches no reader is an unknown type. A readable file with only end or header
    // records, or an empty file, holds no data record.
    const Case cases[] = {
        { "fw.elf",
            "\x7F"
            "ELF",
            "\": unknown file type." },
        { "notes.txt", "S is not a record", "\": unknown file type." },
        { "blank.srec", " \r\n", "\": unknown file type." },
        { "empty.hex", "", "\" holds no data record" },
        { "end-only.hex", ":00000001FF\n", "\" holds no data record" },
        { "header-only.s19", "S00600004844521B\nS9030000FC\n", "\" holds no data record" },
        { "end-only.ihx", ":00000001FF\r\n", "\" holds no data record" },
        { "empty.bin", "", "\" holds no data record" },
    };
    for (const Case& c : cases) {
        // Both commands must fail the same way and write the same memo line.
        for (const bool more : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (more ? " (Load More)" : ""));
            LoadObjectFileCommand(station, good, hooks);
            ASSERT_TRUE(station.shared.imageLoaded);
            fixture.ui.messages.clear();
            const std::string path = dir.Write(c.name, c.contents);
            if (more)
                LoadMoreCommand(station, path, hooks);
            else
                LoadObjectFileCommand(station, path, hooks);
            EXPECT_FALSE(station.shared.imageLoaded);
            ASSERT_EQ(fixture.ui.messages.size(), 1u);
            EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Error);
            EXPECT_NE(fixture.ui.messages[0].text.find(path + c.error), std::string::npos)
                << fixture.ui.messages[0].text;
            EXPECT_EQ(fixture.ui.memo.back(),
                "> 12:34:56 File \"" + path
                    + "\" did not load completely: no image is loaded. Load an object file again "
                      "before "
                      "programming or downloading.");
        }
    }
}

// Data of the flash window past the chip's end is kept as loaded, and the
// memo says how much of it no programmer will write.
TEST_F(DataLoadCommands, DataPastTheChipIsCountedInTheMemo)
{
    // A 1 KiB chip ending at 0x3FF, with blank 0x00, so a byte at 0x400 that is not 0 came from
    // the file.
    station.chip.flashEnd = 0x3FF;
    station.chip.flashSizeKB = 1;
    controls.RadioGrpBKF = 0; // blank with 0x00
    struct Case
    {
        const char* name;
        std::string contents;
        std::uint32_t beyond; // 0: no such line
        std::uint8_t first; // the image byte just past the chip
    };
    // across.hex writes 0x3FC..0x401: 2 bytes past the end, the first being 5. two.s19 writes 0x20
    // bytes from 0x3F0 to 0x40F: 0x10 bytes past. across.bin holds 0x403 bytes from 0: 3 bytes
    // past.
    const Case cases[] = {
        { "inside.hex", HexLine(0, 0x3FC, { 1, 2, 3, 4 }) + "\n", 0, 0 },
        { "across.hex", HexLine(0, 0x3FC, { 1, 2, 3, 4, 5, 6 }) + "\n", 2, 5 },
        { "two.s19",
            SLine(1, 0x3F0, std::vector<std::uint8_t>(0x20, 7)) + "\n" + SLine(1, 0x3FF, { 1 })
                + "\n",
            0x10, 7 },
        { "across.bin", std::string(0x403, '\x01'), 3, 1 },
    };
    for (const Case& c : cases) {
        fixture.ui.memo.clear();
        const std::string path = dir.Write(c.name, c.contents);
        LoadObjectFileCommand(station, path, hooks);
        EXPECT_TRUE(station.shared.imageLoaded) << c.name;
        EXPECT_EQ(images.FlashImage[0x400], c.first) << c.name << ": the data is kept";
        const std::string line
            = Format("> 12:34:56 %u bytes of \"%s\" lie beyond the chip's flash end 0x000003FF and "
                     "will not be programmed.",
                c.beyond, path.c_str());
        // The count line appears exactly once when bytes lie past the end, and never otherwise.
        const bool shown = std::find(fixture.ui.memo.begin(), fixture.ui.memo.end(), line)
            != fixture.ui.memo.end();
        EXPECT_EQ(shown, c.beyond != 0) << c.name;
        EXPECT_EQ(std::count_if(fixture.ui.memo.begin(), fixture.ui.memo.end(),
                      [](const std::string& l) {
                          return l.find("lie beyond the chip") != std::string::npos;
                      }),
            c.beyond ? 1 : 0)
            << c.name;
    }
}

TEST_F(DataLoadCommands, LoadMoreOverlaysAndReportsTheNewFileAlone)
{
    // Load More writes over the image without blanking it, so byte 0x100 from a.hex survives.
    LoadObjectFileCommand(station, dir.Write("a.hex", HexLine(0, 0x0100, { 1, 2 }) + "\n"), hooks);
    fixture.ui.memo.clear();
    LoadMoreCommand(station, dir.Write("b.s19", SLine(1, 0x0040, { 7 }) + "\n"), hooks);
    EXPECT_EQ(images.FlashImage[0x0100], 1);
    EXPECT_EQ(images.FlashImage[0x0040], 7);
    // The file window and FileSum describe b.s19 alone. FlashAcc32 covers the whole flash, 1+2+7 =
    // 10, with blank 0x00.
    EXPECT_EQ(images.DataStartAddr, 0x40u);
    EXPECT_EQ(images.DataEndAddr, 0x40u);
    EXPECT_EQ(images.FileSum, 7u);
    EXPECT_EQ(images.FlashAcc32, 10u);
    EXPECT_EQ(images.LoadedFileName, "a.hex") << "only Load Object File names the file";
    ASSERT_GE(fixture.ui.memo.size(), 3u);
    // memo[2] follows the loaded line and a blank line, as in the full report.
    EXPECT_EQ(fixture.ui.memo[2], "> 12:34:56 目标文件首地址 = 0x0040.");
}

TEST_F(DataLoadCommands, FlagsFollowTheDataSeen)
{
    // The S3 record at 0x1FFFF800 lands as option data and the one at 0x00810000 as EEP data.
    station.chip.eepSize = 0x400; // only a chip with EEP data has an EEP window
    station.shared.withEep = false;
    LoadObjectFileCommand(station,
        dir.Write("a.s19", SLine(3, 0x1FFFF800, { 0x12, 0x34 }) + "\n" + SLine(3, 0x00810000, { 9 }) + "\n"), hooks);
    EXPECT_TRUE(images.OptionDataLoaded);
    EXPECT_TRUE(controls.CheckBoxOpt);
    EXPECT_TRUE(station.shared.withEep);
    EXPECT_TRUE(controls.ChkBoxEEP);

    // Without EEP data no EEP view refresh sets the box from the image.
    station.chip.eepSize = 0;
    // The second load has no option record, so the option flags are cleared. With eepSize 0 the
    // EEP box keeps its earlier value.
    LoadObjectFileCommand(station, dir.Write("b.hex", HexLine(0, 0, { 1 }) + "\n"), hooks);
    EXPECT_FALSE(images.OptionDataLoaded);
    EXPECT_FALSE(controls.CheckBoxOpt);
    EXPECT_TRUE(controls.ChkBoxEEP) << "withEep is left as it was";
}

TEST_F(DataLoadCommands, FamilyHooksRunForTheirParts)
{
    int kf8Calls = 0;
    int kf32Calls = 0;
    // The KF8 hook runs after the option codes are decoded and CheckBoxOpt is set, and only when
    // option data was loaded.
    hooks.decodeKf8OptionCodes = [&](core::Station& s) {
        ++kf8Calls;
        EXPECT_EQ(s.chip.optionCode0, 0x12);
        EXPECT_EQ(s.chip.optionCode1, 0x34);
        EXPECT_TRUE(s.controls.CheckBoxOpt);
    };
    hooks.showKf32OptionData = [&](core::Station&) { ++kf32Calls; };
    const std::string withOption = dir.Write("o.s19", SLine(3, 0x1FFFF800, { 0x12, 0x34 }) + "\n");
    const std::string plain = dir.Write("p.s19", SLine(1, 0, { 1 }) + "\n");

    station.chip.chipFamily = core::kFamilyChipOn;
    station.chip.chipVariant = 0x10; // KF8
    LoadObjectFileCommand(station, plain, hooks);
    EXPECT_EQ(kf8Calls, 0) << "no option data, no decode";
    LoadObjectFileCommand(station, withOption, hooks);
    EXPECT_EQ(kf8Calls, 1);
    EXPECT_EQ(kf32Calls, 0);

    // For this KF32 setting the option-view hook runs even for a file without option data, and the
    // generic option tab is hidden.
    station.chip.chipVariant = 0x80; // KF32
    station.chip.optionKind = 1;
    LoadObjectFileCommand(station, plain, hooks);
    EXPECT_EQ(kf8Calls, 1);
    EXPECT_EQ(kf32Calls, 1);
    EXPECT_FALSE(controls.TabSheetCfgVisible) << "KF32 parts use their own option view";

    // For this family the generic tab shows the option bytes: 0x24 bytes give 3 rows, rounded up.
    station.chip.chipFamily = core::kFamilySinOne;
    station.chip.optionSize = 0x24;
    LoadObjectFileCommand(station, plain, hooks);
    EXPECT_TRUE(controls.TabSheetCfgVisible);
    EXPECT_EQ(controls.CfgDataView.rowCount, 3u);
    EXPECT_EQ(kf32Calls, 1);
}

TEST_F(DataLoadCommands, BinaryGoesToTheOffsetAndWarnsBeyondTheChip)
{
    station.chip.flashSizeKB = 1;
    // The offset hook is asked once per binary load. Left as it is, BinLoadOffset stays 0.
    int offsetAsked = 0;
    hooks.chooseBinOffset = [&](core::Station&) { ++offsetAsked; };
    const std::vector<std::uint8_t> bytes = test::RandomBytes(0x401, 7);
    LoadObjectFileCommand(station, dir.Write("a.BIN", std::string(bytes.begin(), bytes.end())), hooks);
    EXPECT_EQ(offsetAsked, 1);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), images.FlashImage.begin()));
    EXPECT_EQ(images.DataStartAddr, 0u);
    // 0x401 bytes from offset 0 end at 0x400, one past the 1 KiB chip, which brings up the
    // out-of-chip box.
    EXPECT_EQ(images.DataEndAddr, 0x400u);
    std::uint32_t sum = 0;
    for (std::uint8_t byte : bytes)
        sum += byte;
    EXPECT_EQ(images.FileSum, sum);
    EXPECT_EQ(MessageTexts(), std::vector<std::string> { "Data Out of chip address!" });

    fixture.ui.messages.clear();
    LoadObjectFileCommand(station, dir.Write("b.bin", std::string(0x400, '\x01')), hooks);
    EXPECT_TRUE(fixture.ui.messages.empty()) << "exactly the chip's size fits";
}

TEST_F(DataLoadCommands, BinaryNearTheImageEndKeepsWhatFits)
{
    // 0x200807 is placed at 0x200800. Of the 0x20 bytes only 0x200800..0x20080F fit before the
    // image ends at 0x200810.
    hooks.chooseBinOffset = [](core::Station& s) { s.images.BinLoadOffset = 0x200807; };
    LoadObjectFileCommand(station, dir.Write("a.bin", std::string(0x20, '\x42')), hooks);
    EXPECT_EQ(images.FlashImage[0x200800], 0x42) << "placed at the offset rounded down to 16";
    EXPECT_EQ(images.FlashImage[0x20080F], 0x42);
    ASSERT_FALSE(fixture.ui.messages.empty());
    EXPECT_EQ(fixture.ui.messages.back().text,
        "Data from address 0x00200810 on lies beyond the memory image and was not loaded.");
    EXPECT_EQ(images.FileSum, 0x20u * 0x42) << "the file's bytes are summed";
}

TEST_F(DataLoadCommands, BinaryReadsOneMebibyteAtMost)
{
    station.chip.flashSizeKB = 2048;
    // 0x100010 bytes of 1: only the first 0x100000 are read, so FileSum is 0x100000 and byte
    // 0x100000 keeps its blank 0.
    std::string bytes(0x100010, '\x01');
    LoadObjectFileCommand(station, dir.Write("big.bin", bytes), hooks);
    EXPECT_EQ(images.FlashImage[0xFFFFF], 1);
    EXPECT_EQ(images.FlashImage[0x100000], 0);
    EXPECT_EQ(images.DataEndAddr, 0xFFFFFu);
    EXPECT_EQ(images.FileSum, 0x100000u);
}

TEST_F(DataLoadCommands, UnreadableFileShowsTheErrorAndSkipsTheReports)
{
    // The "has been loaded!" line is written before the read fails, and the failure line follows
    // it with no report between.
    LoadObjectFileCommand(station, dir.File("missing.hex"), hooks);
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Error);
    EXPECT_NE(fixture.ui.messages[0].text.find("missing.hex"), std::string::npos);
    const std::vector<std::string> expected = {
        "> 12:34:56 File \"" + dir.File("missing.hex") + "\" has been loaded!",
        "> 12:34:56 File \"" + dir.File("missing.hex")
            + "\" did not load completely: no image is loaded. Load an object file again before programming or "
              "downloading.",
    };
    EXPECT_EQ(fixture.ui.memo, expected) << "no report";
}

// A load that does not complete leaves the images blanked or partly
// written: it leaves no image marked loaded, so nothing can be programmed,
// downloaded or saved from them, and the status panels say so.
TEST_F(DataLoadCommands, IncompleteLoadLeavesNoImageLoaded)
{
    const std::string good = dir.Write("good.hex", HexLine(0, 0x10, { 1, 2 }) + "\n");
    // The header with a zero byte after each character. This case and the plain header of
    // wrong-signature.socprj differ in layout and in length.
    std::string socprj;
    for (const char c : std::string("[SOC_Project]"))
        socprj += std::string { c, '\0' };
    struct Case
    {
        const char* name;
        std::string contents; // empty: no such file
        std::vector<core::MessageAnswer> answers;
        enum { Object, More } command;
    };
    // Record type 0x07 in the aborted cases, and the bad-checksum S1 record, each bring up a box
    // answered Abort. That is what stops those loads.
    const Case cases[] = {
        { "missing.hex", "", {}, Case::Object },
        { "aborted.hex", HexLine(0, 0x20, { 3 }) + "\n" + HexLine(0x07, 0, { 0 }) + "\n",
            { core::MessageAnswer::Abort }, Case::Object },
        { "checksum-aborted.s19", SLine(1, 0x20, { 3 }, 1) + "\n", { core::MessageAnswer::Abort }, Case::Object },
        { "wrong-signature.socprj", "[SOC_Project]" + std::string(800, '\0'), {}, Case::Object },
        { "cut-short.socprj", socprj + std::string(100, '\0'), {}, Case::Object },
        { "more-aborted.hex", HexLine(0x07, 0, { 0 }) + "\n", { core::MessageAnswer::Abort }, Case::More },
        { "missing-more.hex", "", {}, Case::More },
    };
    for (const Case& c : cases) {
        LoadObjectFileCommand(station, good, hooks);
        ASSERT_TRUE(station.shared.imageLoaded) << c.name;
        fixture.ui.memo.clear();
        // Answers are taken in order by the boxes the load shows.
        fixture.ui.answers.assign(c.answers.begin(), c.answers.end());
        const std::string path = c.contents.empty() ? dir.File(c.name) : dir.Write(c.name, c.contents);
        if (c.command == Case::Object)
            LoadObjectFileCommand(station, path, hooks);
        else
            LoadMoreCommand(station, path, hooks);

        EXPECT_FALSE(station.shared.imageLoaded) << c.name;
        // The flash view is emptied and the panels lose their sums, so nothing from the blanked or
        // partly written image is shown.
        EXPECT_EQ(controls.HexViewer.rowCount, 0u) << c.name;
        EXPECT_EQ(fixture.ui.statusPanels[0], "文件校验和：") << c.name;
        EXPECT_EQ(fixture.ui.statusPanels[1], "芯片校验和：") << c.name;
        EXPECT_EQ(fixture.ui.statusPanels[2], "Not loaded: " + path) << c.name;
        ASSERT_FALSE(fixture.ui.memo.empty()) << c.name;
        EXPECT_EQ(fixture.ui.memo.back(),
            "> 12:34:56 File \"" + path
                + "\" did not load completely: no image is loaded. Load an object file again before programming "
                  "or downloading.")
            << c.name;
        for (const std::string& line : fixture.ui.memo)
            EXPECT_EQ(line.find("CheckSum"), std::string::npos) << c.name << ": no report after a failed load";
        // Save refuses while no image is loaded, which the check after the loop confirms: no file
        // is ever written.
        EXPECT_FALSE(SaveMemoryToFile(station, dir.File("saved.hex"), SaveFormat::IntelHex)) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("saved.hex")));
}

// An EEP data file that does not load completely puts the EEP and option
// data back as they were: the job loaded before stays whole and loaded.
TEST_F(DataLoadCommands, IncompleteEepLoadKeepsTheDataLoadedBefore)
{
    station.chip.eepSize = 0x20;
    station.chip.EepFileBase = 0;
    struct Case
    {
        const char* name;
        std::string contents; // empty: no such file
        std::vector<core::MessageAnswer> answers;
    };
    const Case cases[] = {
        { "eep-aborted.hex", HexLine(0, 0x0002, { 0xC1 }) + "\n" + HexLine(0x07, 0, { 0 }) + "\n",
            { core::MessageAnswer::Abort } },
        { "missing-eep.bin", "", {} },
    };
    for (const Case& c : cases) {
        // A whole object load and EEP load are made before each case, and the option byte is then
        // changed, so the snapshots hold known data to compare against.
        LoadObjectFileCommand(station, dir.Write("good.hex", HexLine(0, 0x10, { 1, 2 }) + "\n"), hooks);
        LoadEepDataFileCommand(station, dir.Write("good-eep.hex", HexLine(0, 0x0004, { 0xA1, 0xA2 }) + "\n"));
        images.OptionImage[3] = 0x3C;
        const std::vector<std::uint8_t> eep = images.EepImage;
        const std::vector<std::uint8_t> option = images.OptionImage;
        fixture.ui.memo.clear();
        fixture.ui.answers.assign(c.answers.begin(), c.answers.end());
        const std::string path = c.contents.empty() ? dir.File(c.name) : dir.Write(c.name, c.contents);
        LoadEepDataFileCommand(station, path);

        EXPECT_TRUE(images.EepImage == eep) << c.name;
        EXPECT_TRUE(images.OptionImage == option) << c.name;
        EXPECT_TRUE(station.shared.imageLoaded) << c.name;
        ASSERT_FALSE(fixture.ui.memo.empty()) << c.name;
        EXPECT_EQ(fixture.ui.memo.back(),
            "> 12:34:56 EEP Data file \"" + path
                + "\" did not load completely: the EEP and option data loaded before are kept.")
            << c.name;
    }
}

TEST_F(DataLoadCommands, EepFileRoutesByBaseAndKeepsTheObjectFileResults)
{
    station.chip.eepSize = 0x20;
    station.chip.EepFileBase = 0;
    // Preset values that an EEP load must leave alone.
    images.DataStartAddr = 0x11;
    images.DataEndAddr = 0x22;
    images.FileSum = 0x33;
    // The type-04 record sets the upper address to 0x0081, so the third record is at 0x00810010,
    // in the EEP range.
    LoadEepDataFileCommand(station,
        dir.Write("e.hex", HexLine(0, 0x0004, { 0xA1, 0xA2 }) + "\n" + HexLine(0x04, 0, { 0x00, 0x81 }) + "\n"
                + HexLine(0, 0x0010, { 0xB1 }) + "\n"));
    EXPECT_EQ(images.EepImage[0x04], 0xA1) << "flash-range address minus EepFileBase";
    EXPECT_EQ(images.EepImage[0x10], 0xB1) << "EEP-range address minus eepStart";
    EXPECT_EQ(images.EepImage[0x00], 0x00) << "blanked";
    EXPECT_EQ(images.FlashImage[0x04], 0xFF) << "the flash image is untouched";
    EXPECT_EQ(images.DataStartAddr, 0x11u);
    EXPECT_EQ(images.DataEndAddr, 0x22u);
    EXPECT_EQ(images.FileSum, 0x33u);
    // EepAcc sums only the data bytes because the blank here is 0x00.
    EXPECT_EQ(images.EepAcc, 0xA1 + 0xA2 + 0xB1);
    ASSERT_EQ(fixture.ui.memo.size(), 3u);
    EXPECT_EQ(fixture.ui.memo[0], "> 12:34:56 EEP Data file of \"" + dir.File("e.hex") + "\" hasn been loaded.");
    EXPECT_EQ(fixture.ui.memo[1], "");
    EXPECT_EQ(fixture.ui.memo[2],
        Format("> 12:34:56 EEP Data CRC/ACC CheckSum = 0x%0.4x/0x%0.4x", unsigned { images.EepCrc },
            unsigned { images.EepAcc }));
    EXPECT_TRUE(controls.ChkBoxEEP);
    EXPECT_TRUE(controls.TabSheetEEPVisible);
    // 0x20 bytes of EEP give 2 rows.
    EXPECT_EQ(controls.EEPDataView.rowCount, 2u);
}

TEST_F(DataLoadCommands, EepFileExtensionsAndBinaryFallback)
{
    station.chip.eepSize = 0x10;
    station.chip.EepFileBase = 0;
    struct Case
    {
        const char* name;
        std::string contents;
        std::uint8_t first;
    };
    // .S19 and .MOT are matched in any case. .s10 and names without an extension are read as
    // binary, so "S1" puts 'S' in byte 0.
    const Case cases[] = {
        { "e.S19", SLine(1, 0, { 0x5A }) + "\n", 0x5A },
        { "e.MOT", SLine(1, 0, { 0x5B }) + "\n", 0x5B },
        { "e.s10", "S1", 'S' }, // only .S19 and .MOT are S-records here
        { "e.bin", "\x7F", 0x7F },
        { "e", "\x7E", 0x7E },
    };
    for (const Case& c : cases) {
        LoadEepDataFileCommand(station, dir.Write(c.name, c.contents));
        EXPECT_EQ(images.EepImage[0], c.first) << c.name;
    }
}

TEST_F(DataLoadCommands, EepReportWithoutEepDataIsZero)
{
    // With eepSize 0 nothing is summed, whatever the file holds.
    station.chip.eepSize = 0;
    LoadEepDataFileCommand(station, dir.Write("e.bin", "\x01\x02"));
    EXPECT_EQ(images.EepCrc, 0);
    EXPECT_EQ(images.EepAcc, 0);
    EXPECT_EQ(fixture.ui.memo.back(), "> 12:34:56 EEP Data CRC/ACC CheckSum = 0x0000/0x0000");
}

TEST_F(DataLoadCommands, AllZeroEepFileWithZeroBlankLeavesEepUnticked)
{
    station.chip.eepSize = 0x40;
    controls.RadioGrpBKF = 0;
    // With blank 0x00, an all-zero file matches the blank, so the box stays clear; a single 0x01
    // ticks it.
    LoadEepDataFileCommand(station, dir.Write("e.bin", std::string(0x40, '\0')));
    EXPECT_FALSE(controls.ChkBoxEEP);
    LoadEepDataFileCommand(station, dir.Write("e.bin", std::string(0x3F, '\0') + "\x01"));
    EXPECT_TRUE(controls.ChkBoxEEP);
}

TEST_F(DataLoadCommands, EepBinaryOverTheImageKeepsWhatFits)
{
    station.chip.eepSize = 0x400;
    // The EEP image holds 0x10000 bytes. The refused part is labelled 0x00810000 + 0x10000 =
    // 0x00820000.
    LoadEepDataFileCommand(station, dir.Write("e.bin", std::string(0x10010, '\x03')));
    EXPECT_EQ(images.EepImage[0xFFFF], 3);
    ASSERT_FALSE(fixture.ui.messages.empty());
    EXPECT_EQ(fixture.ui.messages.back().text,
        "Data from address 0x00820000 on lies beyond the memory image and was not loaded.");
}

// A chip without EEP data (eepSize 0) has no EEP window: a record outside
// its flash and option windows is "Unsupport Address" (code 21) and nothing
// reaches the EEP image, whatever eepStart and eepEnd hold. The KF8 rule
// keeps eepStart 0 and eepEnd 0xFFFFFFFF for such a chip, which the
// descriptor still shows.
TEST_F(DataLoadCommands, KF8ChipWithoutEepTakesNoRecordAsEepData)
{
    // Names are counted once, and only for models with eepSize 0.
    std::set<std::string_view> withoutEep;
    for (const std::string_view name : chips::CatalogueNames(chips::CatalogueList::Kf8)) {
        test::DataStation kf8;
        core::Station& chipStation = *kf8.station;
        ASSERT_TRUE(chips::SelectChipByName(chipStation, name)) << name;
        if (chipStation.chip.eepSize != 0 || !withoutEep.insert(name).second)
            continue;
        EXPECT_EQ(chipStation.chip.eepStart, 0u) << name;
        EXPECT_EQ(chipStation.chip.eepEnd, 0xFFFFFFFFu) << name;
        // The type-04 records move the base to 0x20000 and back to 0, so 0xE1 falls at 0x20000 and
        // 0x11 at 0x10.
        LoadObjectFileCommand(chipStation,
            dir.Write("far.hex",
                HexLine(0x04, 0, { 0x00, 0x02 }) + "\n" + HexLine(0, 0x0000, { 0xE1 }) + "\n"
                    + HexLine(0x04, 0, { 0x00, 0x00 }) + "\n" + HexLine(0, 0x0010, { 0x11 })
                    + "\n"),
            hooks);
        std::vector<std::string> texts;
        for (const auto& message : kf8.ui.messages)
            texts.push_back(message.text.substr(0, message.text.find('\n')));
        EXPECT_EQ(texts, (std::vector<std::string> { "Unsupport Address=0x00020000.", "Line 2 Data Error : 21." }))
            << name;
        const std::vector<std::uint8_t>& eep = chipStation.images.EepImage;
        EXPECT_TRUE(std::all_of(eep.begin(), eep.end(), [](std::uint8_t byte) { return byte == 0x00; }))
            << name << ": the EEP image stays blank";
        EXPECT_FALSE(chipStation.shared.withEep) << name;
    }
    EXPECT_EQ(withoutEep.size(), 68u) << "KF8 models without EEP data";

    // A 16 KiB KF8F4156QP with a record at 0x8000: the operator is asked,
    // and the job built from the load programs no EEP.
    test::DataStation kf8;
    core::Station& chipStation = *kf8.station;
    ASSERT_TRUE(chips::SelectChipByName(chipStation, "KF8F4156QP"));
    // 0x8000 lies past the 16 KiB flash. The box is shown and the load goes on.
    LoadObjectFileCommand(chipStation,
        dir.Write("prog.s19", SLine(1, 0x0000, { 0x01 }) + "\n" + SLine(1, 0x8000, { 0x77, 0x77 }) + "\n"), hooks);
    ASSERT_GE(kf8.ui.messages.size(), 1u);
    EXPECT_EQ(kf8.ui.messages[0].text, "Unsupport Address=0x00008000.");
    EXPECT_TRUE(chipStation.shared.imageLoaded) << "the operator went on: the load completed";
    EXPECT_FALSE(chipStation.controls.ChkBoxEEP);
    EXPECT_EQ(chipStation.images.EepImage[0x8000], 0x00) << "blanked, nothing stored";
    // ApplySettings builds the job from this load; the flag check shows no EEP step in it.
    ASSERT_TRUE(app::ApplySettings(chipStation));
    EXPECT_EQ(chipStation.chip.functionFlags & 0x28, 0) << "no EEP programming";
    EXPECT_FALSE(chipStation.shared.withEep);
}

} // namespace
} // namespace vk::data
