// The station's own files: kept only in folders no other user can write,
// and never written through a link planted beside them.
#include "app/StationApp.h"
#include "core/CommandGate.h"
#include "core/EventLoop.h"
#include "data/OwnFiles.h"
#include "records/SerialLedger.h"
#include "records/Trace.h"
#include "support/DataFiles.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

TEST(OwnFiles, AFolderOthersCanWriteIsRefused)
{
    test::TempDir dir;
    const uid_t me = ::geteuid();
    struct Case
    {
        const char* name;
        mode_t mode;
        const char* refusal; // part of the reason; empty: the folder may hold the files
    };
    const Case cases[] = {
        { "the user's own folder", 0755, "" },
        { "group-writable", 0775, "its group" },
        { "writable by every user", 0757, "every user" },
        { "sticky and writable by every user, as /tmp", 01777, "every user" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(dir.File("folder"));
        ::chmod(dir.File("folder").c_str(), c.mode);
        const std::string problem = data::SharedFolderProblem(dir.File("folder"), me);
        if (*c.refusal == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
        fs::remove(dir.File("folder"));
    }
    EXPECT_EQ(data::SharedFolderProblem(dir.File("not-made-yet"), me), "") << "the station makes it";
    // Another user's folder: as root, one given away; otherwise our own
    // folder, checked for another user.
    fs::create_directory(dir.File("theirs"));
    ::chmod(dir.File("theirs").c_str(), 0755);
    if (me == 0) {
        ASSERT_EQ(::chown(dir.File("theirs").c_str(), 4321, 4321), 0);
    }
    const std::string problem = data::SharedFolderProblem(dir.File("theirs"), me == 0 ? 0 : me + 1);
    EXPECT_NE(problem.find("another user"), std::string::npos) << problem;
}

// A link another user planted where the station writes its own file: the
// write is refused with the reason and the file the link names is left as
// it was.
TEST(OwnFiles, APlantedLinkIsNotFollowed)
{
    test::TempDir dir;
    const std::string victim = dir.Write("victim.txt", "theirs\n");
    struct Case
    {
        const char* name;
        const char* file;
        std::function<std::string(const std::string& folder)> write; // the error, empty when written
    };
    const std::vector<Case> cases = {
        { "the trace", "trace-2026-12-13.jsonl",
            [](const std::string& folder) {
                return records::AppendLineDurably(folder, "trace-2026-12-13.jsonl", "{}").error;
            } },
        { "the result file", "ResDW.Txt",
            [](const std::string& folder) {
                return data::WriteOwnFile(folder + "/ResDW.Txt", "Download Success\r\n", 18).error;
            } },
        { "the ledger database", records::kSerialLedgerDatabase,
            [](const std::string& folder) {
                std::string error;
                return records::SerialLedger::Open(folder, error) ? std::string() : error;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.File("log"));
        fs::create_directory(dir.File("log"));
        fs::create_symlink(victim, dir.File("log/") + c.file);
        const std::string error = c.write(dir.File("log"));
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
        std::string text;
        ASSERT_TRUE(data::ReadWholeFile(victim, text).ok);
        EXPECT_EQ(text, "theirs\n");
        EXPECT_TRUE(fs::is_symlink(dir.File("log/") + c.file)) << "nothing replaced the link either";
    }
}

// A program directory other users can write stops production at start:
// the operator is told why, and no command writes a chip.
TEST(OwnFiles, ASharedProgramDirectoryStopsProduction)
{
    test::TempDir dir;
    fs::create_directory(dir.File("home"));
    ::chmod(dir.File("home").c_str(), 0777);
    std::ofstream(dir.File("home/ConfigVkg.ini")) << "[Connection]\r\n";
    test::StationFixture f;
    core::Station& st = *f.station;
    st.shared.appDir = dir.File("home/");
    st.policy.folder = dir.File("no-policy/");
    core::EventLoop loop;
    app::StationApp app(st, loop);
    app.SetLogFolder(dir.File("log"));
    app.StartUp({});
    EXPECT_NE(st.productionRefused.find("program directory"), std::string::npos) << st.productionRefused;
    EXPECT_TRUE(std::any_of(f.ui.messages.begin(), f.ui.messages.end(), [](const auto& box) {
        return box.text.find("does not produce") != std::string::npos;
    })) << "a box tells the operator";
    EXPECT_FALSE(core::MayWriteChips(st, "编程"));
}

} // namespace
} // namespace vk
