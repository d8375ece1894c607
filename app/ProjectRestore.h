#pragma once

#include "core/Station.h"
#include "data/ProjectFile.h"

namespace vk::app {

// Takes a project's header values and images into the station: names,
// load results, sizes and windows, checksums, the flash and EEP bytes.
void TakeProjectHeader(core::Station& station, const data::ProjectContents& contents);

// Takes the settings a project's configuration block carries back into the
// selected chip, the copied settings and the serial-number settings,
// derives eepEnd and flashEnd, and sets the operator's controls to match.
// A KF32 option block, stored compacted, is spread back to its places.
// The open runs it twice, around the chip apply step, so that the
// project's values win over the family defaults.
void RestoreConfigBlock(core::Station& station, const data::ProjectContents& contents);

} // namespace vk::app
