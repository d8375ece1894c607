#pragma once

#include "core/StationPolicy.h"

#include <string>
#include <sys/types.h>

namespace vk::app {

// Why a station must not produce, checked when it starts: the station
// policy cannot be trusted, or the program directory or the log folder,
// which hold the station's own files (the result file, the trace, the
// ledger, the log), can be written by other users than user and root.
// Empty when it may produce.
std::string ProductionRefusal(
    const core::StationPolicy& policy, const std::string& appDir, const std::string& logFolder, uid_t user);

} // namespace vk::app
