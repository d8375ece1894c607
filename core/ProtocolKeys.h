#pragma once

#include <cstdint>

namespace vk::core {

// The one-byte constants of the programmer protocol. They must match the
// firmware of the programmers (K1, K2) and the firmware files their maker
// ships (M). The built-in values are the defaults; a site whose programmers
// use others sets them in the [Protocol] section of ConfigVkg.ini.
struct ProtocolKeys
{
    // Masking of the DownloadConfig payload (see link/ProtocolKeys.h).
    std::uint8_t configMaskKey1 = 0x5C; // K1
    std::uint8_t configMaskKey2 = 0xA7; // K2
    // Mask of the firmware file's magic "VelFmWr".
    std::uint8_t firmwareMagicMask = 0x3E; // M

    bool operator==(const ProtocolKeys&) const = default;
};

} // namespace vk::core
