#pragma once

#include "core/Station.h"
#include "sim/ProgrammerModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::soak {

// What the station was to put into the programmers when a command started:
// its images over the selected chip, where a serial number goes, and the
// checksums the trace names the image by.
struct CommandImage
{
    std::string chip;
    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> eep;
    bool withEep = false;
    // Flash offsets the station leaves out of its verify (a ChipON part's
    // reserved words at the top of its flash).
    std::uint32_t unverifiedFrom = 0;
    // Flash offset of each serial-number byte, least significant first;
    // empty while serial numbers are off.
    std::vector<std::size_t> serialPlaces;
    std::uint16_t crc = 0;
    std::uint32_t acc32 = 0;
    // The value a blank chip holds for the command (0xFF or 0x00).
    std::uint8_t blankValue = 0xFF;
};

CommandImage TakeCommandImage(core::Station& station);

// Where the chip differs from the image (empty when it holds it): the
// serial-number bytes must hold serial when one is given, and are left out
// of the compare when serial numbers were on without one.
std::string ChipDifference(
    const CommandImage& image, const sim::VirtualChip& chip, std::optional<std::uint32_t> serial);
// The same for the EEP.
std::string EepDifference(const CommandImage& image, const sim::VirtualChip& chip);
// Where the chip's flash over the image's range differs from the blank value
// (empty when the chip is blank).
std::string NotBlankAt(const CommandImage& image, const sim::VirtualChip& chip);
// Where the programmer's job memory differs from the image's flash (empty
// when it holds it); the serial-number bytes are the programmer's to fill.
std::string JobDifference(const CommandImage& image, const sim::JobMemory& job);

} // namespace vk::soak
