/*
 * Tests the image writers, the save commands, and round trips through the loaders. The text
 * writers are checked line by line: record lengths, 64 KiB page records in Intel HEX, the S-record
 * type chosen by the last address, and the end records. The save commands are checked for how the
 * format is chosen, what they refuse, their error boxes, and how a file is replaced, or kept whole
 * when writing fails. The round trips write random bytes over ranges that cross the 64 KiB and 16
 * MiB boundaries, load them back, and compare both ways with srec_cat.
 */
#include "data/BinFileLoad.h"
#include "data/FileResult.h"
#include "data/ImageWriters.h"
#include "data/SaveCommands.h"
#include "data/TextFileLoad.h"

#include "support/DataFiles.h"
#include "support/DataStation.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>

namespace vk::data {
namespace {

// Every line must end in CR LF; an unterminated tail fails the current test and is left out, so a
// writer that ends lines with LF only shows up both as a failure and as too few lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

const std::vector<std::uint8_t> kFour = { 0x01, 0x02, 0x03, 0x04 };

TEST(DataWriters, FourBytesAsIntelHexAndSRecords)
{
    // Arguments are the image, the address of its first byte, and the first and last address to
    // write; 0 to 3 gives one 4-byte record and then the end record.
    EXPECT_EQ(Lines(HexFileText(kFour, 0, 0, 3)), (std::vector<std::string> { ":0400000001020304F2", ":00000001FF" }));
    EXPECT_EQ(Lines(SRecordFileText(kFour, 0, 0, 3)), (std::vector<std::string> { "S107000001020304EE", "S9030000FC" }));
}

TEST(DataWriters, SmallHexRecordsAreAlignedToFirst)
{
    const std::vector<std::uint8_t> image = test::RandomBytes(0x40, 1);
    // 0x03 to 0x25 is 0x23 bytes: two 16-byte records starting at 0x03 and 0x13, not on 16-byte
    // address boundaries, then a 3-byte record at 0x23.
    const std::vector<std::string> lines = Lines(HexFileText(image, 0, 0x03, 0x25));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 9), ":10000300");
    EXPECT_EQ(lines[1].substr(0, 9), ":10001300");
    EXPECT_EQ(lines[2].substr(0, 9), ":03002300") << "a shorter last record with its own count";
    EXPECT_EQ(lines[3], ":00000001FF");
}

TEST(DataWriters, LargeHexBreaksAtEvery64KiBPage)
{
    const std::vector<std::uint8_t> image(0x20000, 0xFF);
    const std::vector<std::string> lines = Lines(HexFileText(image, 0, 0, 0x1FFFF));
    // 0x20000 bytes in 0x20-byte records make 0x800 records per 64 KiB page, each page led by a
    // type 04 record holding its upper address; with the end record that is 1 + 0x800 + 1 + 0x800
    // + 1 lines, and lines[0x800] is page 0's last record, at 0xFFE0.
    ASSERT_EQ(lines.size(), 1u + 0x800 + 1 + 0x800 + 1);
    EXPECT_EQ(lines[0], ":020000040000FA");
    EXPECT_EQ(lines[1], ":20000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
    EXPECT_EQ(lines[0x800].substr(0, 9), ":20FFE000");
    EXPECT_EQ(lines[0x801], ":020000040001F9");
    EXPECT_EQ(lines[0x802].substr(0, 9), ":20000000");
    EXPECT_EQ(lines.back(), ":00000001FF");
}

TEST(DataWriters, HexRecordEndsAtThePageEvenWhenNotAligned)
{
    const std::vector<std::uint8_t> image = test::RandomBytes(0x30000, 2);
    // 0x1FFF0 to 0x20012: the first data record stops at 0x1FFFF after 0x10 bytes because the page
    // ends there. Page 2 then opens with its type 04 record, and the 0x13 bytes from 0x20000 to
    // 0x20012 go in one record; with the end record that makes five lines.
    const std::vector<std::string> lines = Lines(HexFileText(image, 0, 0x1FFF0, 0x20012));
    const std::vector<std::string> heads = { ":020000040001F9", ":10FFF000", ":020000040002F8", ":13000000" };
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < heads.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, heads[i].size()), heads[i]) << i;
}

