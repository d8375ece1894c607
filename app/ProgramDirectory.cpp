#include "app/ProgramDirectory.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace vk::app {

namespace {

namespace fs = std::filesystem;

std::string WithSlash(std::string directory)
{
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    return directory;
}

// An installed program finds its menu entry beside its bin folder.
bool IsInstalledLayout(const fs::path& executableDirectory)
{
    std::error_code error;
    return executableDirectory.filename() == "bin"
        && fs::exists(executableDirectory.parent_path() / "share" / "applications" / "velkorgenkfx.desktop", error);
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

std::string ProgramDirectory(const DirectorySources& sources)
{
    if (!sources.vkgenHome.empty())
        return WithSlash(sources.vkgenHome);
    const fs::path executable = sources.executableDirectory;
    if (!executable.empty() && ::access(executable.c_str(), W_OK) == 0 && !IsInstalledLayout(executable))
        return WithSlash(executable.string());
    // The XDG rule: a relative XDG_CONFIG_HOME is to be ignored.
    const fs::path config = fs::path(sources.xdgConfigHome).is_absolute() ? fs::path(sources.xdgConfigHome)
                                                                          : fs::path(sources.home) / ".config";
    const fs::path directory = config / "velkorgenkfx";
    // A folder that cannot be made shows up as the files that cannot be
    // opened, each with its path.
    std::error_code error;
    fs::create_directories(directory, error);
    return WithSlash(directory.string());
}

std::string ProgramDirectory()
{
    std::error_code error;
    return ProgramDirectory({ Environment("VKGEN_HOME"),
        fs::read_symlink("/proc/self/exe", error).parent_path().string(), Environment("XDG_CONFIG_HOME"),
        Environment("HOME") });
}

} // namespace vk::app
