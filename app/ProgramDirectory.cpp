#include "app/ProgramDirectory.h"

#include <cstdlib>
#include <filesystem>

namespace vk::app {

std::string ProgramDirectory()
{
    std::string directory;
    if (const char* home = std::getenv("VKGEN_HOME"); home != nullptr && *home != '\0') {
        directory = home;
    } else {
        std::error_code error;
        directory = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    return directory;
}

} // namespace vk::app