TEST(DataWriters, SRecordRegimesByLastAddress)
{
    struct Case
    {
        std::uint32_t first, last;
        const char* prefix;
        const char* shortPrefix;
        const char* termination;
    };
    const std::vector<std::uint8_t> image = test::RandomBytes(0x41, 3);
    // The image holds 0x41 bytes from c.first. Ending at 0xFFFF, 0x40 bytes go as two 32-byte S1
    // records and end with S9. Ending at 0x10000 gives S2 records with 3-byte addresses, a 1-byte
    // last record at 0x010000, and S8. Ending past 0xFFFFFF gives S3 and S7 in the same way. The
    // second-to-last line is always the last data record.
    for (const Case c : { Case { 0xFFC0, 0xFFFF, "S123FFC0", "S123FFE0", "S9030000FC" },
             Case { 0xFFC0, 0x10000, "S22400FFC0", "S205010000", "S804000000FB" },
             Case { 0xFFFFC0, 0x1000000, "S32500FFFFC0", "S30601000000", "S70500000000FA" } }) {
        const std::vector<std::string> lines = Lines(SRecordFileText(image, c.first, c.first, c.last));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].substr(0, std::string(c.prefix).size()), c.prefix);
        EXPECT_EQ(lines[lines.size() - 2].substr(0, std::string(c.shortPrefix).size()), c.shortPrefix);
        EXPECT_EQ(lines.back(), c.termination);
    }
}

TEST(DataWriters, RangeOutsideTheImageIsRefused)
{
    test::TempDir dir;
    const std::vector<std::uint8_t> image(0x100, 0);
    // The first range ends past the 0x100-byte image; the second starts at 0x0FFF, below the image
    // base 0x1000; the third ends past the end. A refused save creates no file.
    EXPECT_FALSE(SaveHexFile(dir.File("a.hex"), image, 0, 0, 0x100).ok);
    EXPECT_FALSE(SaveSRecordFile(dir.File("a.s19"), image, 0x1000, 0x0FFF, 0x1010).ok);
    EXPECT_FALSE(SaveBinFile(dir.File("a.bin"), image, 0x10, 0x100).ok);
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.hex")));
    // A last offset of -1 with a first offset of 0 is an empty range and is saved as an empty
    // file.
    EXPECT_TRUE(SaveBinFile(dir.File("b.bin"), image, 0, -1).ok);
    EXPECT_EQ(std::filesystem::file_size(dir.File("b.bin")), 0u);
}

class DataSaveCommands : public testing::Test
{
protected:
    test::DataStation fixture;
    core::Station& station = *fixture.station;
    test::TempDir dir;
};

TEST_F(DataSaveCommands, FilterEntryNotExtensionPicksTheWriter)
{
    // The small flash is written out as 0x10000 raw bytes. The format argument decides the writer,
    // so a.bin gets Intel HEX, a.hex gets raw bytes and a.x gets S-records.
    fixture.UseSmallFlash();
    station.shared.imageLoaded = true;
    std::copy(kFour.begin(), kFour.end(), station.images.FlashImage.begin());
    ASSERT_TRUE(SaveMemoryToFile(station, dir.File("a.bin"), SaveFormat::IntelHex));
    const std::string text = test::ReadFileText(dir.File("a.bin"));
    EXPECT_EQ(text.substr(0, 11), ":1000000001");
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
    ASSERT_TRUE(SaveMemoryToFile(station, dir.File("a.hex"), SaveFormat::Binary));
    EXPECT_EQ(std::filesystem::file_size(dir.File("a.hex")), 0x10000u);
    ASSERT_TRUE(SaveMemoryToFile(station, dir.File("a.x"), SaveFormat::SRecord));
    EXPECT_EQ(test::ReadFileText(dir.File("a.x")).substr(0, 12), "S12300000102");
}

