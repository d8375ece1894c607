#include "tools/JobStation.h"

#include "app/ProgramDirectory.h"
#include "data/LogFile.h"

namespace vk::tools {

void UseProgramDirectory(core::Station& station, app::StationApp& stationApp, const std::string& home)
{
    std::string directory = home.empty() ? app::ProgramDirectory() : home;
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    station.shared.appDir = directory;
    if (home.empty())
        return;
    data::LogPlaces places = data::LogPlaces::FromEnvironment();
    places.vkgenHome = home;
    stationApp.Trace().SetFolder(data::SystemLogFolder(places));
}

} // namespace vk::tools
