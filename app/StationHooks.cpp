#include "app/StationHooks.h"

#include "app/ProjectCommands.h"
#include "data/SerialNumbers.h"

namespace vk::app {

AppHooks StationHooks(core::Station& station)
{
    AppHooks hooks;
    // The number written is the one the edits show now: the settings of the
    // last command may be older than the operator's latest entry.
    hooks.insertSerialNumber = [&station] {
        if (data::CollectSerialNumberSettings(station))
            data::InsertSerialNumber(station);
    };
    hooks.advanceSerialNumber = [&station] { data::AdvanceSerialNumber(station); };
    hooks.openProject = [&station](const std::string& path) { return OpenProject(station, path); };
    return hooks;
}

} // namespace vk::app
