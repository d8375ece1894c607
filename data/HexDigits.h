#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vk::data {

// The value of one character in a hexadecimal pair, modulo 256: a letter
// counts from 10 ('A'/'a'), anything else as its code minus '0'. A table,
// because record text is random data and branches on it mispredict.
inline constexpr std::array<std::uint8_t, 256> kHexCharValue = [] {
    std::array<std::uint8_t, 256> table {};
    for (unsigned code = 0; code < 256; ++code) {
        unsigned value = code - static_cast<unsigned>('0');
        if (code >= 'A' && code <= 'Z')
            value = code - 'A' + 10u;
        else if (code >= 'a' && code <= 'z')
            value = code - 'a' + 10u;
        table[code] = static_cast<std::uint8_t>(value);
    }
    return table;
}();

// One byte from two hexadecimal characters, without validation:
// (hi * 16 + lo) modulo 256 with the values above. Object-file records are
// decoded with it.
inline std::uint8_t HexPairToByte(char hi, char lo)
{
    return static_cast<std::uint8_t>(kHexCharValue[static_cast<unsigned char>(hi)] * 16u
        + kHexCharValue[static_cast<unsigned char>(lo)]);
}

// Writes value into lines * 16 consecutive bytes from the start of image,
// never past its end.
void FillImage16(std::span<std::uint8_t> image, std::size_t lines, std::uint8_t value);

// The byte that blanks the images before a load: "空白填00" (item 0) gives
// 0x00, any other item of RadioGrpBKF 0xFF.
inline std::uint8_t BlankValue(int radioGrpBKF) { return radioGrpBKF == 0 ? 0x00 : 0xFF; }

} // namespace vk::data
