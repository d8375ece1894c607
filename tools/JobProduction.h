#pragma once

#include <string>
#include <vector>

namespace vk::tools {

// "vkgen-job program|verify|read JOB.pmw ...": the station's on-line
// operations without a window. Searches the programmers, loads the project
// and runs the operation ("自动", "校验" or "Read Main Memory") as the
// window's buttons do; prints one line (or JSON object) per programmer.
// args[0] is the command's name.
int ProductionCommand(const std::vector<std::string>& args);

// "vkgen-job stats [DATE]": a day's yield from the trace (or of a line from
// its ledger server), and the production report as PDF and CSV.
int StatsCommand(const std::vector<std::string>& args);

} // namespace vk::tools
