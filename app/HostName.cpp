/*
 * Reads gethostname into a zeroed buffer; an error gives an empty string.
 */
#include "app/HostName.h"

#include <unistd.h>

namespace vk::app {

std::string HostName()
{
    char name[256] = {};
    // Passing size - 1 leaves the final zero byte untouched, so a truncated name still ends.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace vk::app