TEST_F(DataSaveCommands, FilterEntryThatNamesNoFormatSaysSo)
{
    fixture.UseSmallFlash();
    station.shared.imageLoaded = true;
    std::copy(kFour.begin(), kFour.end(), station.images.FlashImage.begin());
    // Entries 1, 2 and 3 are told apart by the first two characters of the file: kFour's raw bytes
    // 01 02, ":1" from an Intel HEX record, and "S1" from an S-record.
    const std::pair<int, const char*> named[] = { { 1, "\x01\x02" }, { 2, ":1" }, { 3, "S1" } };
    for (const auto& [entry, head] : named) {
        const std::string path = dir.File("entry" + std::to_string(entry));
        ASSERT_TRUE(SaveMemoryToFilterEntry(station, path, entry)) << entry;
        EXPECT_EQ(test::ReadFileText(path).substr(0, 2), head) << entry;
    }
    EXPECT_TRUE(fixture.ui.messages.empty());
    // Entries 0, 4 and -1 name no format: nothing is written, and a single error box says so.
    for (const int entry : { 0, 4, -1 }) {
        fixture.ui.messages.clear();
        const std::string path = dir.File("unknown" + std::to_string(entry));
        EXPECT_FALSE(SaveMemoryToFilterEntry(station, path, entry)) << entry;
        EXPECT_FALSE(std::filesystem::exists(path)) << entry;
        ASSERT_EQ(fixture.ui.messages.size(), 1u) << entry;
        EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Error);
        EXPECT_NE(fixture.ui.messages[0].text.find("nothing was saved"), std::string::npos);
    }
}

TEST_F(DataSaveCommands, NothingWithoutALoadedImage)
{
    station.shared.imageLoaded = false;
    EXPECT_FALSE(SaveMemoryToFile(station, dir.File("a.hex"), SaveFormat::IntelHex));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.hex")));
}

TEST_F(DataSaveCommands, EepDataIsAlwaysBinary)
{
    station.chip.eepSize = 0x80;
    station.images.EepImage[0x7F] = 0x12;
    // The .hex extension does not matter: the EEP save writes eepSize raw bytes, here 0x80 ending
    // in 0x12. An eepSize of 0 still succeeds, with an empty file.
    ASSERT_TRUE(SaveEepDataToFile(station, dir.File("e.hex")));
    const std::string bytes = test::ReadFileText(dir.File("e.hex"));
    ASSERT_EQ(bytes.size(), 0x80u);
    EXPECT_EQ(bytes.back(), '\x12');
    station.chip.eepSize = 0;
    ASSERT_TRUE(SaveEepDataToFile(station, dir.File("e.hex")));
    EXPECT_EQ(std::filesystem::file_size(dir.File("e.hex")), 0u);
}

TEST_F(DataSaveCommands, UnwritablePathShowsTheError)
{
    station.shared.imageLoaded = true;
    // The folder "no/such" does not exist, so the write fails and exactly one error box appears.
    EXPECT_FALSE(SaveMemoryToFile(station, dir.File("no/such/dir.hex"), SaveFormat::IntelHex));
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Error);
}

