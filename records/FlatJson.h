#pragma once

#include "records/Trace.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vk::records {

// A quick reading of the common JSON line: one object whose values are
// strings without escapes, whole numbers, true, false or null. It gives the
// very object the full parser would give, or nothing when the line holds
// anything else (an escape, a fraction, a nested value, a repeated key, a
// fault); the caller then hands the line to the full parser, which decides.
std::optional<Json> ParseFlatObject(std::string_view text);

// The same reading without building the object: its members as views into
// the text, in the order they stand. False where ParseFlatObject gives
// nothing.
struct FlatValue
{
    enum class Kind { String, Unsigned, Negative, True, False, Null };
    Kind kind = Kind::Null;
    std::string_view text; // a string's characters
    std::uint64_t magnitude = 0; // a number's value without its sign
};
using FlatObject = std::vector<std::pair<std::string_view, FlatValue>>;
bool ScanFlatObject(std::string_view text, FlatObject& members);

} // namespace vk::records
