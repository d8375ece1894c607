#pragma once

#include "data/SaveCommands.h"

#include <optional>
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

// The image format a file is written in: format ("hex", "srec", "bin") when
// given, else the path's extension (.hex; .s19, .s28, .s37, .srec, .mot;
// .bin); none when neither tells.
std::optional<data::SaveFormat> FormatOf(const std::string& format, const std::string& path);

} // namespace vk::tools
