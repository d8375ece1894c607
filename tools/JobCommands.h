#pragma once

#include <string>
#include <vector>

namespace vk::tools {

// Exit codes of vkgen-job.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // unknown chip, unreadable file, line error, write error
constexpr int kExitUsage = 2; // wrong arguments

// Runs one vkgen-job command line (without the program name); prints to
// stdout and stderr and returns the exit code.
int RunJob(const std::vector<std::string>& args);

} // namespace vk::tools
