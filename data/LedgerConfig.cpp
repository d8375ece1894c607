/*
 * Finds the ledger URL. A command-line value comes first, then a non-empty environment variable
 * named by kLedgerUrlVariable, then the url key of the [ledger] section in ConfigVkg.ini under
 * appDir. When none of these gives a value, the result is an empty string.
 */
#include "data/LedgerConfig.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vk::data {

namespace {

std::string Trimmed(std::string text)
{
    // Carriage returns are trimmed as well, since getline leaves them at the end of CR LF lines.
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    return std::string(first, text.end());
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::optional<std::string> ReadLedgerUrl(const std::string& iniText)
{
    std::istringstream in(iniText);
    std::string line;
    bool inSection = false;
    bool firstLine = true;
    std::optional<std::string> url;
    while (std::getline(in, line)) {
        // A UTF-8 byte order mark before the first line, as some editors save.
        if (firstLine && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        firstLine = false;
        line = Trimmed(line);
        if (line.starts_with("[")) {
            // Section and key names match regardless of case, and any other section header ends
            // the ledger section.
            inSection = Lower(line) == "[ledger]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inSection && equals != std::string::npos && Lower(Trimmed(line.substr(0, equals))) == "url") {
            const std::string value = Trimmed(line.substr(equals + 1));
            // A later url line overrides an earlier one, and an empty value clears it.
            url = value.empty() ? std::nullopt : std::optional<std::string>(value);
        }
    }
    return url;
}

std::string ChooseLedgerUrl(const std::optional<std::string>& commandLine, const std::string& appDir)
{
    if (commandLine)
        return *commandLine;
    // An empty variable counts as unset.
    if (const char* variable = std::getenv(kLedgerUrlVariable); variable && *variable)
        return variable;
    // appDir is joined without a separator, so it must already end with one. A missing file gives
    // no text and so an empty URL.
    std::ifstream ini(appDir + "ConfigVkg.ini", std::ios::binary);
    std::stringstream text;
    text << ini.rdbuf();
    return ReadLedgerUrl(text.str()).value_or("");
}

} // namespace vk::data
