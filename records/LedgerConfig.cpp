/*
 * Finds the ledger url from the command line, the environment and the ini file, in that order of
 * precedence.
 */
#include "records/LedgerConfig.h"

#include "data/SettingsSection.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vk::records {

std::optional<std::string> ReadLedgerUrl(const std::string& iniText)
{
    std::optional<std::string> url;
    // Each url entry overrides the ones before it, so the last one wins; an empty value clears an
    // earlier one.
    for (const data::SettingEntry& entry : data::SectionEntries(iniText, "Ledger"))
        if (entry.key == "url")
            url = entry.value.empty() ? std::nullopt : std::optional<std::string>(entry.value);
    return url;
}

std::string ChooseLedgerUrl(const std::optional<std::string>& commandLine, const std::string& appDir)
{
    // A given --ledger wins even when it is empty, which picks the local ledger.
    if (commandLine)
        return *commandLine;
    if (const char* variable = std::getenv(kLedgerUrlVariable); variable && *variable)
        return variable;
    std::ifstream ini(appDir + "ConfigVkg.ini", std::ios::binary);
    std::stringstream text;
    text << ini.rdbuf();
    return ReadLedgerUrl(text.str()).value_or("");
}

} // namespace vk::records
