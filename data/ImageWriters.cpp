/*
 * Turns an inclusive image range into a raw, Intel HEX or Motorola S-record file, or into the same
 * text as a string. The public functions check the range with InImage. They then build the text
 * through HexText or SRecordText into a TextBuffer sized in advance from the byte count, and hand
 * its view to WriteWholeFile or copy it out. The record builders write two digits per byte from
 * kBytePairs and keep an 8-bit running checksum. SaveBinFile skips the text path and writes the
 * image bytes directly.
 */
#include "data/ImageWriters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace vk::data {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The two upper-case digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> kBytePairs = [] {
    std::array<std::array<char, 2>, 256> pairs {};
    for (unsigned byte = 0; byte < 256; ++byte)
        pairs[byte] = { kDigits[byte >> 4], kDigits[byte & 15] };
    return pairs;
}();

// Text written into a buffer sized in advance and left uninitialised: the
// writers know an upper bound of their output, and one pass of plain stores
// is what keeps a 2 MiB image fast to write.
class TextBuffer
{
public:
    // Char, Byte and Text never check the cursor against bound, so each caller's bound must cover
    // everything it writes.
    explicit TextBuffer(std::size_t bound)
        : buffer_(new char[bound])
        , cursor_(buffer_.get())
    {
    }

    std::string_view View() const
    {
        // Only the written prefix is visible; the rest of the allocation stays uninitialised.
        return { buffer_.get(), static_cast<std::size_t>(cursor_ - buffer_.get()) };
    }

    void Char(char c) { *cursor_++ = c; }
    void Byte(std::uint8_t byte)
    {
        // Both digits are copied in one store: byte 0xA7 writes 'A' then '7'.
        std::memcpy(cursor_, kBytePairs[byte].data(), 2);
        cursor_ += 2;
    }
    void Text(const char* text)
    {
        while (*text)
            *cursor_++ = *text++;
    }

private:
    std::unique_ptr<char[]> buffer_;
    char* cursor_;
};

// Whether chip addresses first..last map to image offsets inside the image.
bool InImage(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first, std::uint32_t last)
{
    // An empty range always fits, so it produces only the closing records.
    if (last < first)
        return true;
    const std::uint32_t offset = first - base;
    // The sum is taken in 64 bits so offset plus span cannot wrap. For base 0x8000, first 0x8000
    // and last 0x80FF, the image needs at least 0x100 bytes.
    return first >= base && std::uint64_t { offset } + (last - first) < image.size();
}

FileResult RangeOutsideImage(const std::string& path)
{
    return FileResult::Failed("Cannot write file \"" + path + "\": the range lies outside the memory image");
}

// One Intel HEX record with its two's-complement checksum.
void HexRecord(TextBuffer& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
    std::size_t count)
{
    // The checksum starts from count, both address bytes and type, then adds every data byte. The
    // final byte brings the record's total to 0 modulo 256: count 0, address 0 and type 1 sum to
    // 1, giving FF, as in the end record.
    std::uint8_t sum = static_cast<std::uint8_t>(count + (address >> 8) + address + type);
    out.Char(':');
    out.Byte(static_cast<std::uint8_t>(count));
    out.Byte(static_cast<std::uint8_t>(address >> 8));
    out.Byte(static_cast<std::uint8_t>(address));
    out.Byte(type);
    for (std::size_t i = 0; i < count; ++i) {
        out.Byte(data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    out.Byte(static_cast<std::uint8_t>(0x100 - sum));
    out.Text("\r\n");
}

void ExtendedLinearRecord(TextBuffer& out, std::uint16_t upper)
{
    // The upper 16 address bits go high byte first into a type 04 record at address 0.
    const std::uint8_t data[2] = { static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper) };
    HexRecord(out, 0x04, 0, data, 2);
}

// One S-record of the given type with addressBytes address bytes and its
// ones'-complement checksum.
void SRecord(TextBuffer& out, char type, std::size_t addressBytes, std::uint32_t address,
    const std::uint8_t* data, std::size_t count)
{
    // The length counts the address, data and checksum bytes: S1 with 32 data bytes gives 2 + 32 +
    // 1 = 35 (0x23).
    const auto length = static_cast<std::uint8_t>(addressBytes + count + 1);
    std::uint8_t sum = length;
    out.Char('S');
    out.Char(type);
    out.Byte(length);
    // Address bytes go out most significant first: 3 bytes of 0x012345 write 01 23 45.
    for (std::size_t i = addressBytes; i-- > 0;) {
        const auto byte = static_cast<std::uint8_t>(address >> (8 * i));
        out.Byte(byte);
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    for (std::size_t i = 0; i < count; ++i) {
        out.Byte(data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    // The checksum is the ones' complement: the S9 termination sums 03 + 00 + 00 = 3, and ~3 is
    // FC.
    out.Byte(static_cast<std::uint8_t>(~sum));
    out.Text("\r\n");
}

// Intel HEX records of bytes[0 .. total - 1], chip addresses from first.
void HexRecords(TextBuffer& out, const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last,
    std::uint64_t total)
{
    // Every address fits in 16 bits here, so records carry 16 bytes and need no extended address
    // record.
    if (last < 0x10000) {
        for (std::uint64_t done = 0; done < total; done += 16) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(16, total - done));
            HexRecord(out, 0x00, static_cast<std::uint16_t>(first + done), bytes + done, count);
        }
    } else {
        std::uint16_t upper = static_cast<std::uint16_t>(first >> 16);
        ExtendedLinearRecord(out, upper);
        std::uint64_t done = 0;
        while (done < total) {
            const std::uint32_t address = static_cast<std::uint32_t>(first + done);
            // This is the room left in the current 64 KiB page: at address 0x1FFF0 it is 0x10, so
            // that record holds 16 bytes and the next one starts at 0x20000.
            const std::uint32_t toPageEnd = 0x10000 - (address & 0xFFFF);
            const std::size_t count
                = static_cast<std::size_t>(std::min<std::uint64_t>({ 32, total - done, toPageEnd }));
            HexRecord(out, 0x00, static_cast<std::uint16_t>(address), bytes + done, count);
            done += count;
            // A record never crosses a 64 KiB page: the next page gets its
            // own address record.
            if (count == toPageEnd) {
                // The upper word advances even at the last page, but an address record is written
                // only when bytes remain.
                ++upper;
                if (done < total)
                    ExtendedLinearRecord(out, upper);
            }
        }
    }
    // The end-of-file record closes every file, including an empty range.
    out.Text(":00000001FF\r\n");
}

void SRecords(TextBuffer& out, const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last,
    std::uint64_t total)
{
    char type = '1';
    std::size_t addressBytes = 2;
    const char* termination = "S9030000FC\r\n";
    // The record type follows last alone: last 0x12345 chooses S2 with 3 address bytes, even when
    // first is below 0x10000.
    if (last >= 0x1000000) {
        type = '3';
        addressBytes = 4;
        termination = "S70500000000FA\r\n";
    } else if (last >= 0x10000) {
        type = '2';
        addressBytes = 3;
        termination = "S804000000FB\r\n";
    }
    for (std::uint64_t done = 0; done < total; done += 32) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(32, total - done));
        SRecord(out, type, addressBytes, static_cast<std::uint32_t>(first + done), bytes + done, count);
    }
    out.Text(termination);
}

