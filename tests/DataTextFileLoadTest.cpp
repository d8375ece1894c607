/*
 * Tests the Intel HEX and S-record loaders against a test station whose UI records message boxes,
 * answers and memo lines instead of showing them. Each load reads text from a temporary file into
 * the station's flash image and sets the lowest address, the highest address and the byte sum
 * through reference arguments. The tests pin how line numbers are counted, which code and
 * explanation each bad line draws, and how OK and Abort steer the rest of the read. They also
 * cover how repeated checksum errors are asked about once and logged, and how dropped data, empty
 * files and missing files are reported.
 */
#include "data/TextFileLoad.h"

#include "support/DataFiles.h"
#include "support/DataStation.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vk::data {
namespace {

using core::MessageAnswer;
using test::HexLine;
using test::SLine;

// Each test gets a fresh station and temp directory; Hex and SRec always load at base 0 into the
// flash image and write into the three fields at the end.
class DataTextFileLoad : public testing::Test
{
protected:
    TextLoadResult Hex(const std::string& text)
    {
        return LoadHexFile(station, dir.Write("f.hex", text), 0, station.images.FlashImage, minAddr, maxAddr, sum);
    }
    TextLoadResult SRec(const std::string& text)
    {
        return LoadSRecordFile(station, dir.Write("f.s19", text), 0, station.images.FlashImage, minAddr, maxAddr,
            sum);
    }
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : fixture.ui.messages)
            texts.push_back(message.text);
        return texts;
    }
    // The first line of every message box's text.
    std::vector<std::string> FirstLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& text : MessageTexts())
            lines.push_back(text.substr(0, text.find('\n')));
        return lines;
    }

    test::DataStation fixture;
    core::Station& station = *fixture.station;
    std::vector<std::uint8_t>& flash = station.images.FlashImage;
    test::TempDir dir;
    // The three outputs start at 1 so a test can see that the loader set them itself; an empty
    // file, for one, turns them into 0xFFFFFFFF, 0 and 0.
    std::uint32_t minAddr = 1;
    std::uint32_t maxAddr = 1;
    std::uint32_t sum = 1;
};

TEST_F(DataTextFileLoad, HexStopsAtTheExactEndRecordOnly)
{
    struct Case
    {
        const char* end;
        bool readsOn;
    };
    // The first two cases are end records (type 01, no data), one of them with address FFFF, and
    // both stop the read. The others differ from that exact form by trailing spaces, a lowercase
    // checksum, type 0A or a data byte, so they are read past and the line at 0x20 is loaded; none
    // of them raises a message.
    for (const Case c : { Case { ":00000001FF", false }, Case { ":00FFFF0101", false },
             Case { ":00000001FF  ", true }, Case { ":00000001ff", true }, Case { ":0000000AF6", true },
             Case { ":0100000100FE", true } }) {
        // The flash is refilled for each case, so 0xFF at 0x20 means the third line was never
        // read.
        std::fill(flash.begin(), flash.end(), 0xFF);
        Hex(HexLine(0, 0x10, { 0x01 }) + "\r\n" + c.end + "\r\n" + HexLine(0, 0x20, { 0x02 }) + "\r\n");
        EXPECT_EQ(flash[0x10], 0x01) << c.end;
        EXPECT_EQ(flash[0x20], c.readsOn ? 0x02 : 0xFF) << c.end;
        EXPECT_EQ(maxAddr, c.readsOn ? 0x20u : 0x10u) << c.end;
    }
    EXPECT_TRUE(fixture.ui.messages.empty());
}

TEST_F(DataTextFileLoad, SRecordsAreReadToTheEnd)
{
    SRec(SLine(1, 0x10, { 0x01 }) + "\nS9030000FC\n" + SLine(1, 0x20, { 0x02 }) + "\n");
    EXPECT_EQ(flash[0x20], 0x02);
    EXPECT_EQ(minAddr, 0x10u);
    EXPECT_EQ(maxAddr, 0x20u);
    EXPECT_EQ(sum, 3u);
}

TEST_F(DataTextFileLoad, LineEndsAndShortLinesCountInLineNumbers)
{
    // LF, CR LF, a lone CR, empty and two-character lines all count.
    Hex("\n" + HexLine(0, 0, { 1 }) + "\r\n:0\r\rxx\n" + "S0garbage\n");
    EXPECT_EQ(FirstLines(), std::vector<std::string> { "Line 6 Data Error : 1." });
    EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Error);
    EXPECT_EQ(fixture.ui.messages[0].buttons, core::MessageButtons::OkAbort);
}

