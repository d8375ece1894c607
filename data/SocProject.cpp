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
constexpr std::size_t kSignatureChars = 13;
constexpr std::size_t kSectionHeaderSize = 117;
constexpr std::size_t kSectionAlternativeLength = 37;
constexpr std::size_t kData3EepOffset = 0x8000;

// The file as a stream of single bytes that never fails: past the end each
// byte read repeats the last one, a skip stops at the end. Every byte read
// or skipped goes into the sum.
class ByteStream
{
public:
    explicit ByteStream(std::string_view bytes)
        : bytes_(bytes)
    {
    }

    std::uint8_t Byte()
    {
        if (position_ < bytes_.size())
            last_ = static_cast<std::uint8_t>(bytes_[position_++]);
        sum_ += last_;
        return last_;
    }

    template <std::size_t N> std::array<std::uint8_t, N> Block()
    {
        std::array<std::uint8_t, N> block;
        for (std::uint8_t& byte : block)
            byte = Byte();
        return block;
    }

    void Skip(std::size_t count)
    {
        const std::size_t available = std::min(count, bytes_.size() - position_);
        for (std::size_t i = 0; i < available; ++i)
            Byte();
    }

    // Reads count bytes into target[0..]; those beyond target's end are read
    // and summed but dropped. Returns the index of the first dropped byte.
    std::optional<std::uint32_t> Read(std::span<std::uint8_t> target, std::uint32_t count)
    {
        const std::size_t kept = std::min<std::size_t>(count, target.size());
        // From the file while it lasts, then the last byte again and again.
        const std::size_t fromFile = std::min<std::size_t>(count, bytes_.size() - position_);
        const std::size_t copied = std::min(kept, fromFile);
        const auto* in = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + position_;
        std::copy_n(in, copied, target.begin());
        for (std::size_t i = 0; i < fromFile; ++i)
            sum_ += in[i];
        position_ += fromFile;
        if (fromFile > 0)
            last_ = in[fromFile - 1];
        if (kept > copied)
            std::fill(target.begin() + static_cast<std::ptrdiff_t>(copied),
                target.begin() + static_cast<std::ptrdiff_t>(kept), last_);
        sum_ += static_cast<std::uint32_t>(count - fromFile) * last_;
        if (kept < count)
            return static_cast<std::uint32_t>(kept);
        return std::nullopt;
    }

    std::uint32_t Sum() const { return sum_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    std::uint8_t last_ = 0;
    std::uint32_t sum_ = 0;
};

std::uint32_t Le32(const std::uint8_t* at)
{
    return std::uint32_t { at[0] } | std::uint32_t { at[1] } << 8 | std::uint32_t { at[2] } << 16
        | std::uint32_t { at[3] } << 24;
}

// Text of a fixed-size character field, up to its first NUL.
std::string FieldText(const std::uint8_t* at, std::size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(at);
    return std::string(begin, strnlen(begin, size));
}

struct Header
{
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

// Section header (117 bytes) with its alternative length, then 4 skipped
// bytes.
std::uint32_t ReadSectionHeader(ByteStream& stream)
{
    const auto header = stream.Block<kSectionHeaderSize>();
    stream.Skip(4);
    return Le32(header.data() + kSectionAlternativeLength);
}

void NoteDrop(std::optional<std::uint32_t>& firstDropped, std::optional<std::uint32_t> dropped,
    std::uint32_t base)
{
    if (dropped && !firstDropped)
        firstDropped = base + *dropped;
}

} // namespace

SocProjectResult LoadSocProjectBytes(core::Station& station, std::string_view bytes)
{
    core::Images& images = station.images;
    images.socOptionRequest = false;
    images.DataStartAddr = 0;
    images.DataEndAddr = 0;
    images.FileSum = 0;

    ByteStream stream(bytes);
    bool signatureOk = true;
    for (std::size_t i = 0; i < kSignatureChars; ++i) {
        signatureOk = stream.Byte() == static_cast<std::uint8_t>(kSignature[i]) && signatureOk;
        stream.Byte();
    }
    if (!signatureOk) {
        images.FileSum = stream.Sum();
        station.ui.ShowMessage(core::MessageKind::Plain, "文件格式不对，请确认！", core::MessageButtons::Ok);
        return kSocProjectBadSignature;
    }
    stream.Skip(6);
    Header header;
    header.chip = stream.Block<160>();
    header.aprom = stream.Block<28>();
    const auto data2 = stream.Block<28>();
    const auto data3 = stream.Block<28>();
    stream.Block<28>(); // further descriptor, not used
    stream.Skip(441);

    // Image bytes that do not fit: their chip address (flash) or EEP offset.
    std::optional<std::uint32_t> firstDropped;
    const std::uint32_t apromLength = Le32(header.aprom.data() + 12);
    if (apromLength > 0) {
        NoteDrop(firstDropped, stream.Read(images.FlashImage, apromLength), station.chip.flashStart);
        images.DataEndAddr = apromLength - 1;
    }
    const std::uint32_t length2 = Le32(data2.data() + 12);
    const std::uint32_t alternative2 = ReadSectionHeader(stream);
    if (length2 > 0 || alternative2 > 0)
        NoteDrop(firstDropped, stream.Read(images.EepImage, length2 > 0 ? length2 : alternative2),
            station.chip.eepStart);
    const std::uint32_t length3 = Le32(data3.data() + 12);
    const std::uint32_t alternative3 = ReadSectionHeader(stream);
    if (length3 > 0)
        NoteDrop(firstDropped,
            stream.Read(std::span(images.EepImage).subspan(kData3EepOffset), length3),
            station.chip.eepStart + static_cast<std::uint32_t>(kData3EepOffset));
    else if (alternative3 > 0)
        NoteDrop(firstDropped, stream.Read(images.EepImage, alternative3), station.chip.eepStart);
    images.FileSum = stream.Sum();

    for (int k = 0; k < 4; ++k) {
        const std::uint32_t address = Le32(header.chip.data() + 68 + 4 * k);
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
    load.file = ReadWholeFile(path, bytes);
    if (load.file.ok)
        load.result = LoadSocProjectBytes(station, bytes);
    return load;
}

} // namespace vk::data
