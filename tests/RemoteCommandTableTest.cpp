// The remote commands the station takes are the ones docs/remote.md
// lists: a command added to the table or the document alone fails here.
#include "app/RemoteSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace vk {
namespace {

// A command as the document's command table writes it in its first
// column: the name, then the argument it takes ("#LOAD PATH").
std::string Usage(const app::RemoteSession::Command& command)
{
    return command.argument ? std::string(command.name) + " " + command.argument : command.name;
}

// The first code span of each row of docs/remote.md's command table.
std::multiset<std::string> DocumentedUsages(std::istream& document)
{
    std::multiset<std::string> usages;
    std::string line;
    while (std::getline(document, line)) {
        if (!line.starts_with("| `#"))
            continue;
        const std::size_t end = line.find('`', 3);
        usages.insert(line.substr(3, end - 3));
    }
    return usages;
}

TEST(RemoteCommandTable, TheDocumentListsEveryCommandAndNoOther)
{
    std::ifstream document(std::filesystem::path(VK_SOURCE_DIR) / "docs" / "remote.md");
    ASSERT_TRUE(document) << "docs/remote.md in " << VK_SOURCE_DIR;
    const std::multiset<std::string> documented = DocumentedUsages(document);
    std::set<std::string> names;
    std::set<std::string> taken;
    for (const app::RemoteSession::Command& command : app::RemoteSession::Commands()) {
        EXPECT_TRUE(names.insert(command.name).second)
            << command.name << " has more than one row in the command table";
        taken.insert(Usage(command));
    }

    for (const std::string& usage : taken) {
        EXPECT_EQ(documented.count(usage), 1u)
            << "docs/remote.md lists `" << usage << "` " << documented.count(usage)
            << " times in its command table";
    }
    for (const std::string& usage : documented)
        EXPECT_TRUE(taken.contains(usage))
            << "docs/remote.md lists `" << usage << "`, which the station does not take";
}

} // namespace
} // namespace vk
