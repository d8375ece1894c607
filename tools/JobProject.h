#pragma once

#include <string>
#include <vector>

namespace vk::tools {

// "vkgen-job project create|seal|show ...": makes a project file from a chip,
// object files and the job's settings, seals one for production, or prints
// what a project holds.
// args[0] is the command's name.
int ProjectCommand(const std::vector<std::string>& args);

} // namespace vk::tools
