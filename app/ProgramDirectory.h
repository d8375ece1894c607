#pragma once

#include <string>

namespace vk::app {

// What decides where the fixed-name files live.
struct DirectorySources
{
    std::string vkgenHome; // VKGEN_HOME
    std::string executableDirectory; // the folder the program runs from
    std::string xdgConfigHome; // XDG_CONFIG_HOME
    std::string home; // HOME
};

// Where the station's fixed-name files live, with a trailing '/':
// - VKGEN_HOME when it is set (the tests, a site's own folder);
// - else the program's own folder, when it is writable and not an installed
//   layout (a build folder, a copied program);
// - else, for an installed program (<prefix>/bin next to
//   <prefix>/share/applications/velkorgenkfx.desktop) or one whose folder
//   is not writable, $XDG_CONFIG_HOME/velkorgenkfx (~/.config/velkorgenkfx
//   without it), created when missing.
std::string ProgramDirectory(const DirectorySources& sources);

// The same for this process: its environment and /proc/self/exe.
std::string ProgramDirectory();

} // namespace vk::app
