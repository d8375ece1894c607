// vkgen-job's command lines: every command has its help and names a wrong
// argument the same way, numbers and repeated options read as before, and
// the command lines that README documents still parse.
#include "support/JobRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

class JobArgumentsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name carries the process id and a run counter, so parallel processes and
        // successive tests never share files; TearDown removes it.
        dir = fs::temp_directory_path()
            / ("vk-jobargs-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        fs::create_directories(dir);
        // 4 + 3 flash bytes of a KF8 part; a.hex and b.hex each put another
        // byte at 0x30.
        std::ofstream(dir / "kf8.hex", std::ios::binary)
            << ":0400000012345678E8\r\n:03001000010203E7\r\n:00000001FF\r\n";
        // Binary mode keeps the line ends exactly as written: CRLF in kf8.hex, LF in these two.
        std::ofstream(dir / "a.hex", std::ios::binary) << ":010030007758\n:00000001FF\n";
        std::ofstream(dir / "b.hex", std::ios::binary) << ":010030008847\n:00000001FF\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs vkgen-job with the arguments (a shell word list) in the test's
    // folder; keeps stdout and stderr and returns the exit code.
    int Run(const std::string& arguments)
    {
        // Keeps stdout and stderr in out and err, so the assertions after each Run read that run's
        // output.
        const test::ProgramRun run = test::RunJobTool(dir, arguments);
        out = run.out;
        err = run.err;
        return run.exitCode;
    }

    // The commands that "vkgen-job --help" lists, one a line.
    std::vector<std::string> ListedCommands()
    {
        EXPECT_EQ(Run("--help"), 0) << err;
        std::vector<std::string> names;
        // 11 is the length of "\ncommands:\n", so reading starts on the first command line. Lines
        // are read up to the first empty one; each gives the command name as its first word and
        // needs at least one more word as its summary.
        std::istringstream lines(out.substr(out.find("\ncommands:\n") + 11));
        std::string line;
        while (std::getline(lines, line) && !line.empty()) {
            std::istringstream words(line);
            std::string name, summary;
            words >> name >> summary;
            EXPECT_FALSE(summary.empty()) << "no summary on the line of " << name;
            names.push_back(name);
        }
        return names;
    }

    static inline int runs = 0;
    fs::path dir;
    std::string out;
    std::string err;
};

TEST_F(JobArgumentsTest, EveryCommandHasItsHelpAndNamesAnUnknownOptionOnOneLine)
{
    // These eleven commands must be listed, but the loop below goes over every listed command,
    // including any not named here.
    const std::vector<std::string> listed = ListedCommands();
    for (const char* command : { "chips", "chip", "load", "convert", "project", "keygen",
             "download", "program", "verify", "read", "stats" })
        EXPECT_NE(std::find(listed.begin(), listed.end(), command), listed.end())
            << command << " is not listed";

    std::vector<std::string> commands = listed;
    // The project subcommands have their own help and option checking, so they are checked like
    // top-level commands.
    commands.insert(commands.end(), { "project create", "project seal", "project show" });
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Run(command + " --help"), 0) << err;
        // rfind from position 0 matches only at the start, so stdout must begin with the usage
        // line of exactly this command.
        EXPECT_EQ(out.rfind("Usage: vkgen-job " + command + " ", 0), 0u) << out;
        EXPECT_EQ(err, "");
        // Every line fits a 100-column terminal (a Chinese character takes two).
        std::istringstream help(out);
        for (std::string line; std::getline(help, line);) {
            std::size_t columns = 0;
            // Counts columns over UTF-8: a continuation byte (10xxxxxx) adds nothing, and a lead
            // byte of a three-byte sequence (1110xxxx), the form CJK characters take, adds two.
            // Every other byte adds one.
            for (const char c : line)
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                    columns += (static_cast<unsigned char>(c) & 0xF0) == 0xE0 ? 2 : 1;
            EXPECT_LE(columns, 100u) << line;
        }

        // An unknown option must exit 2, print nothing on stdout and write exactly one stderr line
        // naming both the command and the option.
        EXPECT_EQ(Run(command + " --no-such-option"), 2);
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find("vkgen-job: " + command + ": "), std::string::npos) << err;
        EXPECT_NE(err.find("--no-such-option"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
    }
}

