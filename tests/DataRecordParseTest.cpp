/*
 * Drives the Intel HEX and S-record line parsers through table-driven cases and checks what each
 * case leaves behind. Each case feeds its lines in order through one ParseState, so base records
 * parsed earlier decide where later data records land, and only the last line's result is
 * compared. After parsing, the checks cover the running sum, the tracked address range, the last
 * message shown, the option and EEP flags, and that each image changed only at the expected bytes.
 * A second table covers records that run off an image's end, and a last test pins the unchecked
 * hex digit conversion.
 */
#include "data/RecordParse.h"

#include "data/HexDigits.h"

#include "support/DataFiles.h"
#include "support/DataStation.h"

#include <gtest/gtest.h>

namespace vk::data {
namespace {

using test::HexLine;
using test::SLine;

// Picks the parser a case goes through: ParseHexRecord for Hex, ParseSRecord for SRec.
enum class Syntax { Hex, SRec };
// Names the image the last line's data must land in; Nowhere means every image must stay as it was
// before parsing.
enum class Where { Nowhere, Flash, Option, Eep };

// One row of the parse table; every field after name describes the expected state once all lines
// have been parsed.
struct ParseCase
{
    const char* name;
    Syntax syntax;
    std::vector<std::string> lines; // the last line's result is checked
    // Value the parser returns for the last line; results of earlier lines are discarded.
    int result;
    Where where; // where the last line's data must be
    // Byte offset into the target image, not the record's address: a record at 0x1FFFF804 is
    // expected at Option offset 0x04.
    std::uint32_t offset;
    std::vector<std::uint8_t> bytes;
    // Expected state.sum, which adds data bytes only: k4 gives 0x11 + 0x22 + 0x33 + 0x44 = 0xAA.
    std::uint32_t sum;
    // Expected tracked range; kNoMin together with maxAddr 0 means no data address was recorded,
    // as for HEX option records or rejected addresses.
    std::uint32_t minAddr;
    std::uint32_t maxAddr;
    std::string message; // the last message box's text, "" for none
    bool eepFile = false; // parse into EepImage with EepFileBase, as an EEP data file
    bool chipWithoutEep = false; // eepSize 0, the EEP window left as it is
};

// Four-byte payload shared by most rows, so stored bytes and the sum can be compared against fixed
// values.
const std::vector<std::uint8_t> k4 = { 0x11, 0x22, 0x33, 0x44 };
constexpr std::uint32_t k4Sum = 0xAA;
// The minAddr a ParseState is expected to keep when no data address was recorded.
constexpr std::uint32_t kNoMin = 0xFFFFFFFF;

// Bases worked through the rows: a type 02 record holding 0x0100 adds 0x1000 (value times 16), so
// HexSegmentBase's data at 0x0010 lands at 0x1010; HexBothBasesAdded adds linear 0x0001 as 0x10000
// and segment 0x0010 as 0x100 to 0x0004, giving 0x10104. HexShortLineReadsZeros declares four
// bytes but supplies two, so the missing ones read as 0, the sum is 0x33 and result 4 follows. In
// the S-record rows an unsupported address is still summed and tracked, while the HEX row with the
// same address is neither.
const ParseCase kCases[] = {
    // Intel HEX: result codes.
    { "HexNoMark", Syntax::Hex, { "S1070000" }, 1, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "HexEmptyRecordAnyType", Syntax::Hex, { ":00000007F9" }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "HexSegmentWithAddress", Syntax::Hex, { HexLine(0x02, 0x0001, { 0x10, 0x00 }) }, 3, Where::Nowhere, 0, {}, 0,
        kNoMin, 0, "" },
    { "HexLinearWithAddress", Syntax::Hex, { HexLine(0x04, 0x0100, { 0x00, 0x01 }) }, 3, Where::Nowhere, 0, {}, 0,
        kNoMin, 0, "" },
    { "HexLinearBadChecksum", Syntax::Hex, { HexLine(0x04, 0, { 0x00, 0x01 }, 1) }, 4, Where::Nowhere, 0, {}, 0,
        kNoMin, 0, "" },
    { "HexType06", Syntax::Hex, { HexLine(0x06, 0, k4) }, 5, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "HexTypeFF", Syntax::Hex, { HexLine(0xFF, 0, k4) }, 5, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "HexEndWithDataIgnored", Syntax::Hex, { HexLine(0x01, 0, k4) }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "HexType03Ignored", Syntax::Hex, { HexLine(0x03, 0, k4) }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "HexType05Ignored", Syntax::Hex, { HexLine(0x05, 0, k4) }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    // Intel HEX: routing and bases.
    { "HexFlash", Syntax::Hex, { HexLine(0x00, 0x1234, k4) }, 0, Where::Flash, 0x1234, k4, k4Sum, 0x1234, 0x1237,
        "" },
    { "HexLowerCaseDigits", Syntax::Hex, { ":04123400aabbccdda8" }, 0, Where::Flash, 0x1234,
        { 0xAA, 0xBB, 0xCC, 0xDD }, 0x30E, 0x1234, 0x1237, "" },
    { "HexSegmentBase", Syntax::Hex, { HexLine(0x02, 0, { 0x01, 0x00 }), HexLine(0x00, 0x0010, k4) }, 0,
        Where::Flash, 0x1010, k4, k4Sum, 0x1010, 0x1013, "" },
    { "HexBothBasesAdded", Syntax::Hex,
        { HexLine(0x04, 0, { 0x00, 0x01 }), HexLine(0x02, 0, { 0x00, 0x10 }), HexLine(0x00, 0x0004, k4) }, 0,
        Where::Flash, 0x10104, k4, k4Sum, 0x10104, 0x10107, "" },
    { "HexOptionKeepsRange", Syntax::Hex, { HexLine(0x04, 0, { 0x1F, 0xFF }), HexLine(0x00, 0xF804, k4) }, 0,
        Where::Option, 0x04, k4, k4Sum, kNoMin, 0, "" },
    { "HexEep", Syntax::Hex, { HexLine(0x04, 0, { 0x00, 0x81 }), HexLine(0x00, 0x0010, k4) }, 0, Where::Eep, 0x10,
        k4, k4Sum, kNoMin, 0, "" },
    { "HexUnsupportedNotSummed", Syntax::Hex, { HexLine(0x04, 0, { 0x00, 0x50 }), HexLine(0x00, 0x0000, k4) }, 21,
        Where::Nowhere, 0, {}, 0, kNoMin, 0, "Unsupport Address=0x00500000." },
    { "HexBadChecksumStillStored", Syntax::Hex, { HexLine(0x00, 0x0100, k4, 1) }, 4, Where::Flash, 0x0100, k4,
        k4Sum, 0x0100, 0x0103, "" },
    { "HexShortLineReadsZeros", Syntax::Hex, { ":040200001122" }, 4, Where::Flash, 0x0200,
        { 0x11, 0x22, 0x00, 0x00 }, 0x33, 0x0200, 0x0203, "" },
    { "HexFlashAtEepFileBase", Syntax::Hex, { HexLine(0x00, 0x0010, k4) }, 0, Where::Eep, 0x11, k4, k4Sum, 0x10,
        0x13, "", true },
    { "HexEepWindowOfChipWithoutEep", Syntax::Hex, { HexLine(0x04, 0, { 0x00, 0x81 }), HexLine(0x00, 0x0010, k4) },
        21, Where::Nowhere, 0, {}, 0, kNoMin, 0, "Unsupport Address=0x00810010.", false, true },
    // S-records: result codes.
    { "SNoMark", Syntax::SRec, { ":0400000011" }, 1, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "SHeaderIgnored", Syntax::SRec, { "S00600004844521B" }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "SCountIgnored", Syntax::SRec, { "S5030001FB" }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "SEndsIgnored", Syntax::SRec, { "S9030000FC", "S804000000FB", "S70500000000FA" }, 0, Where::Nowhere, 0, {},
        0, kNoMin, 0, "" },
    { "SType4", Syntax::SRec, { "S4070000112233" }, 2, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    // srec_cat's count record for 65,536 records or more.
    { "SCount24Ignored", Syntax::SRec, { "S604010000FA" }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "STypeLetter", Syntax::SRec, { "SA070000112233" }, 2, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "SCountBelowAddress", Syntax::SRec, { "S3030000FC" }, 4, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    { "SCountWithoutData", Syntax::SRec, { SLine(1, 0x0040, {}) }, 0, Where::Nowhere, 0, {}, 0, kNoMin, 0, "" },
    // S-records: routing.
    { "S1Flash", Syntax::SRec, { SLine(1, 0x0100, k4) }, 0, Where::Flash, 0x0100, k4, k4Sum, 0x0100, 0x0103, "" },
    { "S2Flash", Syntax::SRec, { SLine(2, 0x012345, k4) }, 0, Where::Flash, 0x012345, k4, k4Sum, 0x012345,
        0x012348, "" },
    { "S3OptionWidensRange", Syntax::SRec, { SLine(3, 0x1FFFF802, k4) }, 0, Where::Option, 0x02, k4, k4Sum,
        0x1FFFF802, 0x1FFFF805, "" },
    { "S3Eep", Syntax::SRec, { SLine(3, 0x00810020, k4) }, 0, Where::Eep, 0x20, k4, k4Sum, 0x00810020, 0x00810023,
        "" },
    { "S3EepWindowOfChipWithoutEep", Syntax::SRec, { SLine(3, 0x00810020, k4) }, 21, Where::Nowhere, 0, {}, k4Sum,
        0x00810020, 0x00810023, "Unsupport Address=0x00810020.", false, true },
    { "SUnsupportedSummed", Syntax::SRec, { SLine(3, 0x00500000, k4) }, 21, Where::Nowhere, 0, {}, k4Sum,
        0x00500000, 0x00500003, "Unsupport Address=0x00500000." },
    { "SUnsupportedBadChecksum", Syntax::SRec, { SLine(3, 0x00500000, k4, 1) }, 4, Where::Nowhere, 0, {}, k4Sum,
        0x00500000, 0x00500003, "Unsupport Address=0x00500000." },
    { "SBadChecksumStillStored", Syntax::SRec, { SLine(1, 0x0100, k4, 1) }, 4, Where::Flash, 0x0100, k4, k4Sum,
        0x0100, 0x0103, "" },
    { "SEndLowerKeepsMax", Syntax::SRec, { SLine(1, 0x0014, k4), SLine(1, 0x0010, k4) }, 0, Where::Flash, 0x0010,
        { 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44 }, 2 * k4Sum, 0x0010, 0x0017, "" },
};

// Empty fixture class, needed only so TEST_P can take ParseCase rows from the table.
class DataRecordParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(DataRecordParse, ResultRoutingAndTracking)
{
    const ParseCase& c = GetParam();
    test::DataStation fixture;
    core::Station& station = *fixture.station;
    core::Images& images = station.images;
    // Zeroing eepSize makes the EEP window unusable; the two rows that set this expect its
    // addresses to be rejected with result 21 and a message instead of being stored.
    if (c.chipWithoutEep)
        station.chip.eepSize = 0;
    // Copies taken before parsing so the end of the test can require that only the expected bytes
    // changed.
    const std::vector<std::uint8_t> flashBefore = images.FlashImage;
    const std::vector<std::uint8_t> eepBefore = images.EepImage;
    const std::vector<std::uint8_t> optionBefore = images.OptionImage;

    // Flash files parse into FlashImage relative to the chip's flash start; EEP data files parse
    // into EepImage relative to EepFileBase, which puts HexFlashAtEepFileBase's record at 0x0010
    // at EepImage offset 0x11.
    std::span<std::uint8_t> image = images.FlashImage;
    std::uint32_t base = station.chip.flashStart;
    if (c.eepFile) {
        image = images.EepImage;
        base = station.chip.EepFileBase;
    }
    // One state across all lines carries base records and the running sum from one line to the
    // next.
    ParseState state;
    int result = -1;
    for (const std::string& line : c.lines)
        result = c.syntax == Syntax::Hex ? ParseHexRecord(station, line, base, image, state)
                                         : ParseSRecord(station, line, base, image, state);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(state.sum, c.sum);
    EXPECT_EQ(state.minAddr, c.minAddr);
    EXPECT_EQ(state.maxAddr, c.maxAddr);
    EXPECT_FALSE(state.dropped);
    // Only the last message is compared; an empty string stands for no message at all.
    EXPECT_EQ(fixture.ui.messages.empty() ? "" : fixture.ui.messages.back().text, c.message);
    EXPECT_EQ(images.OptionDataLoaded, c.where == Where::Option);
    // withEep is expected only for EEP-window data in a flash file; data routed to EepImage
    // through an EEP data file leaves it clear.
    EXPECT_EQ(station.shared.withEep, c.where == Where::Eep && !c.eepFile);

    // The data is where it belongs and nothing else changed.
    std::vector<std::uint8_t> flashExpected = flashBefore;
    std::vector<std::uint8_t> eepExpected = eepBefore;
    std::vector<std::uint8_t> optionExpected = optionBefore;
    // Picks which before-copy receives the row's bytes; for Nowhere every image must equal its
    // snapshot.
    std::vector<std::uint8_t>* target = c.where == Where::Flash ? &flashExpected
        : c.where == Where::Eep                                 ? &eepExpected
        : c.where == Where::Option                              ? &optionExpected
                                                                : nullptr;
    if (target)
        std::copy(c.bytes.begin(), c.bytes.end(), target->begin() + c.offset);
    // Whole-image comparisons catch any stray write outside the expected bytes.
    EXPECT_TRUE(images.FlashImage == flashExpected);
    EXPECT_TRUE(images.EepImage == eepExpected);
    EXPECT_TRUE(images.OptionImage == optionExpected);
}

// The fourth argument names each generated test after its row, so a failure points at the table
// entry.
INSTANTIATE_TEST_SUITE_P(Lines, DataRecordParse, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Records that run past the end of their image: what fits is stored, the rest
// is dropped and the first dropped address noted; nothing past the image is
// touched.
struct DropCase
{
    const char* name;
    Syntax syntax;
    std::vector<std::string> lines;
    bool eepFile;
    Where target; // the image whose end the record reaches
    // Number of k4 bytes, taken from its start, expected in the last positions of the target
    // image.
    int storedInTarget; // bytes stored at the image's end
    // File address of the first byte that did not fit; 0 in the table means no byte may be
    // dropped.
    std::uint32_t firstDropped;
};

// Image ends traced from the rows: HexFlashEnd puts four bytes at 0x0020080E, so two fit and
// 0x00200810 is the first dropped; SFlashEnd ends exactly at 0x00200810, so all four fit;
// HexEepEnd starts at 0x0081FFFD and keeps three; HexEepFileFlashEnd's 0xFFFE lands on the last
// EepImage byte, keeping one and dropping file address 0xFFFF.
const DropCase kDropCases[] = {
    { "HexFlashEnd", Syntax::Hex, { HexLine(0x04, 0, { 0x00, 0x20 }), HexLine(0x00, 0x080E, k4) }, false,
        Where::Flash, 2, 0x00200810 },
    { "SFlashEnd", Syntax::SRec, { SLine(3, 0x0020080C, k4) }, false, Where::Flash, 4, 0 },
    { "SFlashBeyond", Syntax::SRec, { SLine(3, 0x00300000, k4) }, false, Where::Flash, 0, 0x00300000 },
    { "HexEepEnd", Syntax::Hex, { HexLine(0x04, 0, { 0x00, 0x81 }), HexLine(0x00, 0xFFFD, k4) }, false, Where::Eep,
        3, 0x00820000 },
    { "SOptionEnd", Syntax::SRec, { SLine(3, 0x200007FF, k4) }, false, Where::Option, 1, 0x20000800 },
    { "HexEepFileFlashEnd", Syntax::Hex, { HexLine(0x00, 0xFFFE, k4) }, true, Where::Eep, 1, 0x0000FFFF },
};

// Empty fixture class for the drop table.
class DataRecordDrop : public testing::TestWithParam<DropCase>
{
};

TEST_P(DataRecordDrop, KeepsWhatFitsAndNotesTheFirstDroppedAddress)
{
    const DropCase& c = GetParam();
    test::DataStation fixture;
    core::Station& station = *fixture.station;
    core::Images& images = station.images;
    std::span<std::uint8_t> image = images.FlashImage;
    // Base 0 for flash files here, so record addresses compare directly with the image's end.
    std::uint32_t base = 0;
    if (c.eepFile) {
        image = images.EepImage;
        base = station.chip.EepFileBase;
    }
    ParseState state;
    for (const std::string& line : c.lines)
        c.syntax == Syntax::Hex ? ParseHexRecord(station, line, base, image, state)
                                : ParseSRecord(station, line, base, image, state);

    // state.dropped must be set exactly when the row names a first dropped address.
    EXPECT_EQ(state.dropped, c.firstDropped != 0);
    if (state.dropped) {
        EXPECT_EQ(state.firstDroppedAddr, c.firstDropped);
    }
    EXPECT_EQ(state.sum, k4Sum) << "the file's bytes are summed, stored or not";
    const std::vector<std::uint8_t>& written = c.target == Where::Flash ? images.FlashImage
        : c.target == Where::Eep                                         ? images.EepImage
                                                                         : images.OptionImage;
    // Checks the image's tail byte by byte; the streamed index shows which byte differs.
    for (int i = 0; i < c.storedInTarget; ++i)
        EXPECT_EQ(written[written.size() - c.storedInTarget + i], k4[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(ImageEnds, DataRecordDrop, testing::ValuesIn(kDropCases),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(DataRecordParse, FlashRecordRunningPastFlashEndIsStoredWhole)
{
    test::DataStation fixture;
    // After UseSmallFlash, the record spanning 0xFFFE..0x10001 is still stored whole and not
    // marked dropped: storage is bounded by the image's end, not by the smaller flash size.
    fixture.UseSmallFlash();
    core::Station& station = *fixture.station;
    ParseState state;
    EXPECT_EQ(ParseHexRecord(station, HexLine(0x00, 0xFFFE, k4), 0, station.images.FlashImage, state), 0);
    EXPECT_EQ(state.maxAddr, 0x10001u);
    EXPECT_EQ(station.images.FlashImage[0x10001], 0x44);
    EXPECT_FALSE(state.dropped);
}

// HexPairToByte converts two characters without checking them: 'A' with 'f' shows letters are
// case-insensitive, 'z' counts as 35, a character below '0' gives a negative digit, and each
// result is cut to eight bits.
TEST(DataHexDigits, PairToByteWithoutValidation)
{
    EXPECT_EQ(HexPairToByte('A', 'f'), 0xAF);
    EXPECT_EQ(HexPairToByte('0', '9'), 0x09);
    EXPECT_EQ(HexPairToByte('G', '0'), 0x00); // 'G' counts as 16: 16 * 16 wraps to 0
    EXPECT_EQ(HexPairToByte('z', 'z'), static_cast<std::uint8_t>(35 * 16 + 35));
    EXPECT_EQ(HexPairToByte(' ', '0'), static_cast<std::uint8_t>((0x20 - 0x30) * 16));
}

} // namespace
} // namespace vk::data
