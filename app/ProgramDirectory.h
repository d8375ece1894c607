#pragma once

#include <string>

namespace vk::app {

// Where the station's fixed-name files live, with a trailing '/': the
// directory named by VKGEN_HOME when it is set (an installed, read-only
// program and the tests point it elsewhere), else the program's own
// directory.
std::string ProgramDirectory();

} // namespace vk::app
