#pragma once

#include "support/StationFixture.h"

namespace vk::test {

// A station with a chip selected whose windows the data tests use:
// flash 0x000000..0x3FFFFF (reaches past FlashImage's end), option
// 0x1FFFF800..0x2FFFFFFF (reaches past OptionImage's end), EEP
// 0x00810000..0x0081FFFF with 1 KiB of EEP data.
struct DataStation : StationFixture
{
    DataStation()
    {
        core::SelectedChip& chip = station->chip;
        chip.chipFamily = core::kFamilySinOne;
        chip.flashStart = 0;
        chip.flashEnd = 0x3FFFFF;
        chip.flashSizeKB = 64;
        chip.OptionStartAddr = 0x1FFFF800;
        chip.OptionEndAddr = 0x2FFFFFFF;
        chip.eepStart = 0x00810000;
        chip.eepEnd = 0x0081FFFF;
        chip.eepSize = 0x400;
        chip.EepFileBase = 0xFFFFFFFF;
        station->shared.chipConfirmed = true;
    }

    // A 64 KiB flash, 0x000000..0x00FFFF, as most chips have.
    void UseSmallFlash()
    {
        station->chip.flashEnd = 0xFFFF;
        station->chip.flashSizeKB = 64;
    }

    core::Images& images() { return station->images; }
};

} // namespace vk::test
