#pragma once

#include <optional>
#include <string>

namespace vk::records {

// The environment variable that points a station at a ledger server.
constexpr const char* kLedgerUrlVariable = "VKGEN_LEDGER_URL";

// The "URL=" of the [Ledger] section of a ConfigVkg.ini text: a libpq
// connection string. Keys are matched without regard to case; the section
// runs from its header line to the next line that starts with "[". Null
// when there is no such line or it is empty.
std::optional<std::string> ReadLedgerUrl(const std::string& iniText);

// The ledger server a station uses: the command line's --ledger, else
// VKGEN_LEDGER_URL, else ConfigVkg.ini's [Ledger] URL= in the program
// directory appDir. Empty: the local ledger of the log folder.
std::string ChooseLedgerUrl(const std::optional<std::string>& commandLine, const std::string& appDir);

} // namespace vk::records
