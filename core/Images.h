#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::core {

constexpr std::size_t kFlashImageSize = 0x200810;
constexpr std::size_t kEepImageSize = 0x10000;
constexpr std::size_t kOptionImageSize = 0x1000;

// The three memory images. Allocated once with their fixed sizes and never
// resized: offset k of FlashImage holds chip address flashStart + k.
struct Images
{
    std::vector<std::uint8_t> FlashImage = std::vector<std::uint8_t>(kFlashImageSize, 0xFF);
    std::vector<std::uint8_t> EepImage = std::vector<std::uint8_t>(kEepImageSize, 0xFF);
    std::vector<std::uint8_t> OptionImage = std::vector<std::uint8_t>(kOptionImageSize, 0x00);

    // Results of the last object-file load.
    std::uint32_t DataStartAddr = 0; // lowest address loaded
    std::uint32_t DataEndAddr = 0; // highest address loaded
    std::uint32_t FileSum = 0; // byte sum of the file's data, modulo 2^32
    std::string LoadedFileName; // file name without folder ("Load Object File")
    // The integrity sum of the project file the job was opened from; none
    // once an object file is loaded instead.
    std::optional<std::uint32_t> ProjectSum;
    bool OptionDataLoaded = false; // option-range data was seen
    // A SoC project asked for its option values to be programmed.
    bool socOptionRequest = false;
    // Image offset at which a raw binary file is placed.
    std::uint32_t BinLoadOffset = 0;

    // Checksums over the images (see data/ChecksumReports.h).
    std::uint16_t FlashCrc = 0;
    std::uint16_t FlashAcc16 = 0;
    std::uint32_t FlashAcc32 = 0;
    std::uint16_t EepCrc = 0;
    std::uint16_t EepAcc = 0;
    std::uint16_t OptionCrc = 0;
    std::uint16_t OptionAcc = 0;
};

} // namespace vk::core
