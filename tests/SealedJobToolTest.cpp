// "vkgen-job project seal --password-file": the real program seals, and the
// hash it stores opens with the password the file shows, less one line end.
#include "seal/JobSeal.h"
#include "seal/UnlockPassword.h"
#include "support/DataFiles.h"
#include "support/JobRun.h"
#include "support/SealedJobs.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(SealedJobTool, APasswordFileLosesOneFinalLineEndAndNothingElse)
{
    // The temporary directory is the tool's working directory, and dir.File("") passes that
    // directory itself to RunJobTool.
    test::TempDir dir;
    const std::vector<std::uint8_t> project = test::ProjectBytes(1);
    std::ofstream(dir.File("job.pmw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(project.data()),
            static_cast<std::streamsize>(project.size()));
    // keygen writes the key pair "eng" into the directory, and the signing key is read back so the
    // test can build the public key that opening the sealed file must trust.
    ASSERT_EQ(test::RunJobTool(dir.File(""), "keygen -o eng").exitCode, 0);
    std::string error;
    const std::optional<seal::SigningKey> key = seal::ReadSigningKey(dir.File("eng"), error);
    ASSERT_TRUE(key) << error;
    // Only this key's public half is trusted, with nothing in the second list, so a seal made by
    // any other key would not verify.
    const seal::TrustedKeys trusted { { test::PublicOf(*key) }, {} };

    struct Case
    {
        const char* name;
        std::string file; // the password file's bytes
        std::string password; // what unlocks; empty: sealing is refused
        // The expected part of the error text; an empty refusal means the tool must succeed.
        std::string refusal;
    };
    const Case cases[] = {
        { "a line end", "line-7-engineer\n", "line-7-engineer", "" },
        { "a CR LF line end", "line-7-engineer\r\n", "line-7-engineer", "" },
        { "no line end", "line-7-engineer", "line-7-engineer", "" },
        { "two line ends", "line-7-engineer\n\n", "line-7-engineer\n", "" },
        { "spaces are the password's", " line 7 \n", " line 7 ", "" },
        { "a line end alone", "\n", "", "holds no password" },
        { "a short password", "line-07\n", "", "at least 8 characters (it has 7)" },
        { "an empty file", "", "", "holds no password" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("pw", c.file);
        // A sealed.pmw left by an earlier successful case would otherwise fail the no-output check
        // of a refused case.
        std::filesystem::remove(dir.File("sealed.pmw"));
        const test::ProgramRun run = test::RunJobTool(
            dir.File(""), "project seal job.pmw --key eng -o sealed.pmw --password-file pw");
        // A refusal must give exit code 1, name its reason on stderr and write no sealed file.
        if (!c.refusal.empty()) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(dir.File("sealed.pmw")));
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::uint8_t> sealed;
        ASSERT_TRUE(data::ReadWholeFile(dir.File("sealed.pmw"), sealed));
        // The seal must verify against the trusted key before its stored password hash is checked.
        const seal::OpenedJob opened = seal::OpenJobFile(sealed, trusted);
        ASSERT_EQ(opened.verdict, seal::SealVerdict::Verified) << opened.message;
        EXPECT_TRUE(seal::UnlockPasswordMatches(opened.seal->passwordHash, c.password));
        // The raw file bytes must not unlock, which shows the line end was removed; this is
        // skipped when the file holds no line end, since the bytes then are the password.
        if (c.file != c.password) {
            EXPECT_FALSE(seal::UnlockPasswordMatches(opened.seal->passwordHash, c.file));
        }
    }
    // A password file that does not exist also makes the tool exit with 1.
    EXPECT_EQ(test::RunJobTool(dir.File(""),
                  "project seal job.pmw --key eng -o sealed.pmw --password-file missing")
                  .exitCode,
        1);
}

// --series names the sealed job's series: the seal covers it and the
// station takes it; a name that names none seals nothing.
TEST(SealedJobTool, SealingNamesTheJobsSeries)
{
    test::TempDir dir;
    const std::vector<std::uint8_t> project = test::ProjectBytes(2);
    std::ofstream(dir.File("job.pmw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(project.data()),
            static_cast<std::streamsize>(project.size()));
    dir.Write("pw", "line-7-unlock\n");
    ASSERT_EQ(test::RunJobTool(dir.File(""), "keygen -o eng").exitCode, 0);
    std::string error;
    const std::optional<seal::SigningKey> key = seal::ReadSigningKey(dir.File("eng"), error);
    ASSERT_TRUE(key) << error;

    const test::ProgramRun run = test::RunJobTool(dir.File(""),
        "project seal job.pmw --key eng -o sealed.pmw --password-file pw --series LOT-9");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::uint8_t> sealed;
    ASSERT_TRUE(data::ReadWholeFile(dir.File("sealed.pmw"), sealed));
    const seal::OpenedJob opened = seal::OpenJobFile(sealed, { { test::PublicOf(*key) }, {} });
    ASSERT_EQ(opened.verdict, seal::SealVerdict::Verified) << opened.message;
    EXPECT_EQ(opened.settings.series, "LOT-9");

    const test::ProgramRun refused = test::RunJobTool(dir.File(""),
        "project seal job.pmw --key eng -o other.pmw --password-file pw --series \"LOT-9 \"");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("begins or ends with a blank"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.pmw")));
}

} // namespace
} // namespace vk
