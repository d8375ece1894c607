#pragma once

#include "app/StationApp.h"
#include "core/Station.h"

#include <string>

namespace vk::tools {

// Makes the headless station work in its program directory: home (the
// --home given) when not empty, else the station's own (VKGEN_HOME, else
// the program's folder). A home given stands for VKGEN_HOME, so its
// VurAZExLogS folder takes the trace and the serial-number ledger.
void UseProgramDirectory(core::Station& station, app::StationApp& stationApp, const std::string& home);

} // namespace vk::tools
