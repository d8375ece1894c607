/*
 * Sets up the headless station's program directory, log folder and installed policy, and runs the
 * event loop while the programmers link.
 */
#include "tools/JobStation.h"

#include "app/ProductionRefusal.h"
#include "app/ProgramDirectory.h"
#include "data/LogFile.h"
#include "seal/StationPolicy.h"

#include <unistd.h>

namespace vk::tools {

std::string ProgramDirectoryOf(const std::string& home)
{
    std::string directory = home.empty() ? app::ProgramDirectory() : home;
    // Ensures a trailing slash so file names can be appended directly: "/opt/vk" becomes
    // "/opt/vk/". An empty directory stays empty.
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    return directory;
}

std::string UseProgramDirectory(core::Station& station, app::StationApp& stationApp, const std::string& home)
{
    // This is set first because ProductionRefusal below reads appDir.
    station.shared.appDir = ProgramDirectoryOf(home);
    if (!home.empty()) {
        data::LogPlaces places = data::LogPlaces::FromEnvironment();
        places.vkgenHome = home;
        stationApp.SetLogFolder(data::SystemLogFolder(places));
    }
    station.policy = seal::ReadInstalledPolicy();
    const std::string refusal
        = app::ProductionRefusal(station.policy, station.shared.appDir, stationApp.LogFolder(), ::geteuid());
    return refusal.empty() ? refusal : "this station does not produce: " + refusal;
}

void WaitForProgrammers(core::EventLoop& loop, const core::SharedState& shared, std::chrono::seconds wait,
    std::chrono::seconds limit, const std::function<bool()>& decided)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    loop.RunUntil(
        [&] {
            if (decided())
                return true;
            const auto now = std::chrono::steady_clock::now();
            // Each check during an upgrade moves the deadline to now + wait. With wait 10 s, an
            // upgrade seen at second 25 moves it to second 35, still inside the bound given to
            // RunUntil.
            if (shared.awaitUpgradeEnd)
                deadline = now + wait;
            return now >= deadline;
        },
        wait + limit);
}

} // namespace vk::tools
