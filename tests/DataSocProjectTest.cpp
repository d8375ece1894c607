/*
 * Tests loading of a SoC project container from raw bytes. SocFile writes a 745-byte header
 * holding a wide-character signature, chip block, option table and APROM block, then the APROM
 * image and two data images, each data image after a 121-byte section header that may carry its
 * length in place of the main header. Each test loads through LoadSocProjectBytes into the
 * fixture's station and inspects FlashImage, EepImage, OptionImage, the summary lines in the memo
 * and any messages. Truncated files must load nothing, images longer than their target are cut and
 * reported, and the last test goes through LoadObjectFileCommand with a file on disk.
 */
#include "data/SocProject.h"

#include "core/Format.h"
#include "data/ObjectFileLoad.h"
#include "support/DataFiles.h"
#include "support/DataStation.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vk::data {
namespace {

// Writes value little-endian into four existing bytes from at; bytes must already be long enough,
// since it assigns rather than appends.
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Builds a ".socprj" container.
struct SocFile
{
    // Copied to header offset 32, the start of the chip block.
    std::string chipName = "SOC8051";
    // Option values, each paired with the address at the same index; the tests expect 0x11223344
    // at 0x1FFFF804 to put 0x44 at OptionImage[0x04].
    std::uint32_t values[4] = { 0x11223344, 0, 0xA5, 0 };
    // An address of 0 marks an unused entry, which the loader skips.
    std::uint32_t addresses[4] = { 0x1FFFF804, 0, 0x00000010, 0 };
    std::string aprom = "APROM-IMAGE";
    std::string data2 = "EEP2";
    std::uint32_t alternative2 = 0;
    // True puts data image 2's length in the main header at 232 and 0 in its section header; false
    // moves the length to offset 37 of the section header.
    bool data2OwnLength = true;
    std::string data3 = "EEP3";
    bool data3OwnLength = true;
    // Byte at APROM block offset 3; 0, 1 and 2 each print a named summary line, 3 prints none.
    std::uint8_t eraseType = 2;
    // True writes each signature character at an even offset with a zero byte after it; false
    // packs them, which the loader rejects.
    bool wideSignature = true;

    // Lays out the container: 745-byte header, APROM image, then section header and data image 2,
    // then section header and data image 3.
    std::string Bytes() const
    {
        std::string bytes(745, '\0');
        const std::string signature = "[SOC_Project]";
        for (std::size_t i = 0; i < signature.size(); ++i) {
            if (wideSignature)
                bytes[2 * i] = signature[i];
            else
                bytes[i] = signature[i];
        }
        if (!wideSignature)
            bytes[13] = '\0';
        // Chip block offsets: nickname at +16, program code bytes 0xC0..0xC3 at +32, option values
        // at +48, option addresses at +68, opt CRC at +88, project CRC at +112.
        const std::size_t chip = 32;
        std::copy(chipName.begin(), chipName.end(), bytes.begin() + chip);
        std::copy_n("NICK", 4, bytes.begin() + chip + 16);
        for (int i = 0; i < 4; ++i)
            bytes[chip + 32 + i] = static_cast<char>(0xC0 + i);
        for (int k = 0; k < 4; ++k) {
            PutLe32(bytes, chip + 48 + 4 * k, values[k]);
            PutLe32(bytes, chip + 68 + 4 * k, addresses[k]);
        }
        PutLe32(bytes, chip + 88, 0xCAFE);
        PutLe32(bytes, chip + 112, 0xBEEF01);
        // APROM block: mode at +1, area at +2, erase type at +3, then area size, base address,
        // file size and file offset as 32-bit fields; base 0x100 and offset 0x20 are only
        // reported, as the image still loads at flash offset 0 from right after the header.
        const std::size_t aprom = 192;
        bytes[aprom + 1] = 0x01;
        bytes[aprom + 2] = 0x0A;
        bytes[aprom + 3] = static_cast<char>(eraseType);
        PutLe32(bytes, aprom + 4, 0x4000);
        PutLe32(bytes, aprom + 8, 0x100);
        // this-> is needed because the local aprom offset shadows the member string.
        PutLe32(bytes, aprom + 12, static_cast<std::uint32_t>(this->aprom.size()));
        PutLe32(bytes, aprom + 16, 0x20);
        // Data image lengths sit at header offsets 232 and 260; 0 here leaves the length to the
        // section header.
        PutLe32(bytes, 220 + 12, data2OwnLength ? static_cast<std::uint32_t>(data2.size()) : 0);
        PutLe32(bytes, 248 + 12, data3OwnLength ? static_cast<std::uint32_t>(data3.size()) : 0);
        bytes += this->aprom;
        bytes += Section(data2OwnLength ? 0 : static_cast<std::uint32_t>(data2.size())) + data2;
        bytes += Section(data3OwnLength ? 0 : static_cast<std::uint32_t>(data3.size())) + data3;
        return bytes;
    }

