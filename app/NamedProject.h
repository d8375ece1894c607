#pragma once

#include "core/Station.h"

#include <string>

namespace vk::app {

// The project the records name: the file name of the
// project opened last; without one the loaded object file's name stands
// for it.
class NamedProject
{
public:
    explicit NamedProject(const core::Station& station)
        : station_(station)
    { }

    void Set(const std::string& path);
    std::string Name() const;

private:
    const core::Station& station_;
    std::string project_;
};

} // namespace vk::app
