/*
 * Computes a 16-bit shift-xor code and a 32-bit byte sum over inclusive offset ranges of an image.
 * Both go through one range check that returns 0 before any byte is read.
 */
#include "data/Checksum.h"

namespace vk::data {

namespace {

constexpr std::uint16_t kFeedback = 0x4A12;
constexpr std::uint32_t kLargestOffset = 0xFFFFFF;

bool ValidRange(std::span<const std::uint8_t> image, std::uint32_t first, std::uint32_t last)
{
    return first <= kLargestOffset && last <= kLargestOffset && first <= last && last < image.size();
}

} // namespace

std::uint16_t ShiftXorCode(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t code = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Example: after byte 0x01 the code is 1, and a following 0x00 shifts that 1 out, so the
        // code becomes 0x4A12.
        const std::uint16_t feedback = (code & 1) ? kFeedback : 0;
        code = static_cast<std::uint16_t>(feedback ^ bytes[i] ^ (code >> 1));
    }
    return code;
}

std::uint16_t CrcChecksum(std::span<const std::uint8_t> image, std::uint32_t first, std::uint32_t last)
{
    if (!ValidRange(image, first, last))
        return 0;
    // The count is formed in size_t, so first 0 and last 3 give 4 bytes.
    return ShiftXorCode(image.data() + first, std::size_t { last } - first + 1);
}

std::uint32_t AccChecksum(std::span<const std::uint8_t> image, std::uint32_t first, std::uint32_t last)
{
    if (!ValidRange(image, first, last))
        return 0;
    std::uint32_t sum = 0;
    for (std::uint32_t i = first; i <= last; ++i)
        sum += image[i];
    return sum;
}

} // namespace vk::data
