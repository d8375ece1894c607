#pragma once

#include <string>
#include <vector>

namespace vk::tools {

// "vkgen-job download JOB.pmw [--off]": the station's batch mode without a
// window. Lists and searches the programmers, loads the project, downloads
// it into every linked programmer and (unless --off) starts them; prints
// the information memo lines as they come. args[0] is the command's name.
int DownloadCommand(const std::vector<std::string>& args);

} // namespace vk::tools
