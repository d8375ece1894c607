#include "data/ImageWriters.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vk::data {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void PutByte(std::string& out, std::uint8_t byte)
{
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
}

// Whether chip addresses first..last map to image offsets inside the image.
bool InImage(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first, std::uint32_t last)
{
    if (last < first)
        return true;
    const std::uint32_t offset = first - base;
    return first >= base && std::uint64_t { offset } + (last - first) < image.size();
}

FileResult WriteFile(const std::string& path, const void* data, std::size_t size)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return OpenFailure(path);
    if (std::fwrite(data, 1, size, file.get()) != size || std::fflush(file.get()) != 0)
        return WriteFailure(path);
    return {};
}

FileResult RangeOutsideImage(const std::string& path)
{
    return FileResult::Failed("Cannot write file \"" + path + "\": the range lies outside the memory image");
}

// One Intel HEX record with its two's-complement checksum.
void HexRecord(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
    std::size_t count)
{
    std::uint8_t sum = static_cast<std::uint8_t>(count + (address >> 8) + address + type);
    out.push_back(':');
    PutByte(out, static_cast<std::uint8_t>(count));
    PutByte(out, static_cast<std::uint8_t>(address >> 8));
    PutByte(out, static_cast<std::uint8_t>(address));
    PutByte(out, type);
    for (std::size_t i = 0; i < count; ++i) {
        PutByte(out, data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    PutByte(out, static_cast<std::uint8_t>(0x100 - sum));
    out += "\r\n";
}

void ExtendedLinearRecord(std::string& out, std::uint16_t upper)
{
    const std::uint8_t data[2] = { static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper) };
    HexRecord(out, 0x04, 0, data, 2);
}

// One S-record of the given type with addressBytes address bytes and its
// ones'-complement checksum.
void SRecord(std::string& out, char type, std::size_t addressBytes, std::uint32_t address,
    const std::uint8_t* data, std::size_t count)
{
    const auto length = static_cast<std::uint8_t>(addressBytes + count + 1);
    std::uint8_t sum = length;
    out.push_back('S');
    out.push_back(type);
    PutByte(out, length);
    for (std::size_t i = addressBytes; i-- > 0;) {
        const auto byte = static_cast<std::uint8_t>(address >> (8 * i));
        PutByte(out, byte);
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    for (std::size_t i = 0; i < count; ++i) {
        PutByte(out, data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    PutByte(out, static_cast<std::uint8_t>(~sum));
    out += "\r\n";
}

} // namespace

std::string HexFileText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
    std::uint32_t last)
{
    std::string out;
    if (!InImage(image, base, first, last))
        return out;
    const std::uint64_t total = last >= first ? std::uint64_t { last } - first + 1 : 0;
    out.reserve(static_cast<std::size_t>(total * 2 + total / 16 * 13 + 64));
    const std::uint8_t* bytes = image.data() + (first - base);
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
            const std::uint32_t toPageEnd = 0x10000 - (address & 0xFFFF);
            const std::size_t count
                = static_cast<std::size_t>(std::min<std::uint64_t>({ 32, total - done, toPageEnd }));
            HexRecord(out, 0x00, static_cast<std::uint16_t>(address), bytes + done, count);
            done += count;
            if (count == toPageEnd) {
                ++upper;
                if (done < total)
                    ExtendedLinearRecord(out, upper);
            }
        }
    }
    out += ":00000001FF\r\n";
    return out;
}

std::string SRecordFileText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
    std::uint32_t last)
{
    char type = '1';
    std::size_t addressBytes = 2;
    const char* termination = "S9030000FC";
    if (last >= 0x1000000) {
        type = '3';
        addressBytes = 4;
        termination = "S70500000000FA";
    } else if (last >= 0x10000) {
        type = '2';
        addressBytes = 3;
        termination = "S804000000FB";
    }
    std::string out;
    if (!InImage(image, base, first, last))
        return out;
    const std::uint64_t total = last >= first ? std::uint64_t { last } - first + 1 : 0;
    out.reserve(static_cast<std::size_t>(total * 2 + total / 32 * 16 + 64));
    const std::uint8_t* bytes = image.data() + (first - base);
    for (std::uint64_t done = 0; done < total; done += 32) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(32, total - done));
        SRecord(out, type, addressBytes, static_cast<std::uint32_t>(first + done), bytes + done, count);
    }
    out += termination;
    out += "\r\n";
    return out;
}

FileResult SaveBinFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t first,
    std::int64_t last)
{
    if (last < first)
        return WriteFile(path, image.data(), 0);
    if (static_cast<std::uint64_t>(last) >= image.size())
        return RangeOutsideImage(path);
    return WriteFile(path, image.data() + first, static_cast<std::size_t>(last - first + 1));
}

FileResult SaveHexFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
    std::uint32_t first, std::uint32_t last)
{
    if (!InImage(image, base, first, last))
        return RangeOutsideImage(path);
    const std::string text = HexFileText(image, base, first, last);
    return WriteFile(path, text.data(), text.size());
}

FileResult SaveSRecordFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
    std::uint32_t first, std::uint32_t last)
{
    if (!InImage(image, base, first, last))
        return RangeOutsideImage(path);
    const std::string text = SRecordFileText(image, base, first, last);
    return WriteFile(path, text.data(), text.size());
}

} // namespace vk::data