// Every line error says under its code what is wrong with the line and
// what OK and Abort do.
TEST_F(DataTextFileLoad, EveryLineErrorExplainsItsCode)
{
    struct Case
    {
        const char* name;
        bool hex;
        std::string line;
        const char* code;
        const char* explanation;
    };
    const Case cases[] = {
        { "no colon", true, "S0garbage", "1.", "does not start with ':'" },
        { "no S", false, ":0000000000", "1.", "does not start with 'S'" },
        { "S4", false, "S4070000112233", "2.", "S0 to S3 and S5 to S9" },
        { "base record with an address", true, ":02001004000000", "3.", "must have 0000 in its address field" },
        { "wrong checksum", true, HexLine(0, 0x10, { 1 }, 1), "4.", "checksum of this line is wrong." },
        { "S-record count too small", false, "S1020000", "4.", "byte count is too small" },
        { "HEX type 06", true, HexLine(0x06, 0, { 0 }), "5.", "type is 06 or higher" },
        { "outside every area", false, SLine(3, 0x00500000, { 1 }), "21.", "outside the flash, option and EEP" },
    };
    for (const Case& c : cases) {
        fixture.ui.messages.clear();
        c.hex ? Hex(c.line + "\n") : SRec(c.line + "\n");
        ASSERT_FALSE(fixture.ui.messages.empty()) << c.name;
        // back() is the last box, which in the outside-area case is the line error that follows
        // the separate address box.
        const std::string& text = fixture.ui.messages.back().text;
        EXPECT_EQ(text.substr(0, text.find('\n')), std::string("Line 1 Data Error : ") + c.code) << c.name;
        EXPECT_NE(text.find(c.explanation), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("Abort stops reading"), std::string::npos) << c.name << ": " << text;
    }
}

TEST_F(DataTextFileLoad, OkGoesOnAndAbortStopsKeepingWhatWasStored)
{
    const std::string text = HexLine(0, 0x10, { 0x01 }) + "\n" + HexLine(0x07, 0, { 0 }) + "\n"
        + HexLine(0, 0x30, { 0x03 }) + "\n" + HexLine(0x08, 0, { 0 }) + "\n" + HexLine(0, 0x50, { 0x05 }) + "\n";
    // With no answers queued, this first run goes on past both errors and loads the byte at 0x50.
    Hex(text);
    EXPECT_EQ(FirstLines(), (std::vector<std::string> { "Line 2 Data Error : 5.", "Line 4 Data Error : 5." }));
    EXPECT_EQ(flash[0x50], 0x05);
    EXPECT_EQ(maxAddr, 0x50u);

    std::fill(flash.begin(), flash.end(), 0xFF);
    fixture.ui.messages.clear();
    fixture.ui.answers = { MessageAnswer::Ok, MessageAnswer::Abort };
    const TextLoadResult result = Hex(text);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(MessageTexts().size(), 2u);
    EXPECT_EQ(flash[0x10], 0x01);
    EXPECT_EQ(flash[0x30], 0x03);
    EXPECT_EQ(flash[0x50], 0xFF);
    EXPECT_EQ(minAddr, 0x10u);
    EXPECT_EQ(maxAddr, 0x30u);
}

TEST_F(DataTextFileLoad, AbortedLineDoesNotMoveTheRangeButItsBytesAreSummed)
{
    fixture.ui.answers = { MessageAnswer::Abort };
    const TextLoadResult result = SRec(SLine(1, 0x10, { 0x01 }) + "\n" + SLine(1, 0x40, { 0x07 }, 1) + "\n");
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(FirstLines(), std::vector<std::string> { "Line 2 Data Error : 4." });
    EXPECT_EQ(flash[0x40], 0x07) << "a record with a wrong checksum is stored before it is reported";
    EXPECT_EQ(maxAddr, 0x10u);
    EXPECT_EQ(sum, 8u);
    EXPECT_TRUE(fixture.ui.memo.empty()) << "an aborted file gets no checksum count";
}

// Wrong record checksums are asked about once per file, at the first such
// line; after OK the others are loaded without a question, counted, and the
// count and first line are logged. Other line errors keep their question.
TEST_F(DataTextFileLoad, WrongChecksumIsAskedAboutOncePerFile)
{
    struct Case
    {
        const char* name;
        bool hex;
        std::string text;
    };
    const Case cases[] = {
        { "Hex", true,
            HexLine(0, 0x10, { 1 }) + "\n" + HexLine(0, 0x20, { 2 }, 1) + "\n" + HexLine(0x07, 0, { 0 }) + "\n"
                + HexLine(0, 0x30, { 3 }, 5) + "\n" + HexLine(0, 0x40, { 4 }, 9) + "\n" },
        { "SRecord", false,
            SLine(1, 0x10, { 1 }) + "\n" + SLine(1, 0x20, { 2 }, 1) + "\nS4070000112233\n" + SLine(2, 0x30, { 3 }, 5)
                + "\n" + SLine(3, 0x40, { 4 }, 9) + "\n" },
    };
    for (const Case& c : cases) {
        fixture.ui.messages.clear();
        fixture.ui.memo.clear();
        std::fill(flash.begin(), flash.end(), 0xFF);
        const std::string path = dir.Write(c.hex ? "bad.hex" : "bad.s19", c.text);
        // The loaders are called directly because the test needs the path for the expected memo
        // line.
        const TextLoadResult result = c.hex ? LoadHexFile(station, path, 0, flash, minAddr, maxAddr, sum)
                                            : LoadSRecordFile(station, path, 0, flash, minAddr, maxAddr, sum);
        const std::string otherError = c.hex ? "Line 3 Data Error : 5." : "Line 3 Data Error : 2.";
        EXPECT_EQ(FirstLines(), (std::vector<std::string> { "Line 2 Data Error : 4.", otherError })) << c.name;
        EXPECT_NE(fixture.ui.messages[0].text.find("checksum"), std::string::npos) << c.name;
        EXPECT_EQ(fixture.ui.messages[0].buttons, core::MessageButtons::OkAbort) << c.name;
        EXPECT_FALSE(result.aborted) << c.name;
        EXPECT_EQ(result.badChecksumLines, 3u) << c.name;
        EXPECT_EQ(result.firstBadChecksumLine, 2u) << c.name;
        EXPECT_EQ(flash[0x30], 3) << c.name;
        EXPECT_EQ(flash[0x40], 4) << c.name;
        EXPECT_EQ(maxAddr, 0x40u) << c.name;
        EXPECT_EQ(fixture.ui.memo,
            std::vector<std::string> { "> 12:34:56 Lines with a wrong record checksum in \"" + path
                + "\": 3, the first is line 2; their data was loaded." })
            << c.name;
    }
}

