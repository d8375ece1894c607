#pragma once

#include <cstddef>
#include <cstdint>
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
};

} // namespace vk::core
