#pragma once

#include <string>
#include <vector>

namespace vk::tools {

// "vkgen-job serve [JOB.pmw] --listen ADDR": the headless station as a
// server. It links to the programmers, loads JOB.pmw when given, and takes
// the remote line protocol (docs/remote.md) until SIGINT or SIGTERM.
int ServeCommand(const std::vector<std::string>& args);

} // namespace vk::tools
