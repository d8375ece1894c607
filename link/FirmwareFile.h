#pragma once

#include "core/Station.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vk::link {

// The firmware file's fixed name in the program directory.
constexpr const char* kFirmwareFileName = "VKGenKFX.FWR";

// Layout of the firmware file.
constexpr std::size_t kFirmwareMagicSize = 7;
constexpr std::size_t kFirmwareVersionOffset = 7;
constexpr std::size_t kFirmwareKeyTableOffset = 25;
constexpr std::size_t kFirmwareKeyTableSize = 3290;
constexpr std::size_t kFirmwareDataOffset = kFirmwareKeyTableOffset + kFirmwareKeyTableSize;
constexpr std::size_t kFirmwareTrailerSize = 876;
constexpr std::size_t kFirmwareWorkTableSize = 4096;
constexpr const char* kFirmwareMagic = "VelFmWr";

// Whether M can mask the magic: a character equal to M would be stored as
// 0, which the reader keeps as 0, so no file could ever match.
bool UsableFirmwareMagicMask(std::uint8_t mask);

// Checks and descrambles a firmware file's bytes into the station: sets
// firmwareAvailable, the required version, the last address and the image.
// The magic is unmasked with the station's M. A file with a wrong magic or
// sum, or whose data would run past the file or the 64 KiB image, leaves
// firmwareAvailable false.
void LoadFirmwareBytes(core::Station& station, const std::vector<std::uint8_t>& file);

// Reads the file (at most 1 MiB) and loads it as above; a file that cannot
// be read leaves firmwareAvailable false.
void LoadFirmwareFile(core::Station& station, const std::string& path);

// Firmware block k: image bytes k * 2048 .. + 2047 masked with a fresh key
// and a fresh pad; and the end-of-upgrade packet.
bool SendFirmwareBlock(core::Station& station, std::uint16_t block, int slot);
bool SendFirmwareEnd(core::Station& station, int slot);

} // namespace vk::link
