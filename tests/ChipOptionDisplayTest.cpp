/*
 * Tests the option-data displays: the KF8 option line, the KF32 protection/mode decode and its log
 * line, the KF32 option view, the load hooks run after an object file, the per-family
 * ShowOptionData listing, and read-back from a slot's packet buffer. The KF32 view copies the
 * guard and mode blocks at 1024 and 2048 into bytes 32..95, next to the protection block at 0.
 * DisplayFixture selects models and writes option words or slot payloads directly, so most
 * functions run on known bytes without a file load.
 */
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "core/ByteOrder.h"
#include "core/Format.h"
#include "data/ObjectFileLoad.h"
#include "support/DataFiles.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vk::chips {
namespace {

struct DisplayFixture : test::StationFixture
{
    core::Station& st = *station;

    // An ASSERT in a void helper returns only from the helper; the model name is streamed to label
    // the failure.
    void Select(const char* model) { ASSERT_TRUE(SelectChipByName(st, model)) << model; }

    void PutWord(std::size_t at, std::uint32_t word)
    {
        // Words are stored low byte first: the load test's bytes 5A 0E A5 F1 decode the same as
        // the word 0xF1A50E5A here.
        core::PutU32(st.images.OptionImage.data() + at, word);
    }

    void SetPayload(int slot, const std::vector<std::uint8_t>& bytes)
    {
        // The payload goes in at byte 8 of the slot's packet buffer, which is where read-back
        // takes it from; bytes 0..7 are untouched.
        std::copy(bytes.begin(), bytes.end(), st.shared.slots[slot].packetBuffer.begin() + 8);
    }
};

TEST(Kf8OptionLine, ShowsBothWordsHighByteFirst)
{
    DisplayFixture f;
    f.Select("KF8A100ENG"); // class 1: FC 3F FF FF
    AppendKf8OptionLine(f.st);
    ASSERT_EQ(f.ui.memo.size(), 2u);
    EXPECT_EQ(f.ui.memo[0], "");
    // Each 16-bit word takes its second byte as the high byte: FC 3F becomes 0x3FFC and FF FF
    // becomes 0xFFFF. A blank line comes first.
    EXPECT_EQ(f.ui.memo[1], "> Chip Option Data = 0x3FFC,0xFFFF.");

    f.Select("KF8L15Z20"); // class 8: FD 06 FF 00
    AppendKf8OptionLine(f.st);
    EXPECT_EQ(f.ui.memo.back(), "> Chip Option Data = 0x06FD,0x00FF.");

    // KF32 parts get no KF8 option line.
    f.Select("KF32A140GQP");
    f.ui.memo.clear();
    AppendKf8OptionLine(f.st);
    EXPECT_TRUE(f.ui.memo.empty());
}

struct Kf32DecodeCase
{
    std::uint32_t protection, mode;
    int level, modeCode;
    const char* line;
};

TEST(Kf32Decode, CodesAndLogLine)
{
    // In each row, the protection word at option byte 0 and the mode word at 2048 give a level, a
    // mode code and the logged line. An unlisted protection such as 0x12345678 falls to level 0
    // and NO_SET.
    const Kf32DecodeCase cases[] = {
        { 0xA5A55A5A, 0xFFFFFFFF, 0, 0, "芯片模式和加密设置为：不加密！NO_SET" },
        { 0xF1A50E5A, 0x87654321, 1, 1, "芯片模式和加密设置为：加密A！ NO_ISP." },
        { 0xF4F3F2F1, 0x12345678, 2, 2, "芯片模式和加密设置为：加密C！ ODMOD." },
        { 0x4321BCDE, 0x43218765, 3, 3, "芯片模式和加密设置为：加密D！ODMOD+NO_ISP." },
        { 0x12345678, 0x00000000, 0, 0, "芯片模式和加密设置为：不加密！NO_SET" },
    };
    for (const Kf32DecodeCase& c : cases) {
        // A fresh fixture per row keeps earlier log lines and option bytes out of the next case.
        DisplayFixture f;
        f.Select("KF32F330KQV");
        f.PutWord(0, c.protection);
        f.PutWord(2048, c.mode);
        DecodeKf32Options(f.st);
        EXPECT_EQ(f.st.chip.optionCode0, c.level);
        EXPECT_EQ(f.st.chip.optionCode1, c.modeCode);
        ASSERT_FALSE(f.ui.memo.empty());
        EXPECT_EQ(f.ui.memo.back(), std::string("> 12:34:56 ") + c.line);
    }
}

TEST(Kf32OptionView, CompactsTheThreeBlocksAndShowsThemAsTheyTravel)
{
    DisplayFixture f;
    f.Select("KF32A136KQT");
    // Distinct fills mark the blocks: protection 0x41.. (printable), guard 0x00.. and mode 0x80...
    // Each row can then be traced back to its block.
    for (int i = 0; i < 32; ++i) {
        f.st.images.OptionImage[i] = static_cast<std::uint8_t>(0x41 + i);
        f.st.images.OptionImage[1024 + i] = static_cast<std::uint8_t>(i);
        f.st.images.OptionImage[2048 + i] = static_cast<std::uint8_t>(0x80 + i);
    }
    f.st.images.OptionImage[96] = 0x3C; // past the three blocks: left alone
    f.st.chip.optionCode1 = 2;
    // Expected image: the guard and mode blocks copied over 32..63 and 64..95. The originals at
    // 1024 and 2048 stay in place.
    std::vector<std::uint8_t> expected = f.st.images.OptionImage;
    std::copy_n(expected.begin() + 1024, 32, expected.begin() + 32);
    std::copy_n(expected.begin() + 2048, 32, expected.begin() + 64);
    ShowKf32OptionView(f.st);
    EXPECT_EQ(f.st.images.OptionImage, expected)
        << "guard and mode blocks copied to bytes 32..63 and 64..95, nothing else changed";
    EXPECT_TRUE(f.st.controls.TabSheetCfgVisible);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    ASSERT_EQ(f.st.controls.CfgDataView.rowCount, kKf32OptionViewRows);

    // Rows carry device addresses, two per block: row 3 is the guard block's second row at
    // 0x0C001410, whose last cell is byte 31 (0x1F). Non-printable bytes show as dots.
    const data::HexRow first = OptionViewRow(f.st, 0);
    EXPECT_EQ(first.address, "0x0C001000");
    EXPECT_EQ(first.cells[0], "41");
    EXPECT_EQ(first.text, "ABCDEFGHIJKLMNOP");
    const data::HexRow guard = OptionViewRow(f.st, 3);
    EXPECT_EQ(guard.address, "0x0C001410");
    EXPECT_EQ(guard.cells[15], "1F");
    EXPECT_EQ(guard.text, "................");
    const data::HexRow mode = OptionViewRow(f.st, 4);
    EXPECT_EQ(mode.address, "0x0C001800");
    EXPECT_EQ(mode.cells[1], "81");
    EXPECT_EQ(mode.text, "................");
    // The rows show the bytes that travel: a later change in place shows
    // once the view is rebuilt.
    f.st.images.OptionImage[2048] = 0x77;
    EXPECT_EQ(OptionViewRow(f.st, 4).cells[0], "80");

    // With mode code 0 the view still rebuilds, but the options box is unticked.
    f.st.chip.optionCode1 = 0;
    ShowKf32OptionView(f.st);
    EXPECT_EQ(OptionViewRow(f.st, 4).cells[0], "77");
    EXPECT_FALSE(f.st.controls.CheckBoxOpt);
}

TEST(OptionViewRow, PlainViewForOtherParts)
{
    DisplayFixture f;
    f.Select("SC95F751x");
    const data::HexRow row = OptionViewRow(f.st, 0);
    EXPECT_EQ(row.address, "0x00000000");
    // Other families list the option image from address 0 without compaction.
    EXPECT_EQ(row.cells[0], "5A");
    EXPECT_EQ(row.cells[2], "89");
}

TEST(ChipLoadHooks, Kf32FileDecodesAndTicksFromItsOwnCodes)
{
    DisplayFixture f;
    f.Select("KF32A151KQS");
    test::TempDir dir;
    // Code at 0, an extended-address record for 0x0C00, then protection and mode words. Loading
    // through ChipLoadHooks decodes them, ticks the options box and builds the KF32 view.
    const std::string path = dir.Write("job.hex",
        test::HexLine(0, 0x0000, { 1, 2, 3, 4 }) + "\n" + test::HexLine(4, 0, { 0x0C, 0x00 }) + "\n"
            + test::HexLine(0, 0x1000, { 0x5A, 0x0E, 0xA5, 0xF1 }) + "\n"
            + test::HexLine(0, 0x1800, { 0x21, 0x43, 0x65, 0x87 }) + "\n:00000001FF\n");
    ASSERT_TRUE(data::LoadObjectFile(f.st, path, ChipLoadHooks()));
    EXPECT_EQ(f.st.chip.optionCode0, 1);
    EXPECT_EQ(f.st.chip.optionCode1, 1);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    EXPECT_EQ(f.st.controls.CfgDataView.rowCount, kKf32OptionViewRows);
    bool decoded = false;
    for (const std::string& line : f.ui.memo)
        decoded = decoded || line == "> 12:34:56 芯片模式和加密设置为：加密A！ NO_ISP.";
    EXPECT_TRUE(decoded);
}

TEST(ChipLoadHooks, Kf8FileWithOptionDataAppendsTheOptionLine)
{
    DisplayFixture f;
    f.Select("KF8F4120SD"); // 16 KB: option window 0x400E..0x4011
    test::TempDir dir;
    const std::string path = dir.Write("job.hex",
        test::HexLine(0, 0x0000, { 0x12, 0x34 }) + "\n"
            + test::HexLine(0, 0x400E, { 0xF4, 0x3B, 0xAA, 0x55 }) + "\n:00000001FF\n");
    ASSERT_TRUE(data::LoadObjectFile(f.st, path, ChipLoadHooks()));
    // The first two window bytes F4 and 3B become the option codes. The line shows 0x3BF4,0x55AA
    // after a blank line.
    EXPECT_EQ(f.st.chip.optionCode0, 0xF4);
    EXPECT_EQ(f.st.chip.optionCode1, 0x3B);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    bool shown = false;
    for (std::size_t i = 1; i < f.ui.memo.size(); ++i)
        shown = shown
            || (f.ui.memo[i] == "> Chip Option Data = 0x3BF4,0x55AA." && f.ui.memo[i - 1].empty());
    EXPECT_TRUE(shown);
}

struct ShowOptionDataCase
{
    const char* model;
    std::size_t rows; // rows after the heading; 0 = no listing
};

TEST(ShowOptionData, RowsPerFamily)
{
    const ShowOptionDataCase cases[] = {
        { "SC92F73xx", 4 },
        { "MC96F8316S", 2 }, // optionSize 32: the editor's bytes 32, 33 are not listed
        { "MC96F6332S", 4 },
        { "Z51F0811RFC", 4 },
        { "IT8856FN", 16 },
        { "ANX7447xx", 0 },
    };
    for (const ShowOptionDataCase& c : cases) {
        SCOPED_TRACE(c.model);
        DisplayFixture f;
        f.Select(c.model);
        // Byte 17 is set so row 0x10 shows AB in its second cell, proving the listing reads the
        // option image.
        f.st.images.OptionImage[17] = 0xAB;
        ShowOptionData(f.st);
        if (c.rows == 0) {
            EXPECT_TRUE(f.ui.memo.empty());
            continue;
        }
        // Two heading lines, then the rows; the last row's address is (rows−1)×16, so 4 rows end
        // at 0x30.
        ASSERT_EQ(f.ui.memo.size(), c.rows + 2);
        EXPECT_EQ(f.ui.memo[0], "");
        EXPECT_EQ(f.ui.memo[1], "> Chip Option Data as Below: ");
        EXPECT_EQ(f.ui.memo[3], "  0x10 : 00 AB 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
        EXPECT_EQ(f.ui.memo.back().substr(0, 8),
            core::Format("  0x%0.2x :", static_cast<int>((c.rows - 1) * 16)));
    }
}

TEST(ShowOptionData, ChipOnAndUnconfirmed)
{
    DisplayFixture f;
    // With no chip selected (family 0) nothing is listed.
    ShowOptionData(f.st); // nothing selected, family 0
    EXPECT_TRUE(f.ui.memo.empty());
    f.Select("KF8F3122NG"); // class 0: E8 04
    ShowOptionData(f.st);
    ASSERT_EQ(f.ui.memo.size(), 2u);
    EXPECT_EQ(f.ui.memo[1], "> Chip Option Data = 0x04E8,0xFFFF.");
    f.ui.memo.clear();
    // KF32 parts are not listed by ShowOptionData.
    f.Select("KF32LS500KQV");
    ShowOptionData(f.st);
    EXPECT_TRUE(f.ui.memo.empty());
}

// The chip number in each header differs by family: Z51 slot 2 says "Chip 2", SC95 slot 0 says
// "Chip 1", KF8 slot 0 says "Chip 0" and KF32 slot 1 says "Chip 2".
TEST(OptionReadBack, EachFamilyNumbersItsSlotItsOwnWay)
{
    // A 68-byte payload with a 0..63 ramp, so every listed cell shows its own offset.
    std::vector<std::uint8_t> payload(68, 0);
    for (int i = 0; i < 64; ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    {
        DisplayFixture f;
        f.Select("Z51F3220FNX");
        f.SetPayload(2, payload);
        ASSERT_TRUE(ShowOptionReadBack(f.st, 2));
        ASSERT_EQ(f.ui.memo.size(), 5u);
        EXPECT_EQ(f.ui.memo[0], "> 12:34:56 Read Chip 2 Option Byte : ");
        EXPECT_EQ(f.ui.memo[1], "  0x00: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
        EXPECT_EQ(f.ui.memo[4], "  0x30: 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F");
    }
    {
        DisplayFixture f;
        f.Select("SC95F876x");
        f.SetPayload(0, { 0x5A, 0x96, 0x89, 0x10 });
        ASSERT_TRUE(ShowOptionReadBack(f.st, 0));
        ASSERT_EQ(f.ui.memo.size(), 1u);
        EXPECT_EQ(f.ui.memo[0], "> 12:34:56 Read Chip 1 Option Byte : 0x5A 0x96 0x89 0x10 ");
    }
    {
        DisplayFixture f;
        f.Select("KF8A100FTN");
        f.SetPayload(0, { 0xFC, 0x3F });
        ASSERT_TRUE(ShowOptionReadBack(f.st, 0));
        ASSERT_EQ(f.ui.memo.size(), 2u);
        EXPECT_EQ(f.ui.memo[0], "");
        EXPECT_EQ(f.ui.memo[1], "> 12:34:56 Read Chip 0 Option Byte : 0x3FFC.");
    }
    {
        DisplayFixture f;
        f.Select("KF32A250MQV");
        std::vector<std::uint8_t> kf32(68, 0xFF);
        // KF32 read-back takes the protection word from payload byte 0 and the mode word from byte
        // 64.
        core::PutU32(kf32.data(), 0xF1A50E5A);
        core::PutU32(kf32.data() + 64, 0x12345678);
        f.SetPayload(1, kf32);
        ASSERT_TRUE(ShowOptionReadBack(f.st, 1));
        EXPECT_EQ(f.ui.memo.back(), "> 12:34:56 Chip 2 加密和模式设置为 ：加密A, MODE = ODMOD.");
        core::PutU32(kf32.data(), 0xA5A55A5A);
        core::PutU32(kf32.data() + 64, 0xFFFFFFFF);
        f.SetPayload(1, kf32);
        ShowOptionReadBack(f.st, 1);
        EXPECT_EQ(
            f.ui.memo.back(), "> 12:34:56 Chip 2 加密和模式设置为 ：没有加密, MODE = NO_SET.");
        // Mode 0 here reads as ODMOD+NO_ISP, unlike the decode table's last row, which pairs mode
        // 0 with NO_SET.
        core::PutU32(kf32.data() + 64, 0x00000000);
        f.SetPayload(1, kf32);
        ShowOptionReadBack(f.st, 1);
        EXPECT_EQ(f.ui.memo.back(),
            "> 12:34:56 Chip 2 加密和模式设置为 ：没有加密, MODE = ODMOD+NO_ISP.");
    }
    // These two models have no option read-back: the call returns false and logs nothing.
    for (const char* model : { "IT8851FN-64", "ANX7327xx" }) {
        DisplayFixture f;
        f.Select(model);
        EXPECT_FALSE(ShowOptionReadBack(f.st, 0)) << model;
        EXPECT_TRUE(f.ui.memo.empty());
    }
}

} // namespace
} // namespace vk::chips
