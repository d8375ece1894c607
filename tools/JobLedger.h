#pragma once

#include <string>
#include <vector>

namespace vk::tools {

// "vkgen-job ledger [--series S] [--csv]": the serial numbers handed out,
// each with its state, slot, station and chip; with --jobs the sealed jobs'
// counts. args[0] is the command's name.
int LedgerCommand(const std::vector<std::string>& args);

} // namespace vk::tools
