#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vk::data {

// The station's 16-bit shift-and-xor code over a run of bytes: one shift per
// byte, feedback 0x4A12 when the bit shifted out is 1. It is not a standard
// CRC. Both the image checksum and the packet check use it.
std::uint16_t ShiftXorCode(const std::uint8_t* bytes, std::size_t count);

// Checksums over the inclusive offsets first..last of an image. Both return
// 0 without reading anything when first or last is above 0xFFFFFF, when
// last < first, or when the range does not lie inside the image.
std::uint16_t CrcChecksum(std::span<const std::uint8_t> image, std::uint32_t first, std::uint32_t last);
std::uint32_t AccChecksum(std::span<const std::uint8_t> image, std::uint32_t first, std::uint32_t last);

} // namespace vk::data
