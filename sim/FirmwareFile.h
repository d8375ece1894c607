#pragma once

#include "core/ProtocolKeys.h"
#include "sim/Protocol.h"

#include <cstdint>
#include <span>
#include <string>

namespace vk::sim {

// Layout of a programmer firmware file.
namespace firmware_file {
constexpr std::size_t kMagic = 0;
constexpr std::size_t kVersion = 7;
constexpr std::size_t kVersionSize = 8;
constexpr std::size_t kWordKey = 15;
constexpr std::size_t kLastAddress = 17;
constexpr std::size_t kHeaderWord1 = 19;
constexpr std::size_t kHeaderWord2 = 21;
constexpr std::size_t kDataLength = 23;
constexpr std::size_t kKeyTable = 25;
constexpr std::size_t kKeyTableSize = 3290;
constexpr std::size_t kImage = kKeyTable + kKeyTableSize; // 3315
constexpr std::size_t kTrailerSize = 876;
constexpr std::size_t kSumSize = 4;
constexpr std::size_t kWorkTableSize = 4096;
// The station reads at most 65536 bytes of the file.
constexpr std::size_t kFileLimit = 65536;
// The largest image whose file stays within that limit, in whole blocks.
constexpr std::size_t kLargestImage = (kFileLimit - kImage - kTrailerSize - kSumSize) / 2048 * 2048;
} // namespace firmware_file

// Writes a firmware file around an image (its size a multiple of 2048, at
// most kLargestImage): the magic masked with magicMask (M), the version, the
// word key and the masked header words, a seeded key table, the scrambled
// image, a seeded trailer and the 32-bit sum of everything before it. The
// last firmware address covers the image: 0x1000 plus 1024 addresses per
// 2048 bytes.
Bytes WriteFirmwareFile(const std::string& version, std::span<const std::uint8_t> image,
    std::uint32_t seed, std::uint8_t magicMask = core::ProtocolKeys {}.firmwareMagicMask);

} // namespace vk::sim
