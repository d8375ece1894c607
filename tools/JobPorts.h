#pragma once

#include <string>
#include <vector>

namespace vk::tools {

// "vkgen-job ports": every candidate serial port with its stable names,
// driver, adapter serial number, whether another program holds it, and
// the speed it really runs at once set to 1,000,000 baud.
int PortsCommand(const std::vector<std::string>& args);

} // namespace vk::tools
