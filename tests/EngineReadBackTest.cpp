/*
 * Tests how the engine handles answers to each kind of read: flash and EEP images, checksums,
 * option bytes, chip information and address dumps. Each test starts a read on slot 0 of an
 * EngineRig and feeds it answers through Answer or AnswerCode. It then checks the station's
 * images, the slot's busy and autoChain flags, the channel writes and the lines added to the UI
 * memo. Multi-block reads use 4096-byte answers, so the chip's size sets how many answers a read
 * takes.
 */
#include "core/Format.h"
#include "link/Commands.h"
#include "support/EngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vk::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ReadBacks : public testing::Test
{
protected:
    test::EngineRig rig;
    // st and slot0 are references into rig, so they are only valid while the fixture's rig lives.
    core::Station& st = rig.station;
    core::ProgrammerSlot& slot0 = rig.station.shared.slots[0];

    // Returns the memo lines added since index from; from must not exceed the memo's current size,
    // or the begin iterator runs past end.
    std::vector<std::string> MemoSince(std::size_t from) const
    {
        return { rig.ui.memo.begin() + static_cast<long>(from), rig.ui.memo.end() };
    }
};

TEST_F(ReadBacks, FlashReadFillsTheImageAndMarksItLoaded)
{
    // 8 KB of flash makes the read exactly two 4096-byte blocks.
    st.chip.flashSizeKB = 8;
    st.chip.flashEnd = 8 * 1024 - 1;
    rig.engine.StartFlashRead(0);
    EXPECT_TRUE(slot0.autoChain);
    rig.Answer(0, Bytes(4096, 0x11));
    // After the first block, the request sent automatically for the next block carries 4 in the
    // 16-bit field at byte 1.
    EXPECT_EQ(core::GetU16(&rig.LastRequest(0)[1]), 4);
    rig.Answer(0, Bytes(4096, 0x22));
    EXPECT_FALSE(slot0.busy);
    EXPECT_EQ(st.images.FlashImage[0], 0x11);
    EXPECT_EQ(st.images.FlashImage[8191], 0x22);
    // Byte 8192, the first past the chip's 8 KB, is expected to keep 0xFF.
    EXPECT_EQ(st.images.FlashImage[8192], 0xFF);
    EXPECT_TRUE(st.shared.imageLoaded);
    // One channel write per block: the start request plus one chained request.
    EXPECT_EQ(rig.channels[0].written.size(), 2u);
    EXPECT_NE(std::find(rig.ui.memo.begin(), rig.ui.memo.end(), "> 12:34:56 C1 : Main Flash读取成功！"), rig.ui.memo.end());
}

