// The job settings after a project: a job keeps its serial-number series
// (and settings of newer stations) where today's project reader never
// looks, a seal covers them, and a trailer that lost its end is refused.
#include "data/JobSettings.h"
#include "app/JobFileCheck.h"
#include "app/ProjectCommands.h"
#include "data/FileResult.h"
#include "seal/JobSeal.h"
#include "support/SealedJobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

using Found = data::JobSettingsTrailer::Found;

// a is taken by value, so the caller's vector is left unchanged.
std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes of the text, without a terminating zero.
std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

// A trailer around a JSON line of the caller's choice, with the size the
// layout gives it.
std::vector<std::uint8_t> TrailerWith(const std::string& line)
{
    // The layout is magic, JSON line, newline, a 4-byte little-endian size, then "VKJOBEND". The
    // size counts all of these. For example, "[1,2]" gives 8+5+1 = 14 bytes, plus 12, which is 26.
    std::vector<std::uint8_t> out = Bytes("VKJOBS1\n" + line + "\n");
    const std::size_t size = out.size() + 12;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    return Joined(out, Bytes("VKJOBEND"));
}

class JobSettingsTest : public testing::Test
{
protected:
    std::vector<std::uint8_t> project = test::ProjectBytes(3);
    // The trailer starts right at the project's end. ReadJobSettings is told where that is and
    // does not work it out itself.
    std::size_t projectEnd = project.size();
    seal::SigningKey engineer = test::NewKey("Wang Lei");
    seal::TrustedKeys trusted { { test::PublicOf(engineer) }, {} };
};

TEST_F(JobSettingsTest, TheSeriesAndUnknownFieldsComeBackAsWritten)
{
    core::JobSettings settings;
    settings.series = "灯控板 A";
    // Fields this station does not know are kept as raw JSON text and written back unchanged.
    settings.otherFields = R"({"sn_source":"mes","sn_format":{"width":8}})";
    const std::vector<std::uint8_t> file = Joined(project, data::EncodeJobSettings(settings));

    // The reader reports where the trailer ends, and here that is the end of the file. A seal
    // would start at that point.
    const data::JobSettingsTrailer read = data::ReadJobSettings(file, projectEnd);
    ASSERT_EQ(read.found, Found::Read) << read.problem;
    EXPECT_EQ(read.end, file.size());
    EXPECT_EQ(read.settings.series, "灯控板 A");
    // Written again, a newer station's fields are still there.
    EXPECT_EQ(data::EncodeJobSettings(read.settings), data::EncodeJobSettings(settings));
    // Today's project reader stops before them.
    data::ProjectContents contents;
    // The project decoder stops at the project's end, so the trailer does not disturb it.
    EXPECT_EQ(data::DecodeProject(file, contents), data::kProjectOk);
    // Settings are read even when a job has no seal.
    const seal::OpenedJob opened = seal::OpenJobFile(file, trusted);
    EXPECT_EQ(opened.verdict, seal::SealVerdict::NotSealed);
    EXPECT_EQ(opened.settings.series, "灯控板 A");
    // A job without settings has no trailer.
    EXPECT_TRUE(data::EncodeJobSettings({}).empty());
    // No bytes after the project means no trailer. That is not treated as a broken trailer.
    EXPECT_EQ(data::ReadJobSettings(project, projectEnd).found, Found::None);
}

