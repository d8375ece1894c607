/*
 * Builds seeded firmware images that carry a version record, and reads that version back out of an
 * image. Both functions place version character c at byte 4 + (c / 3) * 4 + c % 3, so the fourth
 * byte of each record word is never used. FirmwareImageVersion accepts only an image that starts
 * with the tag and whose text is non-empty and begins with 'V'.
 */
#include "sim/FirmwareImage.h"

#include <algorithm>
#include <random>

namespace vk::sim {

namespace {

constexpr char kRecordTag[3] = { 'V', 'K', 'F' };
constexpr std::size_t kVersionChars = 8;
constexpr std::size_t kRecordWords = 4;

} // namespace

Bytes MakeFirmwareImage(const std::string& version, std::size_t size, std::uint32_t seed)
{
    // Rounds up to whole blocks, with at least one: size 0 gives one block, and size 2049 gives
    // two blocks of 4096 bytes.
    const std::size_t blocks = std::max<std::size_t>(
        1, (size + kFirmwareBlockImageBytes - 1) / kFirmwareBlockImageBytes);
    Bytes image(blocks * kFirmwareBlockImageBytes, 0);
    std::mt19937 random(seed);
    // Every fourth byte stays 0, like the untransmitted byte of a program word.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = (i % 4 == 3) ? 0 : static_cast<std::uint8_t>(random());

    // Record: word 0 the tag, then the version three characters a word.
    std::fill_n(image.begin(), kRecordWords * 4, 0);
    std::copy(std::begin(kRecordTag), std::end(kRecordTag), image.begin());
    // For "V1.06", the characters go to bytes 4, 5, 6 and 8, 9. Text past 8 characters is dropped,
    // and the fill_n above leaves every unused record byte 0.
    for (std::size_t c = 0; c < std::min(version.size(), kVersionChars); ++c)
        image[4 + (c / 3) * 4 + c % 3] = static_cast<std::uint8_t>(version[c]);
    return image;
}

std::optional<std::string> FirmwareImageVersion(std::span<const std::uint8_t> image)
{
    if (image.size() < kRecordWords * 4
        || !std::equal(std::begin(kRecordTag), std::end(kRecordTag), image.begin()))
        return std::nullopt;
    std::string version;
    for (std::size_t c = 0; c < kVersionChars; ++c) {
        const std::uint8_t ch = image[4 + (c / 3) * 4 + c % 3];
        if (ch == 0)
            break;
        version.push_back(static_cast<char>(ch));
    }
    if (version.empty() || version[0] != 'V')
        return std::nullopt;
    return version;
}

} // namespace vk::sim
