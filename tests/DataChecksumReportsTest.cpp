/*
 * Covers two groups of functions on a test::DataStation. The first group turns the flash, option
 * and serial-number sums into memo lines and status panels. The second group is the two address
 * dialogs. Each Show call fills or resets fields from the station, and the matching Confirm call
 * parses the typed text and writes it back only when the value is accepted. The fixture records
 * memo lines, status panels and message boxes so the tests can compare them as strings.
 */
#include "data/AddressDialogs.h"
#include "data/ChecksumReports.h"

#include "support/DataStation.h"

#include <gtest/gtest.h>

namespace vk::data {
namespace {

class DataChecksumReports : public testing::Test
{
protected:
    // The 64 KiB of flash filled with 0xFF give a known sum: 0x10000 × 0xFF = 0xFF0000.
    DataChecksumReports()
    {
        fixture.UseSmallFlash();
        std::fill_n(images.FlashImage.begin(), 0x10000, 0xFF);
    }
    test::DataStation fixture;
    core::Station& station = *fixture.station;
    core::Images& images = station.images;
};

TEST_F(DataChecksumReports, SerialNumberAndReadBackLines)
{
    // Byte 0 drops from 0xFF to 0x01, so the sum falls by 0xFE to 0xFEFF02, whose low 16 bits
    // 0xFF02 end the read-back memo line.
    images.FlashImage[0] = 0x01;
    images.FlashAcc32 = 0x12345678;
    // The read-back report sets FlashAcc16 but leaves FlashAcc32 as it was. The serial-number
    // report that follows overwrites FlashAcc32 with the full 32-bit sum.
    ReportReadBackChecksums(station);
    EXPECT_EQ(images.FlashAcc32, 0x12345678u) << "the read-back keeps the 32-bit sum";
    EXPECT_EQ(images.FlashAcc16, static_cast<std::uint16_t>(0xFF0000 - 0xFE));
    ReportSerialNumberChecksums(station);
    EXPECT_EQ(images.FlashAcc32, 0xFF0000u - 0xFE);
    ASSERT_EQ(fixture.ui.memo.size(), 2u);
    EXPECT_TRUE(fixture.ui.memo[0].starts_with("> 12:34:56 Read Chip Data CRC/ACC CheckSum = 0x"));
    EXPECT_EQ(fixture.ui.memo[0].substr(fixture.ui.memo[0].size() - 7), "/0xFF02");
    EXPECT_TRUE(fixture.ui.memo[1].starts_with("> 12:34:56 Main Flash SN CRC/ACC CheckSum = 0x"));
}

TEST_F(DataChecksumReports, ProjectStatusUsesSixteenBitForms)
{
    // The file panel shows only the low 16 bits of FileSum: 0x1234ABCD gives 0xABCD.
    images.FileSum = 0x1234ABCD;
    images.FlashAcc16 = 0xBEEF;
    ShowProjectChecksumStatus(station);
    EXPECT_EQ(fixture.ui.statusPanels[0], "文件校验和：0xABCD");
    EXPECT_EQ(fixture.ui.statusPanels[1], "芯片校验和：0xBEEF");
}

TEST_F(DataChecksumReports, OptionChecksumsCoverTheFirst256Bytes)
{
    // Byte 256 lies outside the summed range, so OptionAcc is 0x80 from byte 255 alone; computing
    // the sums writes no memo line.
    images.OptionImage[255] = 0x80;
    images.OptionImage[256] = 0x7F;
    ComputeOptionChecksums(station);
    EXPECT_EQ(images.OptionAcc, 0x80);
    EXPECT_NE(images.OptionCrc, 0);
    EXPECT_TRUE(fixture.ui.memo.empty());
}

TEST_F(DataChecksumReports, FlashReportWithoutEepHasNoEepLines)
{
    // With no EEP the report has 11 lines. FlashAcc32 is 0x10000 × 0xFF = 0x00FF0000, and its low
    // 16 bits, 0, are FlashAcc16.
    station.chip.eepSize = 0;
    ReportFlashChecksums(station);
    EXPECT_EQ(fixture.ui.memo.size(), 11u);
    EXPECT_EQ(images.FlashAcc32, 0x00FF0000u);
    EXPECT_EQ(images.FlashAcc16, 0u);
}

// The dialog shows chip addresses; the offset is counted from the flash
// start and placed on 16 bytes, as the binary is.
TEST(DataAddressDialogs, BinOffsetTakesTheTypedChipAddress)
{
    // With flash 0x100..0x80FF, typed 0x210F becomes 0x210F − 0x100 = 0x200F, rounded down to
    // 0x2000. Decimal 8448 is 0x2100 and gives the same offset. 0x80FF gives 0x7FF0.
    struct Case
    {
        const char* typed;
        bool accepted;
        std::uint32_t offset; // BinLoadOffset afterwards
        const char* message;
    };
    const Case cases[] = {
        { "0x00000100", true, 0, nullptr },
        { "0x00002000", true, 0x1F00, nullptr },
        { "0x0000210F", true, 0x2000, nullptr },
        { "8448", true, 0x2000, nullptr },
        { "0x000080FF", true, 0x7FF0, nullptr },
        { "0xFF", false, 0,
            "0x000000FF lies outside the chip's flash 0x00000100..0x000080FF: type an address "
            "inside it." },
        { "0x8100", false, 0,
            "0x00008100 lies outside the chip's flash 0x00000100..0x000080FF: type an address "
            "inside it." },
        { "0x1G", false, 0,
            "BIN文件偏移地址: '0x1G' is not a valid integer value. Type a decimal number, or a "
            "hexadecimal one after 0x." },
    };
    for (const Case& c : cases) {
        // A fresh station per case, so each message list holds only that case's box.
        test::DataStation fixture;
        core::Station& station = *fixture.station;
        station.chip.flashStart = 0x100;
        station.chip.flashEnd = 0x80FF;
        station.images.BinLoadOffset = 0x40; // left from an earlier load
        // Show returns flashStart as eight hex digits and zeroes BinLoadOffset before anything is
        // typed.
        EXPECT_EQ(ShowBinOffsetDialog(station), "0x00000100") << c.typed;
        EXPECT_EQ(station.images.BinLoadOffset, 0u)
            << "without OK the binary goes to the flash start";
        // A rejected address leaves BinLoadOffset at the 0 that Show set. The message names the
        // bounds as 0x%08X values, or the field name for text that does not parse.
        EXPECT_EQ(ConfirmBinOffsetDialog(station, c.typed), c.accepted) << c.typed;
        EXPECT_EQ(station.images.BinLoadOffset, c.offset) << c.typed;
        if (c.message) {
            ASSERT_EQ(fixture.ui.messages.size(), 1u) << c.typed;
            EXPECT_EQ(fixture.ui.messages[0].text, c.message);
        } else {
            EXPECT_TRUE(fixture.ui.messages.empty()) << c.typed;
        }
    }
}

TEST(DataAddressDialogs, ReadAddressRoundsDownAndRejectsNonNumbers)
{
    test::DataStation fixture;
    core::Station& station = *fixture.station;
    // 0xAB0 is already a multiple of 16, so the field shows it unchanged.
    station.shared.ReadAddress = 0xAB0;
    const ReadAddressFields fields = ShowReadAddressDialog(station);
    EXPECT_EQ(fields.EditAddr, "0x00000AB0");
    EXPECT_EQ(fields.SpinEditRDMax, 256);
    EXPECT_EQ(fields.SpinEditRD, 64);
    EXPECT_EQ(fields.SpinEditRDMin, 16);
    EXPECT_EQ(fields.SpinEditRDIncrement, 16);
    // chipSeries 2 raises the spin maximum from 256 to 1024; the other spin fields are checked
    // only for the default series.
    station.chip.chipSeries = 2;
    EXPECT_EQ(ShowReadAddressDialog(station).SpinEditRDMax, 1024);

    // 0x1234F is rounded down to 0x12340. " 100 " is trimmed and read as decimal 100 (0x64),
    // stored as 96 (0x60).
    EXPECT_TRUE(ConfirmReadAddressDialog(station, "0x1234F", 128));
    EXPECT_EQ(station.shared.ReadAddress, 0x12340);
    EXPECT_EQ(station.shared.ReadLength, 128);
    EXPECT_TRUE(ConfirmReadAddressDialog(station, " 100 ", 16));
    EXPECT_EQ(station.shared.ReadAddress, 96);
    // Empty text, a bare 0x, mixed digits and a minus sign are each refused, and ReadAddress keeps
    // 96.
    for (const char* bad : { "", "0x", "12a", "0xG1", "-5" }) {
        EXPECT_FALSE(ConfirmReadAddressDialog(station, bad, 32)) << bad;
    }
    EXPECT_EQ(station.shared.ReadAddress, 96);
    EXPECT_EQ(fixture.ui.messages.back().text,
        "Start Address: '-5' is not a valid integer value. Type a decimal number, or a hexadecimal "
        "one after 0x.");
}

} // namespace
} // namespace vk::data