TEST_F(JobArgumentsTest, WrongArgumentsExitTwoWithOneLineThatNamesThem)
{
    struct Case
    {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        { "", "vkgen-job: no command given" },
        { "frobnicate", "vkgen-job: unknown command \"frobnicate\"" },
        { "--frobnicate", "vkgen-job: unknown option \"--frobnicate\"" },
        { "chips --family Nope", "vkgen-job: chips: --family: unknown family \"Nope\"" },
        { "chip", "vkgen-job: chip: NAME is required" },
        { "chip KF8F4120SD KF8F4156QP", "not expected: KF8F4156QP" },
        { "load --chip KF8F4120SD", "vkgen-job: load: FILE is required" },
        { "load kf8.hex", "vkgen-job: load: --chip is required" },
        { "load --chip KF8F4120SD kf8.hex --chip", "--chip: 1 required NAME missing" },
        { "load --chip KF8F4120SD --blank 7F kf8.hex", "--blank: takes 00 or FF, not \"7F\"" },
        { "load --chip KF8F4120SD --on-line-error maybe kf8.hex",
            "--on-line-error: takes abort or continue" },
        { "load --chip KF8F4120SD --format hex kf8.hex", "were not expected: kf8.hex --format" },
        // A misspelt option is named even when something required is missing too.
        { "load --chip KF8F4120SD --moer",
            "vkgen-job: load: The following argument was not expected: --moer" },
        { "convert --chip KF8F4120SD kf8.hex", "vkgen-job: convert: OUT is required" },
        { "convert --chip KF8F4120SD --more a.hex kf8.hex out.hex", "not expected" },
        { "convert --chip KF8F4120SD --format elf kf8.hex out.hex",
            "--format: takes hex, srec or bin, not \"elf\"" },
        { "convert --chip KF8F4120SD kf8.hex out.image",
            "cannot tell the format of \"out.image\"" },
        { "project", "vkgen-job: project: A subcommand is required" },
        { "project rename job.pmw",
            "vkgen-job: project: unknown subcommand \"rename\" (create, seal or show)" },
        { "project show", "vkgen-job: project show: JOB.pmw is required" },
        { "project create --chip KF8F4156QP -o x.pmw",
            "vkgen-job: project create: FILE is required" },
        { "project create --chip KF8F4156QP --sn-start 0x1G -o x.pmw kf8.hex",
            "--sn-start: takes a number from 0 to 4294967295, not \"0x1G\"" },
        { "project create --chip KF8F4156QP --sn-step 0x10000 -o x.pmw kf8.hex",
            "--sn-step: takes a number from 0 to 65535" },
        { "project create --chip KF8F4156QP --count-limit 1000000000 -o x.pmw kf8.hex",
            "--count-limit: takes a number from 0 to 999999999" },
        { "project create --chip KF8F4156QP --reset-signal 4 -o x.pmw kf8.hex",
            "--reset-signal: takes a number from 0 to 3" },
        { "project create --chip KF8F4156QP --level 12 -o x.pmw kf8.hex",
            "--level: takes 3.3, 5.0 or 5, not \"12\"" },
        { "project create --chip KF8F4156QP --speed warp -o x.pmw kf8.hex",
            "--speed: takes slow or fast" },
        { "download", "vkgen-job: download: JOB.pmw is required" },
        { "download job.pmw --wait 0", "--wait: takes a number from 1 to 86400, not \"0\"" },
        { "download job.pmw --timeout 86401", "--timeout: takes a number from 1 to 86400" },
        { "download job.pmw other.pmw", "not expected: other.pmw" },
        { "program", "vkgen-job: program: JOB.pmw is required" },
        { "program job.pmw --slots 11", "--slots: takes slot numbers from 1 to 10" },
        { "read job.pmw -o x.bin --serial-numbers", "not expected: --serial-numbers" },
        { "read job.pmw", "vkgen-job: read: --output is required" },
        { "read job.pmw -o out.hex --format elf", "--format: takes hex, srec or bin" },
        { "stats 2024-05-01 2024-05-02", "not expected: 2024-05-02" },
    };
    // Every refused command line must exit 2 and give its message on a single stderr line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(c.arguments), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Every command that would have created these files was refused, so neither file may exist.
    EXPECT_FALSE(fs::exists(dir / "x.pmw"));
    EXPECT_FALSE(fs::exists(dir / "out.hex"));
}

