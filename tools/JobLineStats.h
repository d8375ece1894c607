#pragma once

#include <string>

namespace vk::tools {

// "vkgen-job stats --ledger URL [--from DATE] [--to DATE] [--csv]": the yield
// of every station and slot of a line from the production records on its
// ledger server, over [from, to) (either may be empty: no bound). Returns
// the exit code.
int LineStats(const std::string& url, const std::string& from, const std::string& to, bool csv);

} // namespace vk::tools
