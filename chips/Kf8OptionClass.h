#pragma once

#include "core/Station.h"

#include <cstdint>
#include <string_view>

namespace vk::chips {

// The default KF8 configuration word of a class: bytes 0..3 of the option
// image (bytes 2 and 3 stay 0xFF except for class 8).
struct Kf8ClassDefault
{
    std::uint8_t bytes[4];
    std::uint8_t byteCount; // bytes written: 2, 4 for class 8, 0 for class 9
    std::uint8_t optionKind;
};

Kf8ClassDefault Kf8DefaultWord(std::uint8_t kf8OptionClass, std::string_view modelName);

// Fills the option image with 0xFF, sets both option codes to 0xFF, then
// writes the class default into bytes 0.. and its reference copy into bytes
// 16.., copies the default's first two bytes into the option codes and sets
// optionKind.
void ApplyKf8OptionClass(core::Station& station, std::uint8_t kf8OptionClass);

} // namespace vk::chips
