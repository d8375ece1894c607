/*
 * Loads a SOC project container into the station's images. LoadSocProjectBytes checks the UTF-16LE
 * signature. FindLayout then walks the header, APROM image, two section headers and data images 2
 * and 3 with PartCursor, so a file cut short is refused before anything is copied. CopyPart fills
 * FlashImage and EepImage, option bytes named in the chip descriptor go to OptionImage, and
 * FileSum sums the covered bytes. WriteSummary logs the header to the memo, and the first byte
 * that did not fit an image is reported.
 */
#include "data/SocProject.h"

#include "core/Format.h"
#include "data/TextFileLoad.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

namespace vk::data {

namespace {

using core::Format;

constexpr char kSignature[] = "[SOC_Project]";
// The 13 characters of "[SOC_Project]", stored as UTF-16LE, take 26 bytes.
constexpr std::size_t kSignatureChars = 13;
constexpr std::size_t kSignatureBytes = 2 * kSignatureChars;
constexpr std::size_t kChipDescriptorOffset = 32;
constexpr std::size_t kAPromDescriptorOffset = 192;
constexpr std::size_t kData2DescriptorOffset = 220;
constexpr std::size_t kData3DescriptorOffset = 248;
// Each descriptor holds its image length as a 32-bit little-endian number 12 bytes in; for the
// APROM this is bytes 204..207 of the file.
constexpr std::size_t kDescriptorLengthField = 12;
// Signature, descriptors and the skipped bytes before the APROM image.
constexpr std::size_t kHeaderSize = 745;
// A section header, its alternative length field and the 4 skipped bytes
// after it.
constexpr std::size_t kSectionHeaderSize = 117;
// The alternative length is read 37 bytes into a section header. Its four bytes lie inside the
// 121-byte part (117 + 4) that the cursor has already taken.
constexpr std::size_t kSectionAlternativeLength = 37;
constexpr std::size_t kSectionSkip = 4;
constexpr std::size_t kData3EepOffset = 0x8000;

std::uint32_t Le32(const std::uint8_t* at)
{
    return std::uint32_t { at[0] } | std::uint32_t { at[1] } << 8 | std::uint32_t { at[2] } << 16
        | std::uint32_t { at[3] } << 24;
}

// Text of a fixed-size character field, up to its first NUL.
std::string FieldText(const std::uint8_t* at, std::size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(at);
    // strnlen stops at size when the field holds no NUL, so a full field is taken whole.
    return std::string(begin, strnlen(begin, size));
}

struct Header
{
    // 160 bytes from offset 32 end exactly at 192, where the 28 APROM descriptor bytes start; both
    // lie inside the 745-byte header.
    std::array<std::uint8_t, 160> chip;
    std::array<std::uint8_t, 28> aprom;
};

void WriteSummary(core::Station& station, const Header& header)
{
    core::Ui& ui = station.ui;
    const std::uint8_t* chip = header.chip.data();
    const std::uint8_t* aprom = header.aprom.data();
    ui.AppendMemoLine("");
    ui.AppendMemoLine("> SOC Project File Basic Information :");
    ui.AppendMemoLine("     Chip Name is :" + FieldText(chip, 16));
    ui.AppendMemoLine("     Chip Nick Name is :" + FieldText(chip + 16, 8));
    std::string code = "     Chip Program Code is : ";
    for (int i = 0; i < 4; ++i)
        code += Format("%0.2x, ", unsigned { chip[32 + i] });
    ui.AppendMemoLine(code);
    // Option k has its address at chip byte 68 + 4k and its value at 48 + 4k; the loading loop
    // uses the same offsets for OptionImage.
    for (int k = 0; k < 4; ++k)
        ui.AppendMemoLine(Format("     Chip Option Address(0x%0.8x) Value is %0.8x.", Le32(chip + 68 + 4 * k),
            Le32(chip + 48 + 4 * k)));
    ui.AppendMemoLine("     Chip Opt CRC Data is : " + Format("%0.8x, ", Le32(chip + 88)));
    ui.AppendMemoLine("     Chip Project CRC Data is : " + Format("%0.8x, ", Le32(chip + 112)));
    ui.AppendMemoLine("");
    ui.AppendMemoLine("> Chip APROM Basic Information :");
    ui.AppendMemoLine(Format("     Chip APROM Prog Mode = %0.2x.", unsigned { aprom[1] }));
    ui.AppendMemoLine(Format("     Chip APROM Prog Area = %0.2x.", unsigned { aprom[2] }));
    static const char* const kEraseTypes[] = {
        "     Chip APROM Erase Type = No Erase(0)!",
        "     Chip APROM Erase Type = Sector Erase(1)!",
        "     Chip APROM Erase Type = Chip Erase(2)!",
    };
    if (aprom[3] < 3)
        ui.AppendMemoLine(kEraseTypes[aprom[3]]);
    ui.AppendMemoLine(Format("     Chip APROM Program Area Size(Byte)  = 0x%0.8x.", Le32(aprom + 4)));
    ui.AppendMemoLine(Format("     Chip APROM Program Base Address     = 0x%0.8x.", Le32(aprom + 8)));
    ui.AppendMemoLine(Format("     Chip APROM Program File Size(Byte)  = 0x%0.8x.", Le32(aprom + 12)));
    ui.AppendMemoLine(Format("     Chip APROM Prog File Offset Address = 0x%0.8x.", Le32(aprom + 16)));
}

// One stretch of the file that the container's layout calls for.
struct Part
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where the parts of a container lie, taken from its header and section
// headers. Every part must lie inside the file: a file cut short would
// otherwise read its missing bytes as lengths and data.
struct Layout
{
    Part aprom;
    Part data2;
    Part data3;
    bool data3AtZero = false; // only the alternative length was given
    std::uint64_t end = 0; // the first byte after data image 3
};

// Walks the parts in file order; the first one that runs past the end of
// the file is described in `missing`.
class PartCursor
{
public:
    explicit PartCursor(std::string_view bytes)
        : bytes_(bytes)
    {
    }

