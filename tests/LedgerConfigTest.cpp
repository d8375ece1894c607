// Which ledger a station uses: --ledger, else VKGEN_LEDGER_URL, else the
// [Ledger] section of ConfigVkg.ini, else the log folder's.
#include "records/LedgerConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

// Each case gives ReadLedgerUrl the text of an ini file and expects the URL under [Ledger], with
// the key and the section read as the strings show them.
TEST(LedgerConfig, ReadsTheUrlOfTheLedgerSectionOnly)
{
    const struct
    {
        const char* name;
        const char* ini;
        // nullopt where no URL may be taken: no [Ledger] section, a URL under a later section, or
        // an empty value.
        std::optional<std::string> url;
    } cases[] = {
        { "none", "[Connection]\r\nDEV1=/dev/ttyUSB0\r\n", std::nullopt },
        { "crlf and blanks", "[Connection]\r\nTOTDEV=1\r\n[Ledger]\r\n  URL = postgresql://vk@db/line \r\n",
            "postgresql://vk@db/line" },
        { "key in any case, bom", "\xEF\xBB\xBF[Ledger]\nurl=host=db dbname=line\n", "host=db dbname=line" },
        { "url of another section", "[Ledger]\n[Protocol]\nURL=postgresql://x/y\n", std::nullopt },
        { "empty value", "[Ledger]\nURL=\n", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(records::ReadLedgerUrl(c.ini), c.url) << c.name;
}

TEST(LedgerConfig, CommandLineBeforeEnvironmentBeforeIni)
{
    // The process id in the folder name keeps runs of this test in different processes apart.
    const fs::path home = fs::temp_directory_path() / ("vk-ledgercfg-" + std::to_string(::getpid()));
    fs::create_directories(home);
    std::ofstream(home / "ConfigVkg.ini") << "[Ledger]\r\nURL=postgresql://ini/line\r\n";
    const std::string dir = home.string() + "/";
    ::unsetenv(records::kLedgerUrlVariable);
    // With the variable unset and no argument, the URL of the ini in the folder is chosen.
    EXPECT_EQ(records::ChooseLedgerUrl(std::nullopt, dir), "postgresql://ini/line");
    ::setenv(records::kLedgerUrlVariable, "postgresql://env/line", 1);
    // Once set, the environment variable is taken before the ini.
    EXPECT_EQ(records::ChooseLedgerUrl(std::nullopt, dir), "postgresql://env/line");
    // An argument is taken before both the variable and the ini.
    EXPECT_EQ(records::ChooseLedgerUrl("postgresql://cli/line", dir), "postgresql://cli/line");
    ::unsetenv(records::kLedgerUrlVariable);
    // Removing the folder takes the ini away, so nothing is left to choose from.
    fs::remove_all(home);
    EXPECT_EQ(records::ChooseLedgerUrl(std::nullopt, dir), "") << "no configuration: the local ledger";
}

} // namespace
} // namespace vk
