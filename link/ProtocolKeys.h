#pragma once

#include "core/ProtocolKeys.h"

#include <cstdint>

namespace vk::link {

// Masking of the DownloadConfig payload: with the packet's 16-bit parameter
// p, even payload bytes are XOR-ed with ((p & 0xFF) ^ K1) | 0x80 and odd ones
// with ((p >> 8) ^ K2) | 0x80. Bit 7 of K1 and K2 therefore has no effect.
constexpr std::uint8_t ConfigMaskEven(const core::ProtocolKeys& keys, std::uint16_t param)
{
    return static_cast<std::uint8_t>(((param & 0xFF) ^ keys.configMaskKey1) | 0x80);
}
constexpr std::uint8_t ConfigMaskOdd(const core::ProtocolKeys& keys, std::uint16_t param)
{
    return static_cast<std::uint8_t>(((param >> 8) ^ keys.configMaskKey2) | 0x80);
}

} // namespace vk::link