    bool Take(const char* name, std::uint64_t length, Part& part)
    {
        // The position never passes the file size, so size - position cannot underflow, and
        // comparing against it avoids adding to the position. With 1000 bytes, the 745-byte header
        // and an APROM length of 300, this reports "APROM image (300 bytes from offset 745)".
        if (length > bytes_.size() - position_) {
            missing_ = Format("%s (%llu bytes from offset %llu)", name, static_cast<unsigned long long>(length),
                static_cast<unsigned long long>(position_));
            return false;
        }
        part = { position_, length };
        position_ += length;
        return true;
    }

    // The 32-bit little-endian number at offset within a part taken before.
    std::uint32_t Le32At(std::uint64_t offset) const
    {
        return Le32(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + offset);
    }

    std::uint64_t Position() const { return position_; }
    const std::string& Missing() const { return missing_; }

private:
    std::string_view bytes_;
    std::uint64_t position_ = 0;
    std::string missing_;
};

std::optional<Layout> FindLayout(std::string_view bytes, std::string& missing)
{
    PartCursor cursor(bytes);
    Layout layout;
    Part header;
    Part section;
    const bool complete = [&] {
        if (!cursor.Take("header", kHeaderSize, header))
            return false;
        const std::uint32_t apromLength = cursor.Le32At(kAPromDescriptorOffset + kDescriptorLengthField);
        const std::uint32_t length2 = cursor.Le32At(kData2DescriptorOffset + kDescriptorLengthField);
        const std::uint32_t length3 = cursor.Le32At(kData3DescriptorOffset + kDescriptorLengthField);
        if (!cursor.Take("APROM image", apromLength, layout.aprom)
            || !cursor.Take("section header 2", kSectionHeaderSize + kSectionSkip, section))
            return false;
        const std::uint32_t alternative2 = cursor.Le32At(section.offset + kSectionAlternativeLength);
        // A non-zero descriptor length wins; a length of 0 lets the section header's alternative
        // length decide.
        if (!cursor.Take("data image 2", length2 > 0 ? length2 : alternative2, layout.data2)
            || !cursor.Take("section header 3", kSectionHeaderSize + kSectionSkip, section))
            return false;
        const std::uint32_t alternative3 = cursor.Le32At(section.offset + kSectionAlternativeLength);
        // Only data image 3 records which length was used: with a descriptor length of 0 it goes
        // to EEP offset 0, otherwise to offset 0x8000.
        layout.data3AtZero = length3 == 0;
        return cursor.Take("data image 3", length3 > 0 ? length3 : alternative3, layout.data3);
    }();
    if (!complete) {
        missing = cursor.Missing();
        return std::nullopt;
    }
    // The end is where data image 3 stops; bytes after it are neither copied nor summed.
    layout.end = cursor.Position();
    return layout;
}

// Copies a part into target from offset 0; bytes beyond the target's end
// are dropped. Returns the index of the first dropped byte.
std::optional<std::uint32_t> CopyPart(std::string_view bytes, const Part& part, std::span<std::uint8_t> target)
{
    // For example, an APROM part of 0x20000 bytes copied into a 0x10000-byte image copies 0x10000
    // bytes and returns 0x10000, the index of the first dropped byte.
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(part.length, target.size()));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(part.offset), kept, target.begin());
    if (kept < part.length)
        return static_cast<std::uint32_t>(kept);
    return std::nullopt;
}

