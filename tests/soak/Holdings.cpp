/*
 * Snapshots what the station meant to program when a command began and compares a simulated
 * programmer's memory with that snapshot. TakeCommandImage copies the flash and EEP images cut to
 * the selected chip, together with the verify limit, the serial-number byte places, the checksums
 * and the blank value. ChipDifference, EepDifference, NotBlankAt and JobDifference each walk the
 * snapshot byte by byte against a VirtualChip or JobMemory. Each returns text naming the first
 * differing offset, or an empty string when nothing differs.
 */
#include "soak/Holdings.h"

#include "core/Format.h"
#include "data/SerialNumbers.h"

#include <algorithm>

namespace vk::soak {

CommandImage TakeCommandImage(core::Station& station)
{
    const core::SelectedChip& chip = station.chip;
    CommandImage image;
    image.chip = chip.modelName;
    // A loaded image larger than the chip contributes only flashSizeKB * 1024 flash bytes and
    // eepSize EEP bytes.
    const std::size_t flashSize = std::size_t { chip.flashSizeKB } * 1024;
    image.flash.assign(station.images.FlashImage.begin(),
        station.images.FlashImage.begin()
            + static_cast<long>(std::min(flashSize, station.images.FlashImage.size())));
    image.eep.assign(station.images.EepImage.begin(),
        station.images.EepImage.begin()
            + static_cast<long>(
                std::min<std::size_t>(chip.eepSize, station.images.EepImage.size())));
    image.withEep = station.shared.withEep;
    // Two bytes per reserved word come off the top: a 4096-byte image with 8 reserved words gives
    // 4080. More reserved bytes than image clamps the result to 0 instead of wrapping.
    image.unverifiedFrom = static_cast<std::uint32_t>(
        image.flash.size() - std::min<std::size_t>(image.flash.size(), 2u * chip.reservedTopWords));
    if (station.controls.CheckBoxSN && station.controls.ChkBoxPCSN) {
        // Byte j of the value 0x03020100 is j: where it lands is where the
        // serial number's byte j goes.
        std::vector<std::size_t> places(4, 0);
        for (const auto& [offset, value] : data::SerialNumberBytes(station, 0x03020100))
            if (value < places.size())
                places[value] = offset;
        image.serialPlaces = places;
    }
    image.crc = station.images.FlashCrc;
    image.acc32 = station.images.FlashAcc32;
    // Bit 0x10 of supplyFlags picks 0x00 as the blank value; otherwise blank is 0xFF.
    image.blankValue = (chip.supplyFlags & 0x10) ? 0x00 : 0xFF;
    return image;
}

std::string ChipDifference(
    const CommandImage& image, const sim::VirtualChip& chip, std::optional<std::uint32_t> serial)
{
    std::vector<std::uint8_t> expected = image.flash;
    std::vector<bool> skip(expected.size(), false);
    // Byte j of the serial takes bits 8j to 8j+7, so 0x00012345 puts 0x45 at place 0 and 0x23 at
    // place 1. Places past the image are ignored.
    for (std::size_t j = 0; j < image.serialPlaces.size(); ++j) {
        const std::size_t place = image.serialPlaces[j];
        if (place >= expected.size())
            continue;
        if (serial)
            expected[place] = static_cast<std::uint8_t>(*serial >> (8 * j));
        else
            skip[place] = true;
    }
    // Chip bytes beyond chip.flash count as the chip's erased value.
    for (std::size_t i = 0; i < expected.size() && i < image.unverifiedFrom; ++i) {
        const std::uint8_t held = i < chip.flash.size() ? chip.flash[i] : chip.erasedValue;
        if (!skip[i] && held != expected[i])
            return core::Format("flash offset 0x%0.6x holds 0x%0.2x, the image 0x%0.2x",
                unsigned(i), unsigned(held), unsigned(expected[i]));
    }
    return {};
}

std::string EepDifference(const CommandImage& image, const sim::VirtualChip& chip)
{
    for (std::size_t i = 0; i < image.eep.size(); ++i) {
        const std::uint8_t held = i < chip.eep.size() ? chip.eep[i] : chip.erasedValue;
        if (held != image.eep[i])
            return core::Format("EEP offset 0x%0.4x holds 0x%0.2x, the image 0x%0.2x", unsigned(i),
                unsigned(held), unsigned(image.eep[i]));
    }
    return {};
}

std::string NotBlankAt(const CommandImage& image, const sim::VirtualChip& chip)
{
    // Unlike ChipDifference, this walks the whole image range, the reserved top words included,
    // and ignores serial places.
    for (std::size_t i = 0; i < image.flash.size(); ++i) {
        const std::uint8_t held = i < chip.flash.size() ? chip.flash[i] : chip.erasedValue;
        if (held != image.blankValue)
            return core::Format("flash offset 0x%0.6x holds 0x%0.2x, blank is 0x%0.2x", unsigned(i),
                unsigned(held), unsigned(image.blankValue));
    }
    return {};
}

std::string JobDifference(const CommandImage& image, const sim::JobMemory& job)
{
    if (!job.hasConfig)
        return "the programmer holds no job";
    for (std::size_t i = 0; i < image.flash.size(); ++i) {
        const bool serialByte = std::find(image.serialPlaces.begin(), image.serialPlaces.end(), i)
            != image.serialPlaces.end();
        // Job bytes beyond job.flash count as 0xFF whatever the blank value. Serial places are
        // skipped whatever serial the chip received.
        const std::uint8_t held = i < job.flash.size() ? job.flash[i] : 0xFF;
        if (!serialByte && held != image.flash[i])
            return core::Format("job flash offset 0x%0.6x holds 0x%0.2x, the image 0x%0.2x",
                unsigned(i), unsigned(held), unsigned(image.flash[i]));
    }
    return {};
}

} // namespace vk::soak
