#include "app/StationHooks.h"

#include "app/ProjectCommands.h"
#include "data/SerialNumbers.h"

namespace vk::app {

AppHooks StationHooks(core::Station& station)
{
    AppHooks hooks;
    // The station collects the edits just before (the settings of the last
    // command may be older than the operator's latest entry).
    hooks.insertSerialNumber = [&station] { data::InsertSerialNumber(station); };
    hooks.advanceSerialNumber = [&station] { data::AdvanceSerialNumber(station); };
    hooks.openProject = [&station](const std::string& path) { return OpenProject(station, path); };
    return hooks;
}

} // namespace vk::app