    // Builds a 121-byte section header filled with 0x5A whose only set field is the 32-bit length
    // at offset 37; 0 there defers to the main header's length.
    static std::string Section(std::uint32_t alternativeLength)
    {
        std::string section(117 + 4, '\x5A');
        PutLe32(section, 37, alternativeLength);
        return section;
    }
};

// Adds each byte as 0..255, the way FileSum is expected to total the container.
std::uint32_t SumOf(const std::string& bytes)
{
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t { 0 },
        [](std::uint32_t sum, char c) { return sum + static_cast<std::uint8_t>(c); });
}

class DataSocProject : public testing::Test
{
protected:
    // Load passes the name job.socprj, which the cut-short message quotes.
    SocProjectResult Load(const std::string& bytes) { return LoadSocProjectBytes(station, bytes, "job.socprj"); }

    // Reads count bytes of FlashImage from at as text, so loaded images compare against the
    // strings they came from.
    std::string FlashText(std::size_t at, std::size_t count) const
    {
        return std::string(images.FlashImage.begin() + at, images.FlashImage.begin() + at + count);
    }
    std::string EepText(std::size_t at, std::size_t count) const
    {
        return std::string(images.EepImage.begin() + at, images.EepImage.begin() + at + count);
    }

    test::DataStation fixture;
    core::Station& station = *fixture.station;
    core::Images& images = station.images;
};

TEST_F(DataSocProject, LoadsImagesOptionsAndWritesTheSummary)
{
    SocFile file;
    const std::string bytes = file.Bytes();
    // ASSERT so the content checks below never run against a failed load.
    ASSERT_EQ(Load(bytes), kSocProjectOk);
    EXPECT_EQ(FlashText(0, 11), "APROM-IMAGE");
    EXPECT_EQ(EepText(0, 4), "EEP2");
    EXPECT_EQ(EepText(0x8000, 4), "EEP3");
    EXPECT_EQ(images.DataStartAddr, 0u);
    // DataEndAddr is the last APROM byte: an 11-byte image at 0 ends at 10.
    EXPECT_EQ(images.DataEndAddr, 10u);
    // FileSum totals every container byte, header and section headers included, not just image
    // data.
    EXPECT_EQ(images.FileSum, SumOf(bytes));
    EXPECT_TRUE(images.socOptionRequest);
    EXPECT_EQ(images.OptionImage[0x04], 0x44);
    EXPECT_EQ(images.OptionImage[0x10], 0xA5);
    EXPECT_EQ(images.OptionImage[0x00], 0x00) << "entries with address 0 are ignored";

    // Expected memo: a blank line before each block, one line per option entry including unused
    // ones, and 32-bit fields padded to eight hex digits while mode and area use two.
    const std::vector<std::string> expected = {
        "",
        "> SOC Project File Basic Information :",
        "     Chip Name is :SOC8051",
        "     Chip Nick Name is :NICK",
        "     Chip Program Code is : C0, C1, C2, C3, ",
        "     Chip Option Address(0x1FFFF804) Value is 11223344.",
        "     Chip Option Address(0x00000000) Value is 00000000.",
        "     Chip Option Address(0x00000010) Value is 000000A5.",
        "     Chip Option Address(0x00000000) Value is 00000000.",
        "     Chip Opt CRC Data is : 0000CAFE, ",
        "     Chip Project CRC Data is : 00BEEF01, ",
        "",
        "> Chip APROM Basic Information :",
        "     Chip APROM Prog Mode = 01.",
        "     Chip APROM Prog Area = 0A.",
        "     Chip APROM Erase Type = Chip Erase(2)!",
        "     Chip APROM Program Area Size(Byte)  = 0x00004000.",
        "     Chip APROM Program Base Address     = 0x00000100.",
        "     Chip APROM Program File Size(Byte)  = 0x0000000B.",
        "     Chip APROM Prog File Offset Address = 0x00000020.",
    };
    EXPECT_EQ(fixture.ui.memo, expected);
    EXPECT_TRUE(fixture.ui.messages.empty());
}

