/*
 * Maps a KF8 option class to its default option word and writes that word into the option image
 * and the chip's option codes. Kf8DefaultWord chooses the bytes per class, and for class 3 also by
 * model name. ApplyKf8OptionClass reads chip.modelName, so the name must be stored first.
 */
#include "chips/Kf8OptionClass.h"

#include <algorithm>

namespace vk::chips {

Kf8ClassDefault Kf8DefaultWord(std::uint8_t kf8OptionClass, std::string_view modelName)
{
    switch (kf8OptionClass) {
    case 0:
        return { { 0xE8, 0x04, 0xFF, 0xFF }, 2, 2 };
    case 2:
        return { { 0xEB, 0x04, 0xFF, 0xFF }, 2, 2 };
    case 3:
        if (modelName.starts_with("KF8F202"))
            return { { 0xFB, 0x04, 0xFF, 0xFF }, 2, 2 };
        return { { 0xFF, 0x04, 0xFF, 0xFF }, 2, 2 };
    case 8:
        return { { 0xFD, 0x06, 0xFF, 0x00 }, 4, 4 };
    case 9:
        return { { 0xFF, 0xFF, 0xFF, 0xFF }, 0, 2 };
    // Class 1 and every class not listed share this word.
    default: // class 1
        return { { 0xFC, 0x3F, 0xFF, 0xFF }, 2, 2 };
    }
}

void ApplyKf8OptionClass(core::Station& station, std::uint8_t kf8OptionClass)
{
    core::SelectedChip& chip = station.chip;
    std::vector<std::uint8_t>& image = station.images.OptionImage;
    // With a byteCount of 0 the early return leaves the image all 0xFF and both codes at 0xFF.
    std::fill(image.begin(), image.end(), 0xFF);
    chip.optionCode0 = 0xFF;
    chip.optionCode1 = 0xFF;
    const Kf8ClassDefault word = Kf8DefaultWord(kf8OptionClass, chip.modelName);
    chip.optionKind = word.optionKind;
    if (word.byteCount == 0)
        return;
    // The word is written at offset 0 and again at offset 16, so the image must hold at least 16 +
    // byteCount bytes.
    for (std::size_t i = 0; i < word.byteCount; ++i) {
        image[i] = word.bytes[i];
        image[16 + i] = word.bytes[i];
    }
    chip.optionCode0 = word.bytes[0];
    chip.optionCode1 = word.bytes[1];
}

} // namespace vk::chips
