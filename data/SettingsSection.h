#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::data {

// One "key=value" line of a section of a settings text (ConfigVkg.ini):
// the key in lower case, key and value without the blanks around them.
struct SettingEntry
{
    std::string key;
    std::string value;
};

// The entries of one section, in file order. The section's name is given
// without brackets and matched, like the keys, without regard to case; the
// section runs from its header line to the next line that starts with "[".
// A UTF-8 byte order mark before the first line, as some editors save, and
// lines without "=" are passed over.
std::vector<SettingEntry> SectionEntries(const std::string& iniText, std::string_view section);

} // namespace vk::data
