#pragma once

#include "app/StationApp.h"
#include "core/EventLoop.h"
#include "core/Station.h"

#include <chrono>
#include <functional>
#include <string>

namespace vk::tools {

// The program directory, ending in '/': home (the --home given) when not
// empty, else the station's own (VKGEN_HOME, else the program's folder).
std::string ProgramDirectoryOf(const std::string& home);

// Makes the headless station work in its program directory: home (the
// --home given) when not empty, else the station's own (VKGEN_HOME, else
// the program's folder). A home given stands for VKGEN_HOME, so its
// VurAZExLogS folder takes the trace and the serial-number ledger. Reads
// the installed station policy. Returns why the station must not produce
// (app::ProductionRefusal), empty when it may: the command then fails.
std::string UseProgramDirectory(core::Station& station, app::StationApp& stationApp, const std::string& home);

// Runs the loop until decided() holds or the programmers have had wait to
// answer. Firmware upgrades take what they need: while one runs the wait
// starts again, so the search after it gets the whole wait; limit more
// bounds the whole run.
void WaitForProgrammers(core::EventLoop& loop, const core::SharedState& shared, std::chrono::seconds wait,
    std::chrono::seconds limit, const std::function<bool()>& decided);

} // namespace vk::tools
