#pragma once

#include "core/SilentUi.h"
#include "core/Station.h"

#include <cstdint>
#include <cstring>

namespace vk::fuzz {

using core::SilentClock;
using core::SilentUi;

// One station for the whole run; each input starts by choosing the chip's
// address windows from its first 16 bytes (when it has them), so the
// fuzzer also explores windows that reach past the images' ends.
class FuzzStation
{
public:
    static FuzzStation& Get()
    {
        static FuzzStation instance;
        return instance;
    }

    // Takes the windows from the front of the input; returns the rest.
    void ChooseWindows(const std::uint8_t*& data, std::size_t& size)
    {
        core::SelectedChip& chip = station.chip;
        chip.flashStart = 0;
        chip.flashEnd = 0x3FFFFF;
        chip.OptionStartAddr = 0x1FFFF800;
        chip.OptionEndAddr = 0x2FFFFFFF;
        chip.eepStart = 0x00810000;
        chip.eepEnd = 0x0081FFFF;
        chip.EepFileBase = 0xFFFFFFFF;
        if (size < 16)
            return;
        std::uint32_t words[4];
        std::memcpy(words, data, sizeof words);
        chip.flashStart = words[0] & 0xFF000000;
        chip.flashEnd = chip.flashStart + (words[1] & 0x3FFFFF);
        chip.OptionStartAddr = words[2];
        chip.OptionEndAddr = words[2] + (words[3] & 0xFFFF);
        chip.eepStart = words[3] & 0xFFFF0000;
        chip.eepEnd = chip.eepStart + 0x1FFFF;
        data += 16;
        size -= 16;
    }

    SilentUi ui;
    SilentClock clock;
    core::Station station { ui, clock };
};

} // namespace vk::fuzz
