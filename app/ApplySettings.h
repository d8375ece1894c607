#pragma once

#include "core/Station.h"

namespace vk::app {

// Copies the settings pages into the values every operation block and
// download configuration carries, prepares the KF32 option block (compacted
// where it travels, option codes decoded from it), recomputes the option
// checksums and logs the control bytes. A settings field that holds no
// number shows the conversion error and returns false before anything is
// changed.
bool ApplySettings(core::Station& station);

} // namespace vk::app
