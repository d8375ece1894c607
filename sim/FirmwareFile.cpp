/*
 * Builds a firmware file from an image. The file holds a header whose magic is XOR-ed with
 * magicMask and whose address and length words are XOR-ed with a random 16-bit key, a random key
 * table that scrambles the image, random trailer bytes, and a 32-bit byte sum. All random bytes
 * come from one mt19937 seeded with seed and are drawn in the order key, table, trailer, so the
 * same arguments give the same file.
 */
#include "sim/FirmwareFile.h"

#include "sim/FirmwareImage.h"

#include <random>

namespace vk::sim {

using namespace firmware_file;

Bytes WriteFirmwareFile(const std::string& version, std::span<const std::uint8_t> image,
    std::uint32_t seed, std::uint8_t magicMask)
{
    std::mt19937 random(seed);
    const std::size_t dataLength = image.size();
    // The scrambled area is the image rounded up to 16 bytes: a 1000-byte image takes 1008, and
    // the last 8 are scrambled from zeros.
    const std::size_t scrambledLength = (dataLength + 15) / 16 * 16;
    // The vector starts zero-filled, so unwritten header bytes and an unused tail of the version
    // field stay 0.
    Bytes file(kImage + scrambledLength + kTrailerSize + kSumSize, 0);

    const char magic[] = "VelFmWr";
    // Only the seven letters are written, not the string's terminating NUL.
    for (std::size_t i = 0; i < 7; ++i)
        file[kMagic + i] = static_cast<std::uint8_t>(magic[i] ^ magicMask);
    for (std::size_t i = 0; i < kVersionSize && i < version.size(); ++i)
        file[kVersion + i] = static_cast<std::uint8_t>(version[i]);

    // The key keeps the low 16 bits of the first random number.
    const auto key = static_cast<std::uint16_t>(random());
    const std::uint32_t blocks = static_cast<std::uint32_t>(dataLength / kFirmwareBlockImageBytes);
    const auto lastAddress
        = static_cast<std::uint16_t>(kFirmwareFirstAddress + (blocks - 1) * 1024);
    core::PutU16(&file[kWordKey], key);
    core::PutU16(&file[kLastAddress], lastAddress ^ key);
    // The two further header words: the first address and the block count.
    core::PutU16(&file[kHeaderWord1], static_cast<std::uint16_t>(kFirmwareFirstAddress ^ key));
    core::PutU16(&file[kHeaderWord2], static_cast<std::uint16_t>(blocks ^ key));
    core::PutU16(&file[kDataLength], static_cast<std::uint16_t>(dataLength ^ key));

    Bytes table(kWorkTableSize, 0);
    // Only the first kKeyTableSize bytes of the work table are random and stored in the file; the
    // rest of the table stays zero.
    for (std::size_t i = 0; i < kKeyTableSize; ++i)
        table[i] = file[kKeyTable + i] = static_cast<std::uint8_t>(random());

    // Each 4-byte group is XOR-ed with table bytes 2w, 2w+1, 2w, 2w+1; w
    // steps by 2 and wraps at 2048, the same walk the reader takes back.
    std::size_t w = 0;
    for (std::size_t i = 0; i < scrambledLength; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint8_t plain = i + j < dataLength ? image[i + j] : 0;
            file[kImage + i + j] = plain ^ table[2 * w + (j % 2)];
        }
        w = (w + 2) % 2048;
    }

    const std::size_t trailer = kImage + scrambledLength;
    for (std::size_t i = 0; i < kTrailerSize; ++i)
        file[trailer + i] = static_cast<std::uint8_t>(random());
    std::uint32_t sum = 0;
    // The sum covers every byte before itself, from the header through the trailer, and wraps
    // modulo 2^32.
    for (std::size_t i = 0; i < trailer + kTrailerSize; ++i)
        sum += file[i];
    core::PutU32(&file[trailer + kTrailerSize], sum);
    return file;
}

} // namespace vk::sim