std::uint64_t ByteCount(std::uint32_t first, std::uint32_t last)
{
    // The inclusive count is taken in 64 bits, so 0..0xFFFFFFFF gives 0x100000000 without
    // wrapping.
    return last >= first ? std::uint64_t { last } - first + 1 : 0;
}

// The writers' text; the range must lie inside the image.
TextBuffer HexText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first, std::uint32_t last)
{
    const std::uint64_t total = ByteCount(first, last);
    // At most total / 16 + 2 data records of 13 frame characters, an address
    // record (17) per page and one more, the end record.
    TextBuffer buffer(static_cast<std::size_t>(total * 2 + (total / 16 + 2) * 13 + (total / 0x10000 + 2) * 30 + 16));
    // first - base is the image offset, already checked by InImage.
    HexRecords(buffer, image.data() + (first - base), first, last, total);
    return buffer;
}

TextBuffer SRecordText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
    std::uint32_t last)
{
    const std::uint64_t total = ByteCount(first, last);
    // At most total / 32 + 1 records of 16 frame characters, the termination.
    TextBuffer buffer(static_cast<std::size_t>(total * 2 + (total / 32 + 1) * 16 + 32));
    SRecords(buffer, image.data() + (first - base), first, last, total);
    return buffer;
}

} // namespace

std::string HexFileText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
    std::uint32_t last)
{
    // An empty string means the range was refused, since even an empty range yields its end
    // record.
    if (!InImage(image, base, first, last))
        return {};
    // The written prefix is copied out before the temporary buffer is freed.
    return std::string(HexText(image, base, first, last).View());
}

std::string SRecordFileText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
    std::uint32_t last)
{
    if (!InImage(image, base, first, last))
        return {};
    return std::string(SRecordText(image, base, first, last).View());
}

FileResult SaveBinFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t first,
    std::int64_t last)
{
    // last is signed, so a negative last lies below any first and the file is created empty.
    if (last < first)
        return WriteWholeFile(path, image.data(), 0);
    // Checking only last suffices, because first at or below last keeps the start inside the image
    // too.
    if (static_cast<std::uint64_t>(last) >= image.size())
        return RangeOutsideImage(path);
    return WriteWholeFile(path, image.data() + first, static_cast<std::size_t>(last - first + 1));
}

FileResult SaveHexFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
    std::uint32_t first, std::uint32_t last)
{
    if (!InImage(image, base, first, last))
        return RangeOutsideImage(path);
    // The whole text is built in memory before the file is written.
    const TextBuffer text = HexText(image, base, first, last);
    return WriteWholeFile(path, text.View().data(), text.View().size());
}

FileResult SaveSRecordFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
    std::uint32_t first, std::uint32_t last)
{
    if (!InImage(image, base, first, last))
        return RangeOutsideImage(path);
    const TextBuffer text = SRecordText(image, base, first, last);
    return WriteWholeFile(path, text.View().data(), text.View().size());
}

} // namespace vk::data