TEST_F(JobArgumentsTest, NumbersAreDecimalOrHexAndRepeatedOptionsKeepTheirOrder)
{
    // A leading 0 stays decimal (010 is 10, not octal 8); an option given
    // twice keeps the last value.
    ASSERT_EQ(
        Run("project create --chip KF8F4156QP --sn-start 0x1000 --count-limit 5000 --reset 010 "
            "--chip-in 0x258 --chip-out 600 --chip-out 900 --sn-address 65520 --level 5 -o job.pmw "
            "kf8.hex"),
        0)
        << err;
    ASSERT_EQ(Run("project show job.pmw"), 0) << err;
    // 0x1000 shows as 0x00001000 and 010 as 10 ms. 0x258 is 600 decimal, giving chipIn=600 ms.
    // --chip-out given as 600 then 900 keeps 900, 65520 is 0xFFF0, and --level 5 reads as 5.0V.
    for (const char* line : { "snStart=0x00001000", "countLimit=5000", "reset=10 ms",
             "chipIn=600 ms", "chipOut=900 ms", "snAddress=0x0000FFF0", "level=5.0V" })
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;

    // --more files load in the order given, after the object file wherever it stands.
    for (const auto& [arguments, first, second] : {
             std::tuple { "--more a.hex --more b.hex kf8.hex", "a.hex", "b.hex" },
             std::tuple { "--more b.hex kf8.hex --more a.hex", "b.hex", "a.hex" },
         }) {
        SCOPED_TRACE(arguments);
        ASSERT_EQ(Run(std::string("load --chip KF8F4120SD ") + arguments), 0) << err;
        // The order of the "has been loaded!" lines shows the load order: the object file first,
        // then the --more files as given, even when one --more comes after kf8.hex.
        const std::size_t object = out.find("File \"kf8.hex\" has been loaded!");
        const std::size_t one = out.find(std::string("File \"") + first + "\" has been loaded!");
        const std::size_t two = out.find(std::string("File \"") + second + "\" has been loaded!");
        ASSERT_NE(two, std::string::npos) << out;
        EXPECT_LT(object, one) << out;
        EXPECT_LT(one, two) << out;
    }
}

// README's command lines, with the optional parts filled in and the
// placeholders replaced, parse: whatever they then do, they are not refused
// as wrong arguments.
TEST_F(JobArgumentsTest, ReadmeCommandLinesParse)
{
    std::ifstream readme(fs::path(VK_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(readme) << "README.md in " << VK_SOURCE_DIR;
    // Each placeholder maps to a file or value that exists in the test folder, so a documented
    // line refers to real inputs.
    const std::map<std::string, std::string> placeholders { { "F", "a.hex" }, { "FILE", "kf8.hex" },
        { "FILE.hex", "out.hex" }, { "S", "5" }, { "DIR", dir.string() },
        { "TRACE", "trace.jsonl" }, { "YYYY-MM-DD", "2024-05-01" }, { "JOB.pmw", "job.pmw" } };
    std::vector<std::string> lines;
    std::string line;
    std::string continued;
    // A README command line is a four-space-indented line holding "vkgen-job " at its start or
    // after a space. A trailing backslash joins the next line, and text from " #" on is a comment
    // to drop.
    while (std::getline(readme, line)) {
        if (!continued.empty()) {
            continued += " " + line;
        } else {
            // Code lines are indented; the command may follow another program ("... & vkgen-job
            // ...").
            const std::size_t at = line.find("vkgen-job ");
            if (!line.starts_with("    ") || at == std::string::npos
                || (at > 0 && line[at - 1] != ' '))
                continue;
            // 10 is the length of "vkgen-job ", so only the arguments are kept.
            continued = line.substr(at + 10);
        }
        if (continued.ends_with("\\")) {
            continued.pop_back();
            continue;
        }
        lines.push_back(continued.substr(0, continued.find(" #")));
        continued.clear();
    }

    std::set<std::string> commands;
    for (const std::string& documented : lines) {
        SCOPED_TRACE(documented);
        // "[A]..." is given twice, "[A | B]" as A, "[A]" as A, "a|b" as a.
        std::string text
            = std::regex_replace(documented, std::regex(R"(\[([^\]]*)\]\.\.\.)"), "$1 $1");
        text = std::regex_replace(text, std::regex(R"(\[([^\]|]*) \| [^\]]*\])"), "$1");
        text = std::regex_replace(text, std::regex(R"(\[([^\]]*)\])"), "$1");
        std::istringstream words(text);
        std::string word;
        std::string arguments;
        while (words >> word) {
            // A word "a|b" keeps only "a", and a known placeholder is swapped for its value, so
            // FILE becomes kf8.hex.
            word = word.substr(0, word.find('|'));
            const auto known = placeholders.find(word);
            arguments += " " + (known != placeholders.end() ? known->second : word);
        }
        // arguments begins with a space, so the command runs from position 1 to the next space.
        commands.insert(arguments.substr(1, arguments.find(' ', 1) - 1));
        // A line counts as refused if it exits 2 or points to the usage text; any other outcome
        // passes.
        EXPECT_NE(Run(arguments), 2) << arguments << "\n" << err;
        EXPECT_EQ(err.find("for the usage"), std::string::npos) << arguments << "\n" << err;
    }
    // Each of the eleven commands must appear in at least one README command line.
    for (const char* command : { "chips", "chip", "load", "convert", "project", "keygen",
             "download", "program", "verify", "read", "stats" })
        EXPECT_TRUE(commands.contains(command)) << "README shows no command line of " << command;
}

} // namespace
} // namespace vk
