#pragma once

#include "data/SettingsSection.h"

#include <string>
#include <vector>

namespace vk::data {

// The sections of ConfigVkg.ini the station reads. [Connection] and
// [Protocol] keep the exact headers their files have always had; the
// sections the station adds follow its own grammar (SectionRule::Named).
inline constexpr SettingsSection kConnectionSection { "Connection", SectionRule::ExactHeaderToEnd };
inline constexpr SettingsSection kProtocolSection { "Protocol", SectionRule::ExactHeader };
inline constexpr SettingsSection kRemoteSection { "Remote" };
inline constexpr SettingsSection kYieldSection { "Yield" };
inline constexpr SettingsSection kLedgerSection { "Ledger" };

// What a ConfigVkg.ini text holds that the station does not read, one text
// per name (however often it stands): a section header that names no section
// the station knows, a key that its section does not have, a key before any
// section. Keys under an unknown header are not named apart from it, nor
// those of [Protocol], whose reader says what is wrong with each line.
std::vector<std::string> UnknownSettings(const std::string& iniText);

} // namespace vk::data