TEST_F(DataSocProject, EraseTypeLines)
{
    // Type 3 has no name, so its case expects no erase line and a memo one line shorter.
    const std::pair<int, const char*> cases[] = { { 0, "     Chip APROM Erase Type = No Erase(0)!" },
        { 1, "     Chip APROM Erase Type = Sector Erase(1)!" }, { 3, nullptr } };
    for (const auto& [type, line] : cases) {
        // Cleared before each load so the size check counts only that load's lines.
        fixture.ui.memo.clear();
        SocFile file;
        file.eraseType = static_cast<std::uint8_t>(type);
        Load(file.Bytes());
        const auto& memo = fixture.ui.memo;
        const bool found = line && std::find(memo.begin(), memo.end(), line) != memo.end();
        EXPECT_EQ(found, line != nullptr) << type;
        EXPECT_EQ(memo.size(), line ? 20u : 19u) << type;
    }
}

TEST_F(DataSocProject, EightBitSignatureIsRejected)
{
    SocFile file;
    // Packed signature bytes must be rejected before anything loads: images, option request and
    // memo stay untouched and exactly one message is shown.
    file.wideSignature = false;
    const std::vector<std::uint8_t> flash = images.FlashImage;
    EXPECT_EQ(Load(file.Bytes()), kSocProjectBadSignature);
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages[0].text, "文件格式不对，请确认！");
    EXPECT_TRUE(images.FlashImage == flash);
    EXPECT_FALSE(images.socOptionRequest);
    EXPECT_TRUE(fixture.ui.memo.empty());
}

TEST_F(DataSocProject, EmptyLengthsStoreNothing)
{
    SocFile file;
    // With every length 0 the loader must write no byte, and DataEndAddr stays 0.
    file.aprom.clear();
    file.data2.clear();
    file.data3.clear();
    const std::vector<std::uint8_t> flash = images.FlashImage;
    const std::vector<std::uint8_t> eep = images.EepImage;
    ASSERT_EQ(Load(file.Bytes()), kSocProjectOk);
    EXPECT_TRUE(images.FlashImage == flash);
    EXPECT_TRUE(images.EepImage == eep);
    EXPECT_EQ(images.DataEndAddr, 0u);
}

TEST_F(DataSocProject, AlternativeLengthsPlaceBothDataImagesAtZero)
{
    SocFile file;
    // Lengths come from the section headers only; both data images then start at EepImage offset
    // 0, and 0x8000 keeps the fixture's 0xFF.
    file.data2 = "ALT-TWO";
    file.data2OwnLength = false;
    file.data3 = "A3";
    file.data3OwnLength = false;
    ASSERT_EQ(Load(file.Bytes()), kSocProjectOk);
    EXPECT_EQ(EepText(0, 7), "A3T-TWO") << "image 3 overwrites image 2 from offset 0";
    EXPECT_EQ(images.EepImage[0x8000], 0xFF);
}