// A save replaces the file a link names and keeps its mode: the link stays
// a link, the file keeps who may read it, and nothing is left beside it.
// A temporary file another save left under the old fixed name is no
// obstacle.
TEST_F(DataSaveCommands, ASaveReplacesTheFileALinkNamesAndKeepsItsMode)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* name;
        const char* link; // the path saved to; empty: the file itself
        const char* target;
        bool targetExists;
        fs::perms mode;
    };
    // Link targets are relative, so each link points into its own temp folder. In the dangling
    // case the save must create made.bin through the link, and its mode is never set or checked.
    const Case cases[] = {
        { "plain file", "", "a.bin", true,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read },
        { "link", "link.bin", "real.bin", true, fs::perms::owner_read | fs::perms::owner_write },
        { "link into a folder", "deep.bin", "sub/real.bin", true,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read },
        { "dangling link", "new.bin", "made.bin", false, fs::perms::none },
    };
    const std::vector<std::uint8_t> bytes { 1, 2, 3 };
    for (const Case& c : cases) {
        const test::TempDir folder;
        fs::create_directories(folder.File("sub"));
        const std::string target = folder.File(c.target);
        if (c.targetExists) {
            folder.Write(c.target, "earlier contents");
            fs::permissions(target, c.mode);
        }
        std::string path = target;
        if (*c.link) {
            path = folder.File(c.link);
            fs::create_symlink(c.target, path);
        }
        // A directory named path + ".part" takes that name; the save must still succeed, so it
        // cannot depend on writing a temporary file there.
        fs::create_directory(path + ".part");
        // WriteFileReplacing returns an empty string on success and an error text otherwise.
        ASSERT_EQ(WriteFileReplacing(path, bytes), "") << c.name;
        EXPECT_EQ(test::ReadFileText(target), "\x01\x02\x03") << c.name;
        if (*c.link) {
            EXPECT_TRUE(fs::is_symlink(path)) << c.name;
        }
        if (c.targetExists) {
            EXPECT_EQ(fs::status(target).permissions(), c.mode) << c.name;
        }
        fs::remove(path + ".part");
        const auto entries = [](const std::string& dir) {
            return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
        };
        // Once the blocking directory is gone, only sub, the target, and any link may remain: 2
        // entries for the plain file (sub and a.bin), 3 in each link case.
        EXPECT_EQ(entries(folder.File("")) + entries(folder.File("sub")), 2 + (*c.link ? 1 : 0))
            << c.name;
    }
}

// A save that fails half way (here: the file may not grow past 100 bytes)
// is reported and leaves the earlier file whole, without a temporary file
// beside it.
TEST_F(DataSaveCommands, FailedSaveKeepsTheEarlierFile)
{
    fixture.UseSmallFlash();
    station.shared.imageLoaded = true;
    station.chip.eepSize = 0x400;
    struct Case
    {
        const char* name;
        std::function<bool()> save;
    };
    // Every save here is over the 100-byte limit: 0x10000 bytes of small flash in binary, more as
    // text, and 0x400 EEP bytes.
    const Case cases[] = {
        { "old.bin", [&] { return SaveMemoryToFile(station, dir.File("old.bin"), SaveFormat::Binary); } },
        { "old.hex", [&] { return SaveMemoryToFile(station, dir.File("old.hex"), SaveFormat::IntelHex); } },
        { "old.s19", [&] { return SaveMemoryToFile(station, dir.File("old.s19"), SaveFormat::SRecord); } },
        { "eep.bin", [&] { return SaveEepDataToFile(station, dir.File("eep.bin")); } },
    };
    const std::string earlier = "the earlier file, 43 bytes long, kept whole";
    for (const Case& c : cases) {
        const std::string path = dir.Write(c.name, earlier);
        fixture.ui.messages.clear();
        bool saved = true;
        {
            // The limit ends when limit leaves this block, before the repeat save below.
            const test::FileSizeLimit limit(100);
            saved = c.save();
        }
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(test::ReadFileText(path), earlier) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << c.name;
        ASSERT_EQ(fixture.ui.messages.size(), 1u) << c.name;
        EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Error) << c.name;
        EXPECT_NE(fixture.ui.messages[0].text.find("Cannot write file \"" + path + "\""), std::string::npos)
            << fixture.ui.messages[0].text;

        // Without the limit the same save replaces the file.
        EXPECT_TRUE(c.save()) << c.name;
        EXPECT_GT(std::filesystem::file_size(path), 100u) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << c.name;
    }
}

// Round trips over the regime boundaries: random bytes written by our
// writers and read back by our loaders, and both checked against srec_cat.
struct RoundTrip
{
    const char* name;
    std::uint32_t first;
    std::uint32_t size;
};

