#include "data/ConfigSections.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <span>
#include <string_view>

namespace vk::data {

namespace {

// One section the station reads and the keys it takes there, as the README
// writes them; a key ending in "#" stands for that name followed by one or
// two digits (DEV1 to DEV99: the port list names DEV0 and DEV11 and above
// itself as out of range).
struct KnownSection
{
    SettingsSection section;
    std::span<const std::string_view> keys;
    // Its reader names every line it does not take in the memo itself.
    bool readerNamesItsLines = false;
};

constexpr std::array<std::string_view, 2> kConnectionKeys = { "TOTDEV", "DEV#" };
constexpr std::array<std::string_view, 3> kProtocolKeys = { "K1", "K2", "M" };
constexpr std::array<std::string_view, 2> kRemoteKeys = { "Listen", "Token" };
constexpr std::array<std::string_view, 2> kYieldKeys = { "Threshold", "MinParts" };
constexpr std::array<std::string_view, 1> kLedgerKeys = { "URL" };

constexpr std::array kSections = {
    KnownSection { kConnectionSection, kConnectionKeys },
    KnownSection { kProtocolSection, kProtocolKeys, true },
    KnownSection { kRemoteSection, kRemoteKeys },
    KnownSection { kYieldSection, kYieldKeys },
    KnownSection { kLedgerSection, kLedgerKeys },
};

bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Lower(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool KeyMatches(std::string_view pattern, std::string_view key)
{
    if (!pattern.ends_with('#'))
        return SameLetters(pattern, key);
    const std::string_view stem = pattern.substr(0, pattern.size() - 1);
    if (key.size() <= stem.size() || key.size() > stem.size() + 2
        || !SameLetters(stem, key.substr(0, stem.size())))
        return false;
    const std::string_view digits = key.substr(stem.size());
    return std::all_of(digits.begin(), digits.end(),
        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The section the header line opens, or null.
const KnownSection* SectionOf(const std::string& line)
{
    for (const KnownSection& known : kSections)
        if (IsHeaderOf(line, known.section))
            return &known;
    return nullptr;
}

std::string ListOfSections()
{
    std::string list;
    for (std::size_t i = 0; i < kSections.size(); ++i)
        list += (i == 0 ? "[" : i + 1 == kSections.size() ? " and [" : ", [")
            + std::string(kSections[i].section.name) + "]";
    return list;
}

std::string ListOfKeys(const KnownSection& known)
{
    std::string list;
    for (std::size_t i = 0; i < known.keys.size(); ++i) {
        std::string key(known.keys[i]);
        if (key.ends_with('#'))
            key.back() = 'n';
        list += (i == 0 ? "" : i + 1 == known.keys.size() ? " and " : ", ") + key;
    }
    return list;
}

// What an unknown header says: a header of an exactly written section in
// another spelling is not read, any other names no section.
std::string UnknownHeader(const std::string& line)
{
    const std::string name = HeaderName(line).value_or("");
    for (const KnownSection& known : kSections)
        if (known.section.rule != SectionRule::Named && SameLetters(name, known.section.name))
            return "the header \"" + line + "\" is not read: write it [" + std::string(known.section.name)
                + "], exactly so and alone on its line";
    return "[" + name + "] is no section the station reads (it reads " + ListOfSections() + ")";
}

} // namespace

std::vector<std::string> UnknownSettings(const std::string& iniText)
{
    std::vector<std::string> texts;
    // A name written in another case is the same name.
    std::set<std::string> named;
    const auto name = [&](std::string text) {
        if (named.insert(Lower(text)).second)
            texts.push_back(std::move(text));
    };
    // Where the lines stand: before any header, under a known section or
    // under an unknown header.
    bool beforeAnyHeader = true;
    const KnownSection* section = nullptr;
    for (const std::string& line : SettingsLines(iniText)) {
        if (HeaderName(line)) {
            beforeAnyHeader = false;
            section = SectionOf(line);
            if (section == nullptr)
                name(UnknownHeader(line));
            continue;
        }
        const std::string text = Trimmed(line);
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || text.starts_with(';'))
            continue;
        const std::string key = Trimmed(text.substr(0, equals));
        if (beforeAnyHeader) {
            name(key + "= stands before any section header and is not read");
            continue;
        }
        if (section == nullptr || section->readerNamesItsLines
            || std::any_of(section->keys.begin(), section->keys.end(),
                [&](std::string_view known) { return KeyMatches(known, key); }))
            continue;
        name("[" + std::string(section->section.name) + "] " + key
            + "= is no setting the station reads (the section has " + ListOfKeys(*section) + ")");
    }
    return texts;
}

} // namespace vk::data
