/*
 * Checks how ProgramDirectory picks the folder the program keeps its files in from a
 * DirectorySources value. The case names read its fields as the VKGEN_HOME value, the program's
 * own folder, XDG_CONFIG_HOME and the home folder, in that order. The fixture builds a throwaway
 * tree under the temp folder. Each case gives the expected folder with a trailing slash, and the
 * loop also checks that the call left that folder in place.
 */
#include "app/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace vk::app {
namespace {

namespace fs = std::filesystem;

// A build folder, an installed prefix (bin/ beside the menu entry) and a
// home with its own config folder.
class ProgramDirectoryChoice : public testing::Test
{
protected:
    ProgramDirectoryChoice()
    {
        // The tree is named by process id, and remove_all first clears anything an earlier run
        // with the same id left behind.
        root = fs::temp_directory_path() / ("vk-progdir-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "build" / "forms");
        fs::create_directories(root / "usr" / "bin");
        fs::create_directories(root / "usr" / "share" / "applications");
        // The cases expect usr/bin, which has this menu entry beside it, to count as installed.
        // They expect build/forms, which has none, to keep its own files.
        std::ofstream(root / "usr" / "share" / "applications" / "velkorgenkfx.desktop") << "[Desktop Entry]\n";
        fs::create_directories(root / "home");
        fs::create_directories(root / "site");
    }
    ~ProgramDirectoryChoice() override { fs::remove_all(root); }

    std::string Path(const std::string& relative) const { return (root / relative).string(); }

    fs::path root;
};

TEST_F(ProgramDirectoryChoice, HomeVariableThenOwnFolderThenUserConfig)
{
    struct Case
    {
        const char* name;
        DirectorySources sources;
        std::string expected;
    };
    const Case cases[] = {
        { "VKGEN_HOME wins", { Path("site"), Path("usr/bin"), Path("xdg"), Path("home") }, Path("site") + "/" },
        { "a build folder keeps its files", { "", Path("build/forms"), Path("xdg"), Path("home") },
            Path("build/forms") + "/" },
        { "an installed program uses XDG_CONFIG_HOME", { "", Path("usr/bin"), Path("xdg"), Path("home") },
            Path("xdg/velkorgenkfx") + "/" },
        { "without XDG_CONFIG_HOME, ~/.config", { "", Path("usr/bin"), "", Path("home") },
            Path("home/.config/velkorgenkfx") + "/" },
        { "a relative XDG_CONFIG_HOME is ignored", { "", Path("usr/bin"), "xdg", Path("home") },
            Path("home/.config/velkorgenkfx") + "/" },
        { "a folder that cannot be written to", { "", Path("gone/bin"), Path("xdg"), Path("home") },
            Path("xdg/velkorgenkfx") + "/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgramDirectory(c.sources), c.expected);
        // Neither xdg nor home/.config exists beforehand, so this passes only if the call creates
        // the folder, parents included.
        EXPECT_TRUE(fs::is_directory(c.expected)) << "created on first start";
    }
}

} // namespace
} // namespace vk::app
