/*
 * Writes value over the first lines * 16 bytes of image, stopping at its end.
 */
#include "data/HexDigits.h"

#include <algorithm>

namespace vk::data {

void FillImage16(std::span<std::uint8_t> image, std::size_t lines, std::uint8_t value)
{
    // The count is clamped to the image size, so lines may exceed what the image holds: 10 lines
    // over a 100-byte image fill 100 bytes.
    const std::size_t count = std::min(image.size(), lines * 16);
    std::fill_n(image.begin(), count, value);
}

} // namespace vk::data
