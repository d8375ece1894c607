/*
 * Reads the sections of an ini text in three steps. SettingsLines splits the text into lines.
 * SectionLines keeps the lines between a header accepted by IsHeaderOf and the line where
 * EndsSection closes the section under its rule. SectionEntries turns those lines into key and
 * value pairs. Nothing is kept between calls, so each call parses the whole text again.
 */
#include "data/SettingsSection.h"

#include <algorithm>
#include <sstream>

namespace vk::data {

namespace {

std::string Trimmed(std::string_view text)
{
    // Only space, tab and CR count as blanks; an all-blank text gives an empty string.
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

// Whether the line ends the section that the rule reads.
bool EndsSection(const std::string& line, SectionRule rule)
{
    // ExactHeaderToEnd never ends its section. Named ends at any line whose first non-blank is
    // "[", even one without "]".
    switch (rule) {
    case SectionRule::Named:
        return HeaderName(line).has_value();
    case SectionRule::ExactHeader:
        return line.starts_with('[');
    case SectionRule::ExactHeaderToEnd:
        break;
    }
    return false;
}

} // namespace

std::vector<std::string> SettingsLines(const std::string& iniText)
{
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream in(
        iniText.starts_with(kByteOrderMark) ? iniText.substr(kByteOrderMark.size()) : iniText);
    std::vector<std::string> lines;
    std::string line;
    // getline splits at LF, so the CR of a CR LF end is removed here. A last line without LF is
    // kept, and an empty text gives no lines.
    while (std::getline(in, line)) {
        if (line.ends_with('\r'))
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::string> HeaderName(const std::string& line)
{
    const std::string text = Trimmed(line);
    if (!text.starts_with('['))
        return std::nullopt;
    if (!text.ends_with(']'))
        return std::string();
    return Trimmed(std::string_view(text).substr(1, text.size() - 2));
}

bool IsHeaderOf(const std::string& line, const SettingsSection& section)
{
    if (section.rule != SectionRule::Named)
        return line.size() == section.name.size() + 2 && line.front() == '['
            && line.back() == ']' && line.compare(1, section.name.size(), section.name) == 0;
    const std::optional<std::string> name = HeaderName(line);
    return name && Lower(*name) == Lower(std::string(section.name));
}

std::vector<std::string> SectionLines(const std::string& iniText, const SettingsSection& section)
{
    std::vector<std::string> lines;
    bool inSection = false;
    for (std::string& line : SettingsLines(iniText)) {
        // The header test comes before the end test, so a repeated header of the same section
        // reopens it and is never collected itself.
        if (IsHeaderOf(line, section))
            inSection = true;
        else if (inSection && EndsSection(line, section.rule))
            inSection = false;
        else if (inSection)
            lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<SettingEntry> SectionEntries(const std::string& iniText, const SettingsSection& section)
{
    std::vector<SettingEntry> entries;
    for (const std::string& line : SectionLines(iniText, section)) {
        const std::size_t equals = line.find('=');
        // A comment is skipped even when it holds "=". Keys are lowered and values keep their
        // case, so "Port = COM3" gives "port" and "COM3"; duplicate keys are all kept.
        if (equals == std::string::npos || Trimmed(line).starts_with(';'))
            continue;
        entries.push_back({ Lower(Trimmed(std::string_view(line).substr(0, equals))),
            Trimmed(std::string_view(line).substr(equals + 1)) });
    }
    return entries;
}

std::vector<SettingEntry> SectionEntries(const std::string& iniText, std::string_view section)
{
    return SectionEntries(iniText, SettingsSection { section, SectionRule::Named });
}

} // namespace vk::data