void NoteDrop(std::optional<std::uint32_t>& firstDropped, std::optional<std::uint32_t> dropped,
    std::uint32_t base)
{
    // Only the first drop is kept. Parts are copied in file order (APROM, data 2, data 3), so it
    // is the earliest one, and base turns its index into a chip address or EEP offset.
    if (dropped && !firstDropped)
        firstDropped = base + *dropped;
}

std::uint32_t SumOf(std::string_view bytes)
{
    std::uint32_t sum = 0;
    for (const char byte : bytes)
        sum += static_cast<std::uint8_t>(byte);
    return sum;
}

} // namespace

SocProjectResult LoadSocProjectBytes(core::Station& station, std::string_view bytes, const std::string& fileName)
{
    core::Images& images = station.images;
    // These are cleared before any check, so a refused file leaves no option request, both
    // addresses 0 and FileSum 0. A bad signature is the one exception: FileSum then holds the sum
    // of the signature bytes.
    images.socOptionRequest = false;
    images.DataStartAddr = 0;
    images.DataEndAddr = 0;
    images.FileSum = 0;

    // Only the low byte of each UTF-16LE character is compared.
    const std::string_view signature = bytes.substr(0, kSignatureBytes);
    // A file shorter than 26 bytes gives a shorter view and fails here before any byte is
    // compared.
    bool signatureOk = signature.size() == kSignatureBytes;
    for (std::size_t i = 0; signatureOk && i < kSignatureChars; ++i)
        signatureOk = signature[2 * i] == kSignature[i];
    if (!signatureOk) {
        images.FileSum = SumOf(signature);
        station.ui.ShowMessage(core::MessageKind::Plain, "文件格式不对，请确认！", core::MessageButtons::Ok);
        return kSocProjectBadSignature;
    }
    std::string missing;
    const std::optional<Layout> layout = FindLayout(bytes, missing);
    if (!layout) {
        station.ui.ShowMessage(core::MessageKind::Error,
            Format("SoC project \"%s\" is cut short: its %s runs past the end of the file (%zu bytes). Nothing "
                   "was loaded; check that the file was written or copied completely.",
                fileName.c_str(), missing.c_str(), bytes.size()),
            core::MessageButtons::Ok);
        return kSocProjectTruncated;
    }

    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    Header header;
    std::copy_n(raw + kChipDescriptorOffset, header.chip.size(), header.chip.begin());
    std::copy_n(raw + kAPromDescriptorOffset, header.aprom.size(), header.aprom.begin());

    // Image bytes that do not fit: their chip address (flash) or EEP offset.
    std::optional<std::uint32_t> firstDropped;
    // Without an APROM image, FlashImage is untouched and DataEndAddr stays 0. Otherwise
    // DataEndAddr is the last APROM byte index, for example 0xFFFF for 0x10000 bytes.
    if (layout->aprom.length > 0) {
        NoteDrop(firstDropped, CopyPart(bytes, layout->aprom, images.FlashImage), station.chip.flashStart);
        images.DataEndAddr = static_cast<std::uint32_t>(layout->aprom.length - 1);
    }
    NoteDrop(firstDropped, CopyPart(bytes, layout->data2, images.EepImage), station.chip.eepStart);
    // When only its alternative length was given, data image 3 lands at the start of EepImage,
    // over data image 2.
    const std::size_t data3Offset = layout->data3AtZero ? 0 : kData3EepOffset;
    NoteDrop(firstDropped, CopyPart(bytes, layout->data3, std::span(images.EepImage).subspan(data3Offset)),
        station.chip.eepStart + static_cast<std::uint32_t>(data3Offset));
    // Every byte the container's layout covers, skipped ones included.
    images.FileSum = SumOf(bytes.substr(0, static_cast<std::size_t>(layout->end)));

    for (int k = 0; k < 4; ++k) {
        const std::uint32_t address = Le32(header.chip.data() + 68 + 4 * k);
        // An address of 0 marks an unused option. Only the address's low byte indexes OptionImage,
        // and only the first byte of the 32-bit value is stored.
        if (address == 0)
            continue;
        images.socOptionRequest = true;
        images.OptionImage[address & 0xFF] = header.chip[48 + 4 * k];
    }
    WriteSummary(station, header);
    if (firstDropped)
        ReportDroppedData(station, *firstDropped);
    return kSocProjectOk;
}

SocProjectLoad LoadSocProject(core::Station& station, const std::string& path)
{
    SocProjectLoad load;
    std::string bytes;
    // The image is parsed only when the whole file was read; otherwise load.file carries the read
    // outcome and the station's images stay untouched.
    load.file = ReadWholeFile(path, bytes);
    if (load.file.ok)
        load.result = LoadSocProjectBytes(station, bytes, path);
    return load;
}

} // namespace vk::data
