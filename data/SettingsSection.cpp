#include "data/SettingsSection.h"

#include <algorithm>
#include <sstream>

namespace vk::data {

namespace {

std::string Trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::vector<SettingEntry> SectionEntries(const std::string& iniText, std::string_view section)
{
    const std::string header = "[" + Lower(std::string(section)) + "]";
    std::vector<SettingEntry> entries;
    std::istringstream in(iniText);
    std::string line;
    bool inSection = false;
    bool firstLine = true;
    while (std::getline(in, line)) {
        if (firstLine && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        firstLine = false;
        line = Trimmed(line);
        if (line.starts_with("[")) {
            inSection = Lower(line) == header;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inSection && equals != std::string::npos)
            entries.push_back(
                { Lower(Trimmed(line.substr(0, equals))), Trimmed(line.substr(equals + 1)) });
    }
    return entries;
}

} // namespace vk::data
