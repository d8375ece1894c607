/*
 * Set keeps only the file name part of a path. Name falls back to the loaded object file's file
 * name while no project has been set.
 */
#include "app/NamedProject.h"

#include <filesystem>

namespace vk::app {

namespace fs = std::filesystem;

void NamedProject::Set(const std::string& path)
{
    project_ = fs::path(path).filename().string();
}

std::string NamedProject::Name() const
{
    return project_.empty() ? fs::path(station_.images.LoadedFileName).filename().string()
                            : project_;
}

} // namespace vk::app
