// The trusted keys as the station reads them: what is no key file is
// skipped with a line saying so (never a hang, never every open refused),
// and who sealed a job is the name the station's own .pub file gives.
#include "app/JobFileCheck.h"
#include "app/ProjectCommands.h"
#include "app/SealedJobMode.h"
#include "data/FileResult.h"
#include "seal/SealKeys.h"
#include "support/DataFiles.h"
#include "support/SealedJobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TrustedKeyFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(seal::WriteKeyPair(dir.File("engineer"), engineer), "");
        fs::create_directory(dir.File("trusted-keys"));
        fs::copy_file(dir.File("engineer.pub"), dir.File("trusted-keys/engineer.pub"));
        WriteBytes(dir.File("sealed.pmw"), test::Sealed(test::ProjectBytes(2), engineer));
    }

    test::TempDir dir;
    seal::SigningKey engineer = test::NewKey("Wang Lei");
};

TEST_F(TrustedKeyFiles, WhatIsNoKeyFileIsSkippedWithAProblemLine)
{
    const std::string bad = dir.File("trusted-keys/x.pub");
    const std::string text = std::string(seal::kPublicKeyFormat) + "\r\nname=x\r\nkey=";
    struct Case
    {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        { "a FIFO nobody writes", [&] { ASSERT_EQ(::mkfifo(bad.c_str(), 0644), 0); } },
        { "a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", bad); } },
        { "a link out of the folder", [&] { fs::create_symlink(dir.File("engineer.pub"), bad); } },
        { "a 5 KiB file", [&] { dir.Write("trusted-keys/x.pub", text + std::string(5 * 1024, '0')); } },
        { "a folder named x.pub", [&] { fs::create_directory(bad); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bad);
        c.make();
        const seal::TrustedKeys trusted = seal::LoadTrustedKeys(dir.File("trusted-keys"));
        ASSERT_EQ(trusted.keys.size(), 1u) << "the good key is still trusted";
        EXPECT_EQ(trusted.keys[0].name, "Wang Lei");
        ASSERT_EQ(trusted.problems.size(), 1u);
        EXPECT_NE(trusted.problems[0].find(bad), std::string::npos) << trusted.problems[0];
    }
}

// The skipped file is named in the memo of the open, which still succeeds
// with the good key.
TEST_F(TrustedKeyFiles, TheSkippedFileReachesTheMemoAndTheJobStillOpens)
{
    ASSERT_EQ(::mkfifo(dir.File("trusted-keys/x.pub").c_str(), 0644), 0);
    test::StationFixture f;
    core::Station& st = *f.station;
    st.shared.appDir = dir.File("");
    ASSERT_TRUE(app::OpenProject(st, dir.File("sealed.pmw")));
    EXPECT_TRUE(std::any_of(f.ui.memo.begin(), f.ui.memo.end(), [&](const std::string& line) {
        return line.find("Trusted key skipped") != std::string::npos
            && line.find("x.pub") != std::string::npos;
    }));
}

// The signer writes any name into the seal; the station shows the name its
// own trusted .pub file gives the key, with the key's id.
TEST_F(TrustedKeyFiles, WhoSealedIsTheTrustedFilesName)
{
    std::string text;
    ASSERT_TRUE(data::ReadWholeFile(dir.File("engineer.pub"), text).ok);
    const std::string claimed = "name=Wang Lei";
    ASSERT_NE(text.find(claimed), std::string::npos);
    dir.Write("trusted-keys/engineer.pub",
        text.replace(text.find(claimed), claimed.size(), "name=Li Na (line 3 engineer)"));
    test::StationFixture f;
    core::Station& st = *f.station;
    st.shared.appDir = dir.File("");
    ASSERT_TRUE(app::OpenProject(st, dir.File("sealed.pmw")));
    ASSERT_TRUE(st.production.job);
    EXPECT_EQ(st.production.job->keyName, "Li Na (line 3 engineer)");
    const app::SealedJobBand band = app::SealedJobBandOf(st);
    const auto sealedBy = std::find_if(band.lines.begin(), band.lines.end(),
        [](const std::string& line) { return line.starts_with("Sealed by: "); });
    ASSERT_NE(sealedBy, band.lines.end());
    EXPECT_TRUE(sealedBy->starts_with("Sealed by: Li Na (line 3 engineer) (key " + seal::KeyId(engineer.publicKey)))
        << *sealedBy;
    EXPECT_NE(sealedBy->find("the seal claims \"Wang Lei\""), std::string::npos) << *sealedBy;
}

} // namespace
} // namespace vk
