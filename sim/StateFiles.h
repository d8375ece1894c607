#pragma once

#include "core/ProtocolKeys.h"
#include "sim/ProgrammerModel.h"

#include <string>
#include <vector>

namespace vk::sim {

// The port settings file the station reads: a comment line, the
// "[Connection]" section, TOTDEV and one DEVn line per pty path, and when
// the protocol keys are not the built-in ones a "[Protocol]" section with
// K1, K2 and M, so that the station uses the programmers' keys. CR LF line
// ends. Returns an error message, empty on success.
std::string WriteConnectionIni(const std::string& directory, const std::vector<std::string>& paths,
    const core::ProtocolKeys& protocol = {});

// A text dump of each programmer: identity, stand-alone counts, the job
// (configuration block in full, flash and EEP rows that are not all 0xFF)
// and the chip (protection, the value its last erase left, flash and EEP
// rows that do not hold only that value, option rows that are not all
// 0xFF). Rows are "AAAAAAAA: 16 hex bytes". Returns an error message, empty on
// success.
std::string WriteStateDump(const std::string& path, const std::vector<std::string>& ports,
    const std::vector<const ProgrammerModel*>& models);

} // namespace vk::sim
