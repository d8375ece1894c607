// The station policy: which jobs open under station.ini of the policy
// folder, which keys are trusted, and when the policy cannot be trusted at
// all. The tests pass the owner they expect (their own uid), as the
// station passes root, so they hold for any user.
#include "app/JobFileCheck.h"
#include "app/ProjectCommands.h"
#include "core/CommandGate.h"
#include "seal/StationPolicy.h"
#include "support/DataFiles.h"
#include "support/SealedJobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A policy folder, a program directory and two jobs: plain.pmw and
// sealed.pmw, sealed with a key that the policy's trusted-keys/ holds.
class StationPolicyFolders : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(seal::WriteKeyPair(dir.File("engineer"), engineer), "");
        ASSERT_EQ(seal::WriteKeyPair(dir.File("operator"), operatorKey), "");
        LayOutFolders();
        WriteBytes(dir.File("plain.pmw"), test::ProjectBytes(1));
        WriteBytes(dir.File("sealed.pmw"), test::Sealed(test::ProjectBytes(2), engineer));
        WriteBytes(dir.File("own-seal.pmw"), test::Sealed(test::ProjectBytes(3), operatorKey));
    }

    // policy/ with the engineer's key in its trusted-keys/, and the
    // program directory home/ with the operator's own key in its
    // trusted-keys/; no station.ini yet.
    void LayOutFolders()
    {
        fs::remove_all(dir.File("policy"));
        fs::remove_all(dir.File("home"));
        for (const char* folder : { "policy", "policy/trusted-keys", "home", "home/trusted-keys" }) {
            fs::create_directory(dir.File(folder));
            ::chmod(dir.File(folder).c_str(), 0755);
        }
        fs::copy_file(dir.File("engineer.pub"), dir.File("policy/trusted-keys/engineer.pub"));
        fs::copy_file(dir.File("operator.pub"), dir.File("home/trusted-keys/operator.pub"));
    }

    void WritePolicy(const std::string& text, mode_t mode = 0644)
    {
        dir.Write("policy/station.ini", text);
        ::chmod(dir.File("policy/station.ini").c_str(), mode);
    }

    int Open(const core::StationPolicy& policy, const std::string& job)
    {
        return app::CheckJobFile(policy, dir.File("home/"), dir.File(job)).result;
    }

    test::TempDir dir;
    seal::SigningKey engineer = test::NewKey("Wang Lei");
    seal::SigningKey operatorKey = test::NewKey("operator");
    const unsigned me = static_cast<unsigned>(::geteuid());
};

// Each row lays out the policy folder and says what opens: a policy that
// cannot be trusted refuses every job (and production) with its reason.
TEST_F(StationPolicyFolders, WhatOpensUnderEachPolicy)
{
    constexpr int kOk = 0;
    constexpr int kPolicy = app::kProjectPolicyRefused;
    constexpr int kSeal = app::kProjectSealRefused;
    struct Case
    {
        const char* name;
        std::function<void()> layOut;
        bool anotherOwner; // the policy must belong to another uid than the files'
        const char* refusal; // part of the policy's refusal; empty: trusted
        int plain;
        int sealed;
        int ownSeal; // sealed with a key the operator dropped into the program directory
    };
    const std::string only = "[Production]\nSealedJobsOnly=yes\n";
    const std::vector<Case> cases = {
        { "no policy file: as without a policy", [] {}, false, "", kOk, kSeal, kOk },
        { "SealedJobsOnly=no", [&] { WritePolicy("[Production]\nSealedJobsOnly=no\n"); }, false, "",
            kOk, kSeal, kOk },
        { "SealedJobsOnly=yes", [&] { WritePolicy(only); }, false, "", kPolicy, kOk, kSeal },
        { "file of another owner", [&] { WritePolicy(only); }, true, "belongs to uid", kPolicy,
            kPolicy, kPolicy },
        { "group-writable file", [&] { WritePolicy(only, 0664); }, false, "its group", kPolicy,
            kPolicy, kPolicy },
        { "other-writable folder",
            [&] {
                WritePolicy(only);
                ::chmod(dir.File("policy").c_str(), 01777);
            },
            false, "every user", kPolicy, kPolicy, kPolicy },
        { "writable key folder",
            [&] {
                WritePolicy(only);
                ::chmod(dir.File("policy/trusted-keys").c_str(), 0775);
            },
            false, "trusted keys", kPolicy, kPolicy, kPolicy },
        { "no key folder",
            [&] {
                WritePolicy(only);
                fs::remove_all(dir.File("policy/trusted-keys"));
            },
            false, "trusted keys", kPolicy, kPolicy, kPolicy },
        { "misspelt setting", [&] { WritePolicy("[Production]\nSealedJobOnly=yes\n"); }, false,
            "names no setting", kPolicy, kPolicy, kPolicy },
        { "value neither yes nor no", [&] { WritePolicy("[Production]\nSealedJobsOnly=maybe\n"); },
            false, "neither yes nor no", kPolicy, kPolicy, kPolicy },
        { "station.ini a link",
            [&] {
                dir.Write("elsewhere.ini", only);
                fs::create_symlink(dir.File("elsewhere.ini"), dir.File("policy/station.ini"));
            },
            false, "symbolic link", kPolicy, kPolicy, kPolicy },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayOutFolders();
        fs::remove(dir.File("elsewhere.ini"));
        c.layOut();
        const core::StationPolicy policy = seal::ReadStationPolicy(dir.File("policy"), c.anotherOwner ? me + 1 : me);
        if (*c.refusal == '\0')
            EXPECT_EQ(policy.refusal, "");
        else
            EXPECT_NE(policy.refusal.find(c.refusal), std::string::npos) << policy.refusal;
        EXPECT_EQ(Open(policy, "plain.pmw"), c.plain);
        EXPECT_EQ(Open(policy, "sealed.pmw"), c.sealed);
        EXPECT_EQ(Open(policy, "own-seal.pmw"), c.ownSeal);
    }
}

