/*
 * Reads and writes 16- and 32-bit unsigned values least significant byte first at a raw byte
 * pointer, which must have at least two or four bytes behind it.
 */
#pragma once

#include <cstdint>

namespace vk::core {

// Little-endian fields of packets and of the station's own binary files.
inline std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t GetU32(const std::uint8_t* p)
{
    // Each byte is widened to 32 bits before shifting, so a top byte of 0x80 or more cannot
    // overflow an int; bytes 01 02 03 04 give 0x04030201.
    return std::uint32_t { p[0] } | (std::uint32_t { p[1] } << 8) | (std::uint32_t { p[2] } << 16)
        | (std::uint32_t { p[3] } << 24);
}

inline void PutU16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutU32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace vk::core