TEST_F(DataTextFileLoad, UnsupportedAddressShowsBothBoxes)
{
    SRec(SLine(3, 0x00500000, { 1 }) + "\n");
    EXPECT_EQ(FirstLines(),
        (std::vector<std::string> { "Unsupport Address=0x00500000.", "Line 1 Data Error : 21." }));
}

// srec_cat counts the records of a file of 65,536 records or more with an
// S6 record (a 24-bit count) instead of S5: a 1 MiB image in 16-byte S3
// records is such a file. It loads without a question.
TEST_F(DataTextFileLoad, SrecCatCountRecordOfLargeFilesIsAccepted)
{
    const std::vector<std::uint8_t> source = test::RandomBytes(0x100000, 6);
    const std::string input = dir.Write("source.bin", std::string(source.begin(), source.end()));
    const std::string path = dir.File("big.s37");
    const std::string command = "srec_cat '" + input + "' -binary -o '" + path
        + "' -motorola -address-length=4 -obs=16 2>/dev/null";
    // This needs srec_cat on the PATH and a shell that takes the quoting and redirection; a
    // nonzero status stops the test before any load.
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (srecord is installed by scripts/install-deps)";
    const std::string text = test::ReadFileText(path);
    ASSERT_NE(text.find("\nS6"), std::string::npos) << "srec_cat wrote no S6 record";

    const TextLoadResult result = LoadSRecordFile(station, path, 0, flash, minAddr, maxAddr, sum);
    EXPECT_TRUE(result.file.ok);
    EXPECT_FALSE(result.aborted);
    EXPECT_TRUE(MessageTexts().empty());
    // The whole MiB must land from index 0 of the flash, and 0xFFFFF is its last byte.
    EXPECT_TRUE(std::equal(source.begin(), source.end(), flash.begin()));
    EXPECT_EQ(maxAddr, 0xFFFFFu);
}

TEST_F(DataTextFileLoad, EmptyFileGivesTheStartValues)
{
    const TextLoadResult result = Hex("");
    EXPECT_TRUE(result.file.ok);
    EXPECT_EQ(minAddr, 0xFFFFFFFFu);
    EXPECT_EQ(maxAddr, 0u);
    EXPECT_EQ(sum, 0u);
}

TEST_F(DataTextFileLoad, DroppedDataIsReportedOnceWithTheFirstAddress)
{
    const std::string text = SLine(3, 0x00300000, { 1, 2 }) + "\n" + SLine(3, 0x00200800, { 1, 2, 3, 4, 5, 6 })
        + "\n" + SLine(3, 0x00300010, { 1 }) + "\n";
    const TextLoadResult result = SRec(text);
    EXPECT_TRUE(result.dropped);
    EXPECT_EQ(result.firstDroppedAddr, 0x00300000u);
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages[0].text,
        "Data from address 0x00300000 on lies beyond the memory image and was not loaded.");
    EXPECT_EQ(flash[0x200805], 0x06) << "what fits stays loaded";
}

TEST_F(DataTextFileLoad, MissingFileIsAnErrorAndTouchesNothing)
{
    const std::vector<std::uint8_t> before = flash;
    // This path was never written; the error must name the file, and the flash must equal, byte
    // for byte, the copy taken before.
    const TextLoadResult result = LoadHexFile(station, dir.File("none.hex"), 0, flash, minAddr, maxAddr, sum);
    EXPECT_FALSE(result.file.ok);
    EXPECT_NE(result.file.error.find("none.hex"), std::string::npos);
    EXPECT_TRUE(flash == before);
}

} // namespace
} // namespace vk::data
