#pragma once

#include <cstdint>

namespace vk::link {

// Fixed constants of the programmer protocol. They are part of the contract
// with the programmer firmware and with the firmware files its maker ships:
// changing any of them breaks every programmer in the field. The station and
// the programmer stand-in both take them from here, and only from here.

// Masking of the DownloadConfig payload: with the packet's 16-bit parameter
// p, even payload bytes are XOR-ed with ((p & 0xFF) ^ kConfigMaskKey1) | 0x80
// and odd ones with ((p >> 8) ^ kConfigMaskKey2) | 0x80.
constexpr std::uint8_t kConfigMaskKey1 = 0x5C; // K1
constexpr std::uint8_t kConfigMaskKey2 = 0xA7; // K2

// Mask of the firmware file's magic: each character of "VelFmWr" is stored
// XOR-ed with it. It differs from every character of the magic, so no
// masked byte is zero.
constexpr std::uint8_t kFirmwareMagicMask = 0x3E; // M

// The two mask bytes of a DownloadConfig with parameter p.
constexpr std::uint8_t ConfigMaskEven(std::uint16_t param)
{
    return static_cast<std::uint8_t>(((param & 0xFF) ^ kConfigMaskKey1) | 0x80);
}
constexpr std::uint8_t ConfigMaskOdd(std::uint16_t param)
{
    return static_cast<std::uint8_t>(((param >> 8) ^ kConfigMaskKey2) | 0x80);
}

} // namespace vk::link
