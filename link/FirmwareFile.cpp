/*
 * Loads a firmware file into the station's image and sends that image to a programmer block by
 * block. LoadFirmwareFile reads the file and hands its bytes to LoadFirmwareBytes. That function
 * checks the masked magic, the bounds and the byte sum, and sets shared.firmwareAvailable only
 * when all of them hold. SendFirmwareBlock and SendFirmwareEnd build packets in the slot's
 * packetBuffer and leave the check and the framing to SendPacket. Each block draws a fresh key and
 * pad from station.random, so the same block goes out differently on every send.
 */
#include "link/FirmwareFile.h"

#include "core/ByteOrder.h"
#include "link/Framing.h"
#include "link/ProtocolKeys.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string_view>

namespace vk::link {

namespace {

// Only this many bytes are read; a longer file is judged on its first 1 MiB.
constexpr std::size_t kLargestFileRead = 1 << 20;
constexpr std::uint8_t kCmdFirmwareBlock = 0xB7;
constexpr std::uint8_t kCmdFirmwareEnd = 0xBD;
constexpr std::size_t kBlockImageBytes = 2048;
constexpr std::size_t kPadBytes = 2080;
// Each block payload is 2048 image bytes followed by a 2080-byte pad, 4128 bytes in all.
constexpr std::uint16_t kFirmwareBlockPayload = kBlockImageBytes + kPadBytes;

// The caller has already checked that the file holds at least kFirmwareMagicSize bytes.
bool MagicMatches(const std::vector<std::uint8_t>& file, std::uint8_t mask)
{
    for (std::size_t i = 0; i < kFirmwareMagicSize; ++i) {
        // A zero byte stays zero instead of being unmasked.
        const std::uint8_t byte = file[i] == 0 ? 0 : file[i] ^ mask;
        if (byte != static_cast<std::uint8_t>(kFirmwareMagic[i]))
            return false;
    }
    return true;
}

} // namespace

bool UsableFirmwareMagicMask(std::uint8_t mask)
{
    // Rejects a mask that equals any character of the magic.
    return std::string_view(kFirmwareMagic).find(static_cast<char>(mask)) == std::string_view::npos;
}

void LoadFirmwareBytes(core::Station& station, const std::vector<std::uint8_t>& file)
{
    station.shared.firmwareAvailable = false;
    if (file.size() < kFirmwareDataOffset || !MagicMatches(file, station.protocol.firmwareMagicMask))
        return;

    // Read before the fields at 17 and 23, which are stored XORed with this key.
    const std::uint16_t key = core::GetU16(&file[15]);
    const std::uint16_t lastAddress = core::GetU16(&file[17]) ^ key;
    const std::size_t dataLength = core::GetU16(&file[23]) ^ key;
    // The length is rounded up to whole 16-byte units: a dataLength of 1000 gives 1008.
    const std::size_t scrambled = (dataLength + 15) / 16 * 16;
    // With 1008 scrambled bytes, sumOffset = 3315 + 1008 + 876 = 5199, so the file needs at least
    // 5203 bytes.
    const std::size_t sumOffset = kFirmwareDataOffset + scrambled + kFirmwareTrailerSize;
    // The data must lie within the file and fit the 64 KiB image.
    if (scrambled > core::kFirmwareImageSize || sumOffset + 4 > file.size())
        return;

    std::array<std::uint8_t, 8>& version = station.shared.requiredVersion;
    std::memcpy(version.data(), &file[kFirmwareVersionOffset], version.size());
    // A version that does not start with 'V' is stored as all zeros.
    if (version[0] != 'V')
        version.fill(0);

    // The table's bytes past the file's 3290 stay zero.
    std::vector<std::uint8_t> table(kFirmwareWorkTableSize, 0);
    std::memcpy(table.data(), &file[kFirmwareKeyTableOffset], kFirmwareKeyTableSize);
    std::vector<std::uint8_t>& image = station.firmware.image;
    // Cleared first, so image bytes past the data are zero.
    std::fill(image.begin(), image.end(), 0);
    std::size_t word = 0;
    // Each 4-byte word uses one pair of table bytes twice; word steps by 2, so at 0 uses table[0]
    // and [1], and at 4 uses table[4] and [5]. The steps wrap after 4096 image bytes.
    for (std::size_t at = 0; at < scrambled; at += 4) {
        const std::uint8_t* in = &file[kFirmwareDataOffset + at];
        image[at] = in[0] ^ table[2 * word];
        image[at + 1] = in[1] ^ table[2 * word + 1];
        image[at + 2] = in[2] ^ table[2 * word];
        image[at + 3] = in[3] ^ table[2 * word + 1];
        word = (word + 2) % 2048;
    }
    station.firmware.lastAddress = lastAddress;
    // The version text stops at the first zero byte.
    station.firmware.version.assign(version.begin(), std::find(version.begin(), version.end(), 0));

    // Sums every byte before the stored sum, modulo 2^32.
    const std::uint32_t sum = std::accumulate(file.begin(), file.begin() + static_cast<long>(sumOffset), 0u);
    station.firmware.fileSum = core::GetU32(&file[sumOffset]);
    station.shared.firmwareAvailable = station.firmware.fileSum == sum;
}

void LoadFirmwareFile(core::Station& station, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file;
    if (in) {
        file.resize(kLargestFileRead);
        in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
        // An unreadable file leaves the vector empty, which fails the size check.
        file.resize(static_cast<std::size_t>(in.gcount()));
    }
    LoadFirmwareBytes(station, file);
}

bool SendFirmwareBlock(core::Station& station, std::uint16_t block, int slot)
{
    std::uint8_t* packet = station.shared.slots[slot].packetBuffer.data();
    // Pad bytes lie in 0..254.
    std::uniform_int_distribution<int> byteValue(0, 254);
    const auto key = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65524)(station.random));
    packet[0] = kCmdFirmwareBlock;
    // Holds the low 8 bits of block * 4.
    packet[1] = static_cast<std::uint8_t>(block * 4);
    core::PutU16(packet + 2, key);
    packet[4] = static_cast<std::uint8_t>(byteValue(station.random));
    packet[5] = static_cast<std::uint8_t>(byteValue(station.random));
    core::PutU16(packet + 6, kFirmwareBlockPayload);

    std::uint8_t* data = packet + kHeaderSize;
    std::uint8_t* pad = data + kBlockImageBytes;
    // Every fourth pad byte is zero.
    for (std::size_t i = 0; i < kPadBytes; ++i)
        pad[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(byteValue(station.random));
    const std::vector<std::uint8_t>& image = station.firmware.image;
    const std::size_t start = std::size_t { block } * kBlockImageBytes;
    const std::uint8_t keyLow = key & 0xFF;
    const std::uint8_t keyHigh = key >> 8;
    for (std::size_t i = 0; i < kBlockImageBytes; i += 4) {
        // The index wraps within kFirmwareImageSize.
        const std::uint8_t* word = &image[(start + i) % core::kFirmwareImageSize];
        // Image bytes 0 to 2 of each word are XORed with the key bytes and the pad. Byte 3 is sent
        // as the pad's zero, so the image's fourth byte never goes out.
        data[i] = (word[0] ^ keyLow) ^ pad[i];
        data[i + 1] = (word[1] ^ keyHigh) ^ pad[i + 1];
        data[i + 2] = (word[2] ^ keyLow) ^ pad[i + 2];
        data[i + 3] = pad[i + 3];
    }
    return SendPacket(station, slot, kFirmwareBlockPayload);
}

bool SendFirmwareEnd(core::Station& station, int slot)
{
    const std::uint8_t header[] = { kCmdFirmwareEnd, 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00 };
    std::memcpy(station.shared.slots[slot].packetBuffer.data(), header, sizeof header);
    // SendPacket writes the check after the two payload bytes.
    return SendPacket(station, slot, 2);
}

} // namespace vk::link
