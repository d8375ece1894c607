#pragma once

#include <cstdint>
#include <span>

namespace vk::data {

// One byte from two hexadecimal characters, without validation: a letter
// counts from 10 ('A'/'a'), anything else as its code minus '0'; the result
// is taken modulo 256. Object-file records are decoded with it.
inline std::uint8_t HexPairToByte(char hi, char lo)
{
    const auto value = [](char c) -> unsigned {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 'A' && code <= 'Z')
            return code - 'A' + 10u;
        if (code >= 'a' && code <= 'z')
            return code - 'a' + 10u;
        return code - static_cast<unsigned>('0');
    };
    return static_cast<std::uint8_t>(value(hi) * 16u + value(lo));
}

// Writes value into lines * 16 consecutive bytes from the start of image,
// never past its end.
void FillImage16(std::span<std::uint8_t> image, std::size_t lines, std::uint8_t value);

// The byte that blanks the images before a load: "空白填00" (item 0) gives
// 0x00, any other item of RadioGrpBKF 0xFF.
inline std::uint8_t BlankValue(int radioGrpBKF) { return radioGrpBKF == 0 ? 0x00 : 0xFF; }

} // namespace vk::data
