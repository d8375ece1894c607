#pragma once

#include <string>

namespace vk::app {

// This machine's name, by which the records and the ledger know the
// station; empty when it cannot be read.
std::string HostName();

} // namespace vk::app
