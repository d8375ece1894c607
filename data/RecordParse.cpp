#include "data/RecordParse.h"

#include "core/Format.h"
#include "data/HexDigits.h"

#include <algorithm>
#include <array>

namespace vk::data {

namespace {

// The longest record either format can describe: 9 + 2 * 255 + 2
// characters for Intel HEX, 4 + 2 * 255 for an S-record.
constexpr std::size_t kLongestRecord = 528;

// The line's characters, with '0' for any position the line lacks, so a
// short line never reads past its end.
class RecordText
{
public:
    RecordText(std::string_view line, std::size_t needed)
    {
        if (line.size() >= needed) {
            text_ = line;
            return;
        }
        padded_.fill('0');
        std::copy(line.begin(), line.end(), padded_.begin());
        text_ = std::string_view(padded_.data(), padded_.size());
    }

    std::uint8_t ByteAt(std::size_t position) const
    {
        return HexPairToByte(text_[position], text_[position + 1]);
    }

private:
    std::string_view text_;
    std::array<char, kLongestRecord> padded_;
};

enum class Window { Flash, Option, Eep, None };

Window WindowOf(const core::SelectedChip& chip, std::uint32_t address)
{
    if (chip.flashStart <= address && address <= chip.flashEnd)
        return Window::Flash;
    if (chip.OptionStartAddr <= address && address <= chip.OptionEndAddr)
        return Window::Option;
    // A chip without EEP data has no EEP window, whatever eepStart and
    // eepEnd hold: the KF8 rule leaves them 0..0xFFFFFFFF for such a chip,
    // which would take every address outside flash and option as EEP data.
    if (chip.eepSize > 0 && chip.eepStart <= address && address <= chip.eepEnd)
        return Window::Eep;
    return Window::None;
}

// Copies count bytes to image[offset..]; those past the image's end are
// dropped and the first one's chip address noted.
void Store(std::span<std::uint8_t> image, std::uint32_t offset, const std::uint8_t* bytes,
    std::size_t count, std::uint32_t address, ParseState& state)
{
    const std::uint64_t room = offset < image.size() ? image.size() - offset : 0;
    const std::size_t stored = static_cast<std::size_t>(std::min<std::uint64_t>(room, count));
    std::copy_n(bytes, stored, image.begin() + static_cast<std::ptrdiff_t>(offset < image.size() ? offset : 0));
    if (stored < count && !state.dropped) {
        state.dropped = true;
        state.firstDroppedAddr = address + static_cast<std::uint32_t>(stored);
    }
}

// Puts a record's data where its first address belongs. Returns false when
// the address lies outside all windows.
bool Route(core::Station& station, std::uint32_t address, std::uint32_t base,
    std::span<std::uint8_t> image, const std::uint8_t* bytes, std::size_t count, ParseState& state)
{
    const core::SelectedChip& chip = station.chip;
    const Window window = WindowOf(chip, address);
    switch (window) {
    case Window::Flash: {
        Store(image, address - base, bytes, count, address, state);
        const std::uint64_t last = std::uint64_t { address } + count - 1;
        if (count > 0 && last > chip.flashEnd)
            state.bytesBeyondFlash += last - chip.flashEnd;
        break;
    }
    case Window::Option:
        station.images.OptionDataLoaded = true;
        Store(station.images.OptionImage, address - chip.OptionStartAddr, bytes, count, address, state);
        break;
    case Window::Eep:
        station.shared.withEep = true;
        Store(station.images.EepImage, address - chip.eepStart, bytes, count, address, state);
        break;
    case Window::None:
        return false;
    }
    if (count > 0)
        ++state.dataRecords;
    return true;
}

void ShowUnsupported(core::Station& station, std::uint32_t address)
{
    station.ui.ShowMessage(core::MessageKind::Plain, core::Format("Unsupport Address=0x%0.8x.", address),
        core::MessageButtons::Ok);
}

std::uint32_t SumOf(const std::uint8_t* bytes, std::size_t count)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

} // namespace

RecordResult ParseHexRecord(core::Station& station, std::string_view line, std::uint32_t base,
    std::span<std::uint8_t> image, ParseState& state)
{
    if (line.empty() || line[0] != ':')
        return kRecordNoMark;
    const RecordText header(line, 9);
    const std::uint8_t count = header.ByteAt(1);
    const std::uint8_t addressHigh = header.ByteAt(3);
    const std::uint8_t addressLow = header.ByteAt(5);
    const std::uint8_t type = header.ByteAt(7);
    std::uint8_t check = static_cast<std::uint8_t>(count + addressHigh + addressLow + type);
    if (count == 0)
        return kRecordOk;

    if (type == 0x02 || type == 0x04) {
        if (addressHigh != 0 || addressLow != 0)
            return kRecordBadBaseAddress;
        const RecordText text(line, 15);
        const std::uint8_t valueHigh = text.ByteAt(9);
        const std::uint8_t valueLow = text.ByteAt(11);
        const std::uint32_t value = std::uint32_t { valueHigh } << 8 | valueLow;
        if (type == 0x02)
            state.SegmentBase = value * 16;
        else
            state.LinearBase = value * 65536;
        check = static_cast<std::uint8_t>(check + valueHigh + valueLow + text.ByteAt(13));
        return check == 0 ? kRecordOk : kRecordBadChecksum;
    }
    if (type == 0x01 || type == 0x03 || type == 0x05)
        return kRecordOk;
    if (type != 0x00)
        return kRecordBadHexType;

    const std::uint32_t address
        = state.LinearBase + state.SegmentBase + (std::uint32_t { addressHigh } << 8 | addressLow);
    const RecordText text(line, 11 + 2 * std::size_t { count });
    std::array<std::uint8_t, 255> bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = text.ByteAt(9 + 2 * i);

    const bool flash = station.chip.flashStart <= address && address <= station.chip.flashEnd;
    if (!Route(station, address, base, image, bytes.data(), count, state)) {
        ShowUnsupported(station, address);
        return kRecordUnsupportedAddress;
    }
    // Only flash data moves the loaded range of an Intel HEX file.
    if (flash) {
        state.minAddr = std::min(state.minAddr, address);
        if (address + count - 1 > state.maxAddr)
            state.maxAddr = address + count - 1;
    }
    const std::uint32_t dataSum = SumOf(bytes.data(), count);
    state.sum += dataSum;
    check = static_cast<std::uint8_t>(check + dataSum + text.ByteAt(9 + 2 * std::size_t { count }));
    return check == 0 ? kRecordOk : kRecordBadChecksum;
}

RecordResult ParseSRecord(core::Station& station, std::string_view line, std::uint32_t base,
    std::span<std::uint8_t> image, ParseState& state)
{
    if (line.empty() || line[0] != 'S')
        return kRecordNoMark;
    const RecordText header(line, 4);
    const int type = (line.size() > 1 ? line[1] : '\0') - '0';
    const std::uint8_t count = header.ByteAt(2);
    // S5 and S6 count the data records (srec_cat writes S6 from 65,536
    // records on); like the header and termination records they carry no
    // data.
    if (type == 0 || type == 5 || type == 6 || type == 7 || type == 8 || type == 9)
        return kRecordOk;
    if (type < 1 || type > 3)
        return kRecordBadSType;

    const std::size_t addressBytes = static_cast<std::size_t>(type) + 1;
    // A count that cannot hold the address and the checksum leaves the
    // record without a checksum position: it carries nothing.
    if (count < addressBytes + 1)
        return kRecordBadChecksum;
    const std::size_t dataCount = count - addressBytes - 1;
    const RecordText text(line, 4 + 2 * std::size_t { count });

    std::uint32_t check = count;
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < addressBytes; ++i) {
        const std::uint8_t byte = text.ByteAt(4 + 2 * i);
        address = address << 8 | byte;
        check += byte;
    }
    const std::size_t dataStart = 4 + 2 * addressBytes;
    std::array<std::uint8_t, 255> bytes;
    for (std::size_t i = 0; i < dataCount; ++i)
        bytes[i] = text.ByteAt(dataStart + 2 * i);

    state.recordAddr = address;
    if (dataCount > 0) {
        state.minAddr = std::min(state.minAddr, address);
        const std::uint32_t last = address + static_cast<std::uint32_t>(dataCount) - 1;
        state.maxAddr = std::max(state.maxAddr, last);
    }
    const std::uint32_t dataSum = SumOf(bytes.data(), dataCount);
    state.sum += dataSum;
    check += dataSum;

    RecordResult result = kRecordOk;
    if (!Route(station, address, base, image, bytes.data(), dataCount, state)) {
        ShowUnsupported(station, address);
        result = kRecordUnsupportedAddress;
    }
    check += text.ByteAt(dataStart + 2 * dataCount);
    if ((check & 0xFF) != 0xFF)
        result = kRecordBadChecksum;
    return result;
}

} // namespace vk::data
