#pragma once

#include "app/StationApp.h"

namespace vk::app {

// The hooks every station owner passes to StationApp: online serial
// numbers (the current edits collected, then written into the image),
// advancing them after an automatic run, and opening the batch project.
// The window-only hooks (closing the window, the read-address dialog) are
// left for the owner to add.
AppHooks StationHooks(core::Station& station);

} // namespace vk::app