TEST_F(StationPolicyFolders, RefusalsSayWhereThePolicyIsAndWhy)
{
    WritePolicy("[Production]\nSealedJobsOnly=yes\n");
    const core::StationPolicy policy = seal::ReadStationPolicy(dir.File("policy"), me);
    ASSERT_TRUE(policy.sealedJobsOnly);
    const app::CheckedJob plain = app::CheckJobFile(policy, dir.File("home/"), dir.File("plain.pmw"));
    EXPECT_NE(plain.message.find("only sealed jobs"), std::string::npos) << plain.message;
    EXPECT_NE(plain.message.find(dir.File("policy/station.ini")), std::string::npos) << plain.message;
    // A key only in the program directory is not trusted: the message
    // points at the policy's folder, not the program directory's.
    const app::CheckedJob own = app::CheckJobFile(policy, dir.File("home/"), dir.File("own-seal.pmw"));
    EXPECT_NE(own.message.find(dir.File("policy/trusted-keys/")), std::string::npos) << own.message;
}

TEST_F(StationPolicyFolders, AKeyFileOthersCanWriteIsNotTrustedUnderThePolicy)
{
    WritePolicy("[Production]\nSealedJobsOnly=yes\n");
    ::chmod(dir.File("policy/trusted-keys/engineer.pub").c_str(), 0666);
    const core::StationPolicy policy = seal::ReadStationPolicy(dir.File("policy"), me);
    const app::CheckedJob job = app::CheckJobFile(policy, dir.File("home/"), dir.File("sealed.pmw"));
    EXPECT_EQ(job.result, app::kProjectSealRefused);
    ASSERT_EQ(job.keyProblems.size(), 1u);
    EXPECT_NE(job.keyProblems[0].find("other users"), std::string::npos) << job.keyProblems[0];
}

// Under SealedJobsOnly nothing but the sealed job reaches a chip: without
// one open the writing commands are refused, and no object file, EEP file
// or read-back fills the images, also after Unlock.
TEST_F(StationPolicyFolders, WithoutASealedJobNothingIsWrittenOrLoaded)
{
    WritePolicy("[Production]\nSealedJobsOnly=yes\n");
    test::StationFixture f;
    core::Station& st = *f.station;
    st.policy = seal::ReadStationPolicy(dir.File("policy"), me);
    st.shared.appDir = dir.File("home/");
    EXPECT_FALSE(core::MayWriteChips(st, "编程"));
    EXPECT_NE(f.ui.memo.back().find("SealedJobsOnly"), std::string::npos) << f.ui.memo.back();
    EXPECT_FALSE(app::OpenProject(st, dir.File("plain.pmw")));

    ASSERT_TRUE(app::OpenProject(st, dir.File("sealed.pmw")));
    EXPECT_TRUE(core::MayWriteChips(st, "编程"));
    st.production.unlocked = true;
    EXPECT_FALSE(core::MayLoadUnsealedData(st, "Load Object File"));

    // A station that must not produce writes nothing, sealed job or not.
    st.productionRefused = "the log folder is shared";
    EXPECT_FALSE(core::MayWriteChips(st, "自动"));
    EXPECT_NE(f.ui.memo.back().find("the log folder is shared"), std::string::npos);
}

} // namespace
} // namespace vk
