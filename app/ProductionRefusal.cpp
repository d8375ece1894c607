/*
 * Checks the station policy, then the program directory, then the log folder, and returns only the
 * first problem found, worded to name what failed, or an empty string when none has one.
 */
#include "app/ProductionRefusal.h"

#include "data/OwnFiles.h"

namespace vk::app {

std::string ProductionRefusal(
    const core::StationPolicy& policy, const std::string& appDir, const std::string& logFolder, uid_t user)
{
    // A policy refusal is returned before either folder is checked.
    if (!policy.refusal.empty())
        return "the station policy cannot be trusted: " + policy.refusal;
    if (const std::string problem = data::SharedFolderProblem(appDir, user); !problem.empty())
        return "the program directory " + problem;
    if (const std::string problem = data::SharedFolderProblem(logFolder, user); !problem.empty())
        return "the log folder " + problem;
    return {};
}

} // namespace vk::app