// Small fits in one page; Full64KiB ends at 0xFFFF; Past64KiB needs a second page and 3-byte
// S-record addresses; UnalignedAcrossPages runs from 0x0FFF3 to 0x30023 over four pages;
// Below16MiB ends at 0xFFFFFF; Across16MiB runs from 0xFFFF11 to 0x1001F10 and needs 4-byte
// addresses; TwoMiB is larger than the 1 MiB a raw binary load reads.
const RoundTrip kRoundTrips[] = {
    { "Small", 0x0000, 0x35 },
    { "Full64KiB", 0x0000, 0x10000 },
    { "Past64KiB", 0x0000, 0x10001 },
    { "UnalignedAcrossPages", 0x0FFF3, 0x20031 },
    { "Below16MiB", 0xFFF000, 0x1000 },
    { "Across16MiB", 0xFFFF11, 0x2000 },
    { "TwoMiB", 0x0000, 0x200000 },
};

class DataRoundTrip : public testing::TestWithParam<RoundTrip>
{
protected:
    DataRoundTrip()
    {
        // The flash covers exactly the case's range; the option and EEP areas sit at 0x7FFFFFFF,
        // above every range, so no record falls in them. The source bytes are seeded from first ^
        // size.
        const RoundTrip& c = GetParam();
        station.chip.flashStart = c.first;
        station.chip.flashEnd = c.first + c.size - 1;
        station.chip.OptionStartAddr = 0x7FFFFFFF;
        station.chip.OptionEndAddr = 0x7FFFFFFF;
        station.chip.eepStart = 0x7FFFFFFF;
        station.chip.eepEnd = 0x7FFFFFFF;
        source = test::RandomBytes(c.size, c.first ^ c.size);
    }

    // Loads a text file as an object file of this chip into a clean image.
    std::vector<std::uint8_t> Load(const std::string& path, bool hex)
    {
        // The image is zero-filled and exactly as long as the range; base flashStart puts that
        // address at index 0, so the whole result compares against source and the reported range
        // must match the chip's.
        std::vector<std::uint8_t> image(GetParam().size, 0x00);
        std::uint32_t minAddr = 0, maxAddr = 0, sum = 0;
        const std::uint32_t base = station.chip.flashStart;
        const TextLoadResult result = hex ? LoadHexFile(station, path, base, image, minAddr, maxAddr, sum)
                                          : LoadSRecordFile(station, path, base, image, minAddr, maxAddr, sum);
        EXPECT_TRUE(result.file.ok);
        EXPECT_EQ(minAddr, station.chip.flashStart);
        EXPECT_EQ(maxAddr, station.chip.flashEnd);
        return image;
    }

    // srec_cat's conversion of a file to raw bytes from the chip's first
    // address on.
    std::vector<std::uint8_t> PeerBinary(const std::string& path, const char* format)
    {
        std::ostringstream command;
        // The negative -offset moves addresses down by flashStart, so byte 0 of peer.bin is the
        // byte at flashStart.
        command << "srec_cat '" << path << "' " << format << " -offset -0x" << std::hex << station.chip.flashStart
                << " -o '" << dir.File("peer.bin") << "' -binary 2>/dev/null";
        const int status = std::system(command.str().c_str());
        EXPECT_EQ(status, 0) << command.str() << " (srecord is installed by scripts/install-deps)";
        const std::string bytes = test::ReadFileText(dir.File("peer.bin"));
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }

    // Has srec_cat write the source bytes in its own way.
    std::string PeerWrite(const std::string& name, const std::string& format)
    {
        const std::string input = dir.Write("source.bin", std::string(source.begin(), source.end()));
        std::ostringstream command;
        // The raw source is placed at flashStart before srec_cat writes it in the given format.
        command << "srec_cat '" << input << "' -binary -offset 0x" << std::hex << station.chip.flashStart << " -o '"
                << dir.File(name) << "' " << format << " 2>/dev/null";
        EXPECT_EQ(std::system(command.str().c_str()), 0) << command.str();
        return dir.File(name);
    }