// A file cut short inside any part its header and section headers call for
// loads nothing: no missing byte is read as a length or as data.
TEST_F(DataSocProject, FileCutShortLoadsNothing)
{
    SocFile file;
    file.aprom = std::string(11, '\x77');
    const std::string whole = file.Bytes();
    // Offsets in the container built above: section header 2 at 745 + 11 = 756, data image 2 at
    // 877, section header 3 at 881, data image 3 at 1002.
    const std::size_t section2 = 745 + 11;
    const std::size_t data2 = section2 + 121;
    const std::size_t section3 = data2 + 4;
    const std::size_t data3 = section3 + 121;
    struct Case
    {
        const char* part;
        std::size_t size;
        std::size_t partOffset;
        std::size_t partLength;
    };
    // Each row gives a truncated size and the part the expected error names, with its offset and
    // length; 26 bytes keep only the 13 wide signature characters.
    const Case cases[] = {
        { "header", 26, 0, 745 }, // the signature alone
        { "header", 744, 0, 745 },
        { "APROM image", 745 + 5, 745, 11 },
        // Ends right after the APROM image: the section header would be read
        // as 0x77 bytes, its length 0x77777777, data image 2 as 0x77 bytes.
        { "section header 2", section2, section2, 121 },
        { "section header 2", section2 + 40, section2, 121 },
        { "data image 2", data2 + 3, data2, 4 },
        { "section header 3", section3, section3, 121 },
        { "data image 3", data3 + 2, data3, 4 },
    };
    // Snapshots and UI are renewed every iteration so each truncation is judged on its own.
    for (const Case& c : cases) {
        fixture.ui.messages.clear();
        fixture.ui.memo.clear();
        const std::vector<std::uint8_t> flash = images.FlashImage;
        const std::vector<std::uint8_t> eep = images.EepImage;
        const std::vector<std::uint8_t> option = images.OptionImage;
        const std::string bytes = whole.substr(0, c.size);
        EXPECT_EQ(Load(bytes), kSocProjectTruncated) << c.size;
        ASSERT_EQ(fixture.ui.messages.size(), 1u) << c.size;
        EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Error);
        EXPECT_EQ(fixture.ui.messages[0].text,
            core::Format("SoC project \"job.socprj\" is cut short: its %s (%zu bytes from offset %zu) runs past the "
                         "end of the file (%zu bytes). Nothing was loaded; check that the file was written or "
                         "copied completely.",
                c.part, c.partLength, c.partOffset, c.size));
        EXPECT_TRUE(images.FlashImage == flash) << c.size;
        EXPECT_TRUE(images.EepImage == eep) << c.size;
        EXPECT_TRUE(images.OptionImage == option) << c.size;
        EXPECT_FALSE(images.socOptionRequest) << c.size;
        EXPECT_EQ(images.DataEndAddr, 0u) << c.size;
        EXPECT_EQ(images.FileSum, 0u) << c.size;
        EXPECT_TRUE(fixture.ui.memo.empty()) << c.size;
    }
    EXPECT_EQ(Load(whole), kSocProjectOk) << "the whole file loads";
    // Bytes after data image 3 still load; the FileSum check shows they are left out of the total.
    EXPECT_EQ(Load(whole + "trailing bytes"), kSocProjectOk);
    EXPECT_EQ(images.FileSum, SumOf(whole)) << "bytes after data image 3 are not part of the container";
}

TEST_F(DataSocProject, ImagesLongerThanTheirTargetsAreCutAndReported)
{
    SocFile file;
    // FlashImage holds 0x200810 bytes here, so the last 16 APROM bytes, from flash address
    // 0x00200810, are dropped and reported once.
    file.aprom = std::string(0x200820, '\x45'); // 16 bytes more than FlashImage holds
    ASSERT_EQ(Load(file.Bytes()), kSocProjectOk);
    EXPECT_EQ(images.FlashImage.back(), 0x45);
    // DataEndAddr follows the APROM image's own length, 0x200820 - 1, even though its last bytes
    // were not stored.
    EXPECT_EQ(images.DataEndAddr, 0x20081Fu);
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages[0].text,
        "Data from address 0x00200810 on lies beyond the memory image and was not loaded.");

    fixture.ui.messages.clear();
    SocFile big;
    // Data image 3 starts at EepImage offset 0x8000, so 0x8010 bytes run 16 past the end at
    // 0x10000; the message gives 0x00820000 for the first dropped byte.
    big.data3 = std::string(0x8010, '\x33');
    ASSERT_EQ(Load(big.Bytes()), kSocProjectOk);
    EXPECT_EQ(images.EepImage[0xFFFF], 0x33);
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages[0].text,
        "Data from address 0x00820000 on lies beyond the memory image and was not loaded.");
}

TEST_F(DataSocProject, LoadObjectFileTicksOptionProgramming)
{
    test::TempDir dir;
    SocFile file;
    // The mixed-case extension still reaches the project loader, which ticks CheckBoxOpt when an
    // option entry is used and names the product after the file.
    LoadObjectFileCommand(station, dir.Write("job.SocPrj", file.Bytes()), LoadHooks {});
    EXPECT_TRUE(station.controls.CheckBoxOpt);
    // The project's option entries do not set OptionDataLoaded.
    EXPECT_FALSE(images.OptionDataLoaded);
    EXPECT_EQ(FlashText(0, 11), "APROM-IMAGE");
    EXPECT_EQ(station.controls.ProductEdit, "job.SocPrj");

    // Clearing both used addresses leaves no option entry, so reloading must untick CheckBoxOpt.
    file.addresses[0] = 0;
    file.addresses[2] = 0;
    LoadObjectFileCommand(station, dir.Write("job.socprj", file.Bytes()), LoadHooks {});
    EXPECT_FALSE(station.controls.CheckBoxOpt);
}

} // namespace
} // namespace vk::data