TEST_F(JobSettingsTest, ABrokenTrailerIsNamedAndTheJobNotOpened)
{
    const std::vector<std::uint8_t> whole = TrailerWith(R"({"series":"LOT-7"})");
    std::vector<std::uint8_t> badSize = whole;
    // Changing the size field's low byte makes the size disagree with the trailer's actual length.
    badSize[whole.size() - 12] ^= 1;
    std::vector<std::uint8_t> badEnd = whole;
    badEnd.back() = 'X';
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> trailer;
        const char* problem; // a part of the message
    };
    // Bytes missing before the end are reported as "cut short". A wrong size or end marker is
    // "malformed". A bad series is named by its own fault.
    const Case cases[] = {
        { "magic cut", Bytes("VKJO"), "cut short" },
        { "line cut", Bytes(std::string("VKJOBS1\n") + R"({"series":"LO)"), "cut short" },
        { "size cut", { whole.begin(), whole.end() - 10 }, "cut short" },
        { "end marker cut", { whole.begin(), whole.end() - 3 }, "cut short" },
        { "size differs", badSize, "malformed" },
        { "end marker differs", badEnd, "malformed" },
        { "no JSON object", TrailerWith("[1,2]"), "no JSON object" },
        { "series no text", TrailerWith(R"({"series":7})"), "series is no text" },
        { "series empty", TrailerWith(R"({"series":""})"), "cannot be empty" },
        { "series with control byte", TrailerWith(R"({"series":"a\u0000b"})"),
            "control character" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = Joined(project, c.trailer);
        const data::JobSettingsTrailer read = data::ReadJobSettings(file, projectEnd);
        EXPECT_EQ(read.found, Found::Broken);
        EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;

        // The process id in the name keeps test runs that happen at the same time from sharing a
        // file.
        const fs::path path
            = fs::temp_directory_path() / ("vk-settings-" + std::to_string(::getpid()) + ".pmw");
        ASSERT_EQ(data::WriteFileReplacing(path.string(), file), "");
        // A broken trailer stops the job from opening. The message is the reader's problem with a
        // fixed prefix.
        const app::CheckedJob job = app::CheckJobFile(core::StationPolicy {}, "/nonexistent/", path.string());
        fs::remove(path);
        EXPECT_EQ(job.result, app::kJobSettingsRefused);
        EXPECT_EQ(job.message, "Job settings refused: " + read.problem);
        std::vector<std::uint8_t> sealed;
        // Sealing a file whose trailer is broken is refused too, with a non-empty error.
        EXPECT_NE(seal::SealJob(file, engineer, { "line-7-pass", false, "t", false, {} }, sealed), "");
    }
}

TEST_F(JobSettingsTest, TheSealCoversTheSettings)
{
    core::JobSettings settings;
    settings.series = "LOT-7";
    const std::vector<std::uint8_t> job = Joined(project, data::EncodeJobSettings(settings));
    const std::vector<std::uint8_t> sealed = test::Sealed(job, engineer);
    ASSERT_FALSE(sealed.empty());
    seal::OpenedJob opened = seal::OpenJobFile(sealed, trusted);
    ASSERT_EQ(opened.verdict, seal::SealVerdict::Verified) << opened.message;
    EXPECT_EQ(opened.settings.series, "LOT-7");

    // "LOT-7" made "LOT-8": a series the engineer did not seal.
    std::vector<std::uint8_t> changed = sealed;
    // The offset assumes the encoder writes the series first with no spaces. The assert below
    // checks that the byte there really is '7'.
    const std::size_t digit = projectEnd + std::string("VKJOBS1\n{\"series\":\"LOT-").size();
    ASSERT_EQ(changed[digit], '7');
    changed[digit] = '8';
    // The signature covers the settings trailer, so a changed series is refused.
    opened = seal::OpenJobFile(changed, trusted);
    EXPECT_EQ(opened.verdict, seal::SealVerdict::Refused);
    EXPECT_NE(opened.message.find("signature does not match"), std::string::npos) << opened.message;

    // The seal cut off after the settings: cut short, not a plain job.
    const std::vector<std::uint8_t> cut(
        sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(job.size()) + 5);
    opened = seal::OpenJobFile(cut, trusted);
    EXPECT_EQ(opened.verdict, seal::SealVerdict::Refused);
    EXPECT_NE(opened.message.find("cut short"), std::string::npos) << opened.message;

    // Only the project and its settings can be sealed: anything more is refused.
    std::vector<std::uint8_t> out;
    // One byte after the settings is enough for a refusal with this exact text.
    EXPECT_EQ(seal::SealJob(Joined(job, Bytes("x")), engineer, { "line-7-pass", false, "t", false, {} }, out),
        "the file holds 1 bytes after the project's end and its job settings; only a project file "
        "as saved can be sealed");
    EXPECT_EQ(seal::SealJob(sealed, engineer, { "line-7-pass", false, "t", false, {} }, out),
        "the job is sealed already");
}

TEST_F(JobSettingsTest, SealingCanNameTheSeriesAndKeepsTheOtherSettings)
{
    core::JobSettings settings;
    settings.series = "LOT-7";
    settings.otherFields = R"({"sn_source":"mes"})";
    std::vector<std::uint8_t> renamed;
    ASSERT_EQ(
        seal::WithSeries(Joined(project, data::EncodeJobSettings(settings)), "LOT-9", renamed), "");
    const data::JobSettingsTrailer read = data::ReadJobSettings(renamed, projectEnd);
    EXPECT_EQ(read.settings.series, "LOT-9");
    EXPECT_EQ(read.settings.otherFields, R"({"sn_source":"mes"})");
    ASSERT_EQ(seal::WithSeries(project, "LOT-1", renamed), "");
    EXPECT_EQ(data::ReadJobSettings(renamed, projectEnd).settings.series, "LOT-1");
    // Series names with a blank at the start or end are refused, and the refusal quotes the name.
    EXPECT_EQ(seal::WithSeries(project, " LOT", renamed),
        "the series name \" LOT\" begins or ends with a blank");
    EXPECT_EQ(seal::WithSeries(test::Sealed(project, engineer), "LOT-1", renamed),
        "the job is sealed already");
}

// "Save to Project File" of a job opened with settings writes them back,
// the fields this station does not know included.
TEST_F(JobSettingsTest, SavingAnOpenedJobKeepsItsSettings)
{
    core::JobSettings settings;
    settings.series = "LOT-7";
    settings.otherFields = R"({"sn_source":"mes"})";
    const fs::path dir
        = fs::temp_directory_path() / ("vk-settings-save-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string opened = (dir / "lot.pmw").string();
    const std::string saved = (dir / "saved.pmw").string();
    ASSERT_EQ(
        data::WriteFileReplacing(opened, Joined(project, data::EncodeJobSettings(settings))), "");

    test::StationFixture f;
    core::Station& st = *f.station;
    // Opening the file reads the settings into the station's job.
    ASSERT_TRUE(app::OpenProject(st, opened));
    EXPECT_EQ(st.job.series, "LOT-7");
    ASSERT_TRUE(app::SaveProject(st, saved, st.chip.modelCode));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(data::ReadWholeFile(saved, bytes));
    // The saved file is read for settings from the original project's end.
    const data::JobSettingsTrailer read = data::ReadJobSettings(bytes, projectEnd);
    EXPECT_EQ(read.settings.series, "LOT-7");
    EXPECT_EQ(read.settings.otherFields, R"({"sn_source":"mes"})");
    // A job without settings opened next leaves none behind.
    ASSERT_EQ(data::WriteFileReplacing(opened, project), "");
    ASSERT_TRUE(app::OpenProject(st, opened));
    EXPECT_TRUE(st.job.Empty());
    fs::remove_all(dir);
}

} // namespace
} // namespace vk