    test::DataStation fixture;
    core::Station& station = *fixture.station;
    test::TempDir dir;
    std::vector<std::uint8_t> source;
};

TEST_P(DataRoundTrip, OurFilesLoadBackAndSrecCatReadsTheSameBytes)
{
    const std::uint32_t first = station.chip.flashStart;
    const std::uint32_t last = station.chip.flashEnd;
    ASSERT_TRUE(SaveHexFile(dir.File("a.hex"), source, first, first, last).ok);
    ASSERT_TRUE(SaveSRecordFile(dir.File("a.s19"), source, first, first, last).ok);
    // The binary save takes image indexes, 0 to size - 1, not chip addresses.
    ASSERT_TRUE(SaveBinFile(dir.File("a.bin"), source, 0, source.size() - 1).ok);

    EXPECT_TRUE(Load(dir.File("a.hex"), true) == source);
    EXPECT_TRUE(Load(dir.File("a.s19"), false) == source);
    // The buffer is 16 bytes longer than the source, so lastOffset, not the buffer size, shows
    // where reading stopped; for TwoMiB that is 0xFFFFF.
    std::vector<std::uint8_t> binary(source.size() + 16, 0);
    std::uint32_t lastOffset = 0;
    ASSERT_TRUE(LoadBinFile(dir.File("a.bin"), binary, lastOffset).file.ok);
    // A raw binary is read up to 1 MiB.
    const std::size_t binarySize = std::min<std::size_t>(source.size(), 0x100000);
    EXPECT_EQ(lastOffset, binarySize - 1);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + binarySize, binary.begin()));

    // srec_cat's reading of our own files must also give the source bytes.
    EXPECT_TRUE(PeerBinary(dir.File("a.hex"), "-intel") == source);
    EXPECT_TRUE(PeerBinary(dir.File("a.s19"), "-motorola") == source);
    EXPECT_TRUE(fixture.ui.messages.empty());
}

TEST_P(DataRoundTrip, SrecCatFilesLoadIntoTheSameBytes)
{
    struct Variant
    {
        const char* name;
        const char* format;
        bool hex;
        bool needs16Bit; // only for addresses below 64 KiB
    };
    // Record sizes range from one data byte per record (obs=1) up to 255, the most that the Intel
    // HEX one-byte count field holds.
    const Variant variants[] = {
        { "v1.hex", "-intel", true, false },
        { "v2.hex", "-intel -obs=16", true, false },
        { "v3.hex", "-intel -obs=255", true, false },
        { "v4.hex", "-intel -address-length=2 -obs=7", true, true },
        { "v5.s19", "-motorola -address-length=2", false, true },
        { "v6.s28", "-motorola -address-length=3 -obs=64", false, false },
        { "v7.s37", "-motorola -address-length=4 -obs=250", false, false },
        { "v8.s37", "-motorola -address-length=4 -obs=1", false, false },
    };
    // A 2-byte address reaches only 0xFFFF, so those variants run only when flashEnd is below
    // 0x10000.
    const bool fits16 = station.chip.flashEnd < 0x10000;
    for (const Variant& v : variants) {
        if (v.needs16Bit && !fits16)
            continue;
        const std::string path = PeerWrite(v.name, v.format);
        const char* peerFormat = v.hex ? "-intel" : "-motorola";
        EXPECT_TRUE(PeerBinary(path, peerFormat) == source) << v.name;
        EXPECT_TRUE(Load(path, v.hex) == source) << v.name;
        // Any box raised while loading a variant fails the test with its text; clearing keeps one
        // variant's boxes out of the next.
        for (const auto& message : fixture.ui.messages)
            ADD_FAILURE() << v.name << ": " << message.text;
        fixture.ui.messages.clear();
    }
}

// Each test instance is named after its RoundTrip case.
INSTANTIATE_TEST_SUITE_P(Ranges, DataRoundTrip, testing::ValuesIn(kRoundTrips),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vk::data
