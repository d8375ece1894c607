#pragma once

#include "core/Station.h"

#include <string>
#include <utility>
#include <vector>

namespace vk::tools {

// The selected-chip descriptor field by field ("name", "value"): sizes in
// decimal, codes, flags and addresses in upper-case hexadecimal, then the
// option editor and the preset option bytes.
std::vector<std::pair<std::string, std::string>> DescribeChip(const core::Station& station);

} // namespace vk::tools