// A read that ends before its last block (a failure code, a short answer,
// or silence until the watchdog ends it) leaves the image, its checksums
// and imageLoaded as they were: the loaded file and the checksums that the
// next download sends still describe each other. The next read that
// completes takes every block.
TEST_F(ReadBacks, FailedReadLeavesTheLoadedImageAsItWas)
{
    struct Case
    {
        const char* name;
        bool eep;
        std::vector<std::uint8_t> lastAnswer; // empty: no answer
    };
    const Case cases[] = {
        { "FlashFailureCode", false, { 0x03 } },
        { "FlashShortAnswer", false, Bytes(100, 0x44) },
        { "FlashNoAnswer", false, {} },
        { "EepFailureCode", true, { 0x03 } },
        { "EepShortAnswer", true, Bytes(100, 0x44) },
        { "EepNoAnswer", true, {} },
    };
    for (const Case& c : cases) {
        test::EngineRig fresh;
        core::Station& station = fresh.station;
        // 12 KB gives three blocks, so the third answer is the one that fails.
        station.chip.flashSizeKB = 12;
        station.chip.flashEnd = 12 * 1024 - 1;
        station.chip.eepSize = 12 * 1024;
        std::fill(station.images.FlashImage.begin(), station.images.FlashImage.end(), 0x5A);
        std::fill(station.images.EepImage.begin(), station.images.EepImage.end(), 0x5A);
        station.shared.imageLoaded = true;
        station.images.FlashCrc = 0x1234;
        station.images.FlashAcc16 = 0x5678;
        station.images.EepCrc = 0x9ABC;
        // Copies taken before the read, so the checks below compare whole images.
        const std::vector<std::uint8_t> flash = station.images.FlashImage;
        const std::vector<std::uint8_t> eep = station.images.EepImage;

        c.eep ? fresh.engine.StartEepRead(0) : fresh.engine.StartFlashRead(0);
        fresh.Answer(0, Bytes(4096, 0x11));
        fresh.Answer(0, Bytes(4096, 0x22));
        if (!c.lastAnswer.empty())
            fresh.Answer(0, c.lastAnswer);
        // With no third answer the slot stays busy; any answer, even a failing one, ends the read.
        EXPECT_EQ(station.shared.slots[0].busy, c.lastAnswer.empty()) << c.name;
        EXPECT_TRUE(station.images.FlashImage == flash) << c.name;
        EXPECT_TRUE(station.images.EepImage == eep) << c.name;
        EXPECT_TRUE(station.shared.imageLoaded) << c.name;
        EXPECT_EQ(station.images.FlashCrc, 0x1234) << c.name;
        EXPECT_EQ(station.images.FlashAcc16, 0x5678) << c.name;
        EXPECT_EQ(station.images.EepCrc, 0x9ABC) << c.name;

        // Cleared by hand so the second start runs on the same slot as if the watchdog had ended
        // the read.
        station.shared.slots[0].busy = false;
        c.eep ? fresh.engine.StartEepRead(0) : fresh.engine.StartFlashRead(0);
        for (const std::uint8_t fill : { 0x31, 0x32, 0x33 })
            fresh.Answer(0, Bytes(4096, fill));
        EXPECT_FALSE(station.shared.slots[0].busy) << c.name;
        const std::vector<std::uint8_t>& read = c.eep ? station.images.EepImage : station.images.FlashImage;
        EXPECT_EQ(read[0], 0x31) << c.name;
        EXPECT_EQ(read[4096], 0x32) << c.name;
        EXPECT_EQ(read[3 * 4096 - 1], 0x33) << c.name;
        // The first byte past 12 KB keeps the 0x5A fill, so the read writes only the chip's size.
        EXPECT_EQ(read[3 * 4096], 0x5A) << c.name;
    }
}

TEST_F(ReadBacks, EepReadCopiesOnlyTheChipsEepBytes)
{
    struct Case
    {
        std::uint16_t eepSize;
        std::size_t blocks;
        std::size_t lastCopied; // image offset of the last byte read
    };
    // 256 bytes fit in one block ending at offset 255; 6144 bytes need 4096 + 2048, ending at
    // 6143.
    for (const Case& c : { Case { 256, 1, 255 }, Case { 6144, 2, 6143 } }) {
        test::EngineRig fresh;
        fresh.station.chip.eepSize = c.eepSize;
        fresh.engine.StartEepRead(0);
        for (std::size_t b = 0; b < c.blocks; ++b)
            fresh.Answer(0, Bytes(4096, static_cast<std::uint8_t>(0x30 + b)));
        EXPECT_FALSE(fresh.station.shared.slots[0].busy) << c.eepSize;
        // Block b is filled with 0x30 + b, so the last byte holds the last block's fill.
        EXPECT_EQ(fresh.station.images.EepImage[c.lastCopied], 0x30 + c.blocks - 1) << c.eepSize;
        EXPECT_EQ(fresh.station.images.EepImage[c.lastCopied + 1], 0xFF) << c.eepSize;
    }
}

// A chip without EEP: the read asks for one block, takes nothing from the
// answer and leaves the image alone (found by fuzzing the receive path: the
// empty read-back buffer was handed to memcpy as a null pointer).
TEST_F(ReadBacks, EepReadOfAChipWithoutEepTakesNothing)
{
    rig.station.chip.eepSize = 0;
    const std::uint8_t before = st.images.EepImage[0];
    rig.engine.StartEepRead(0);
    const std::size_t from = rig.ui.memo.size();
    rig.Answer(0, Bytes(4096, 0x30));
    EXPECT_FALSE(slot0.busy);
    // The 0x30 fill must not reach the image, yet the success line below is still logged.
    EXPECT_EQ(st.images.EepImage[0], before);
    const std::vector<std::string> memo = MemoSince(from);
    EXPECT_NE(std::find(memo.begin(), memo.end(), "> 12:34:56 C1 : 读取EEP数据成功！"), memo.end());
}

