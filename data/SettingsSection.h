#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::data {

// How the header of a section of ConfigVkg.ini is found and where the
// section ends. Every section of the file is read through this one reader.
enum class SectionRule {
    // The station's own sections ([Remote], [Yield], [Ledger]): the header is
    // the name in brackets, with case and the blanks around the name ignored
    // ("[remote]", " [ Remote ] "); the section runs to the next line that
    // starts with "[" (blanks before it ignored).
    Named,
    // [Protocol]: the header line is compared exactly, case and blanks
    // included; the section runs to the next line whose first character is "[".
    ExactHeader,
    // [Connection], read as programmers' settings files have always been: the
    // header line is compared exactly and every line after it belongs to the
    // section, the lines of later sections included.
    ExactHeaderToEnd,
};

struct SettingsSection
{
    std::string_view name; // without brackets, as the station writes it
    SectionRule rule = SectionRule::Named;
};

// One "key=value" line of a section: the key in lower case, key and value
// without the blanks around them.
struct SettingEntry
{
    std::string key;
    std::string value;
};

// The lines of a settings text, without their line ends (LF or CR LF). A UTF-8
// byte order mark before the first line, as some editors save, is no part
// of it.
std::vector<std::string> SettingsLines(const std::string& iniText);

// The name of the section a line heads under the station's own grammar:
// what stands between "[" and "]" without the blanks around it, case kept.
// None for a line that is no header (its first non-blank is not "["); an
// empty name for a line that starts with "[" but does not end with "]".
std::optional<std::string> HeaderName(const std::string& line);

// Whether the line is a header of the section, under the section's rule.
bool IsHeaderOf(const std::string& line, const SettingsSection& section);

// The lines of the section after its header, in file order and as written
// (line ends removed). A section whose header stands more than once gives
// the lines of each. The header may stand on the first line.
std::vector<std::string> SectionLines(const std::string& iniText, const SettingsSection& section);

// The entries of the section's lines, in file order; lines without "=" and
// comments (";" as first non-blank) are passed over.
std::vector<SettingEntry> SectionEntries(const std::string& iniText, const SettingsSection& section);

// The entries of one of the station's own sections, by name.
std::vector<SettingEntry> SectionEntries(const std::string& iniText, std::string_view section);

} // namespace vk::data
