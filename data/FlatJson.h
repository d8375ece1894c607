#pragma once

#include "data/Trace.h"

#include <optional>
#include <string_view>

namespace vk::data {

// A quick reading of the common JSON line: one object whose values are
// strings without escapes, whole numbers, true, false or null. It gives the
// very object the full parser would give, or nothing when the line holds
// anything else (an escape, a fraction, a nested value, a repeated key, a
// fault); the caller then hands the line to the full parser, which decides.
std::optional<Json> ParseFlatObject(std::string_view text);

} // namespace vk::data