TEST_F(ReadBacks, ChecksumReadAcceptsOnlyZero)
{
    rig.engine.StartChecksumRead(0);
    // The checksums arrive little-endian: 34 12 is shown as 0x1234, and CD AB as 0xABCD.
    rig.Answer(0, { 0x34, 0x12, 0xCD, 0xAB });
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 读取芯片校验和CRC/ACC : 0x1234/0xABCD");

    rig.engine.StartChecksumRead(0);
    // A bare code 6 produces the generic success line instead of checksum values.
    rig.AnswerCode(0, 6);
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 操作成功！");
}

TEST_F(ReadBacks, OptionReadWithoutFamilyDisplayCountsSlotsFromZero)
{
    st.chip.chipFamily = core::kFamilyIte;
    rig.engine.StartOptionRead(0);
    // A5 3C is read little-endian as 0x3CA5, and slot 0 is printed as Chip 0.
    rig.Answer(0, { 0xA5, 0x3C, 0x00, 0x00 });
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 Read Chip 0 Option Byte : 0x3CA5.");
}

TEST_F(ReadBacks, ChipInformationRowsPerFamily)
{
    st.chip.chipFamily = core::kFamilyMc96f;
    st.chip.optionSize = 32;
    // The ID bytes 12 34 are shown big-endian as 0x1234, and byte 2 is the revision. The 64 bytes
    // that follow split into 32 option bytes and 32 trim bytes, shown as rows of 16.
    Bytes payload = { 0x12, 0x34, 0x05, 0x00 };
    for (int i = 0; i < 64; ++i)
        payload.push_back(static_cast<std::uint8_t>(i));
    rig.engine.StartChipInfoRead(0);
    const std::size_t from = rig.ui.memo.size();
    rig.Answer(0, payload);
    const std::vector<std::string> expected = { "", ">     Chip Device ID is 0x1234,Revsion is 0x05.", "",
        ">     Chip Option Data as Below: ",
        "  0x00 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
        "  0x10 : 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F", ">     Chip Trim Data as Below: ",
        "  0x00 : 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F",
        "  0x10 : 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F" };
    EXPECT_EQ(MemoSince(from), expected);
}

TEST_F(ReadBacks, AddressReadShowsRowsFromTheReadLength)
{
    struct Case
    {
        std::uint16_t length;
        std::size_t rows;
    };
    // The same rig serves every case, so each case reads only the memo lines added after its own
    // start.
    for (const Case& c : { Case { 40, 2 }, Case { 8, 16 }, Case { 64, 4 } }) {
        st.shared.ReadAddress = 0x100;
        st.shared.ReadLength = c.length;
        rig.engine.StartAddressRead(0);
        // Starting an address read sets slot 0's gauge to 250 before any answer.
        EXPECT_EQ(st.gauges[0].progress, 250);
        const std::size_t from = rig.ui.memo.size();
        rig.Answer(0, Bytes(256, 0xAB));
        const std::vector<std::string> lines = MemoSince(from);
        // One header line plus the expected rows: 2 rows for length 40, 16 for length 8, 4 for
        // length 64.
        ASSERT_EQ(lines.size(), c.rows + 1) << c.length;
        EXPECT_EQ(lines[0], "> Read Address Memory Data below: ");
        EXPECT_EQ(lines[1], "0x00000100 : AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB ");
        // The first 13 characters are "0x", eight hex digits and " : ". For length 40 the last row
        // starts at 0x100 + 16 = 0x110.
        EXPECT_EQ(lines.back().substr(0, 13), core::Format("0x%0.8x : ", 0x100 + 16 * (unsigned)(c.rows - 1)).substr(0, 13));
    }
}

} // namespace
} // namespace vk::engine
