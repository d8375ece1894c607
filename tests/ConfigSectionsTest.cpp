// The sections of ConfigVkg.ini: one reader with the exact headers of
// [Connection] and [Protocol] and one grammar for the station's own
// sections, and what the station names as not read.
#include "data/ConfigSections.h"
#include "link/PortList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::data {
namespace {

using Lines = std::vector<std::string>;

// One text, read as each rule reads it: where a section starts and ends.
TEST(SettingsSections, EachRuleFindsItsHeaderAndEnd)
{
    // The three bytes before [Connection] do not stop its exact header from matching, and the CR
    // of each line end is dropped, as the expected lines show. " [ protocol ] " is a header only
    // for the Named rule. " [Other]" starts with a blank, so the ExactHeader rule keeps it as a
    // line and stops only at "[Yield]".
    const std::string text = "\xEF\xBB\xBF[Connection]\r\n"
                             "DEV1=a\r\n"
                             " [ protocol ] \r\n"
                             "K1=1\r\n"
                             "[Protocol]\r\n"
                             "K2=2\r\n"
                             " [Other]\r\n"
                             "M=3\r\n"
                             "[Yield]\r\n"
                             "Threshold=90\r\n";
    // Each case pairs a section and its rule with the lines that SectionLines must return, header
    // lines excluded.
    const struct
    {
        const char* name;
        SettingsSection section;
        Lines lines;
    } cases[] = {
        { "exact header, to the end of the file", { "Connection", SectionRule::ExactHeaderToEnd },
            { "DEV1=a", " [ protocol ] ", "K1=1", "[Protocol]", "K2=2", " [Other]", "M=3", "[Yield]",
                "Threshold=90" } },
        { "exact header, to a line that starts with [", { "Protocol", SectionRule::ExactHeader },
            { "K2=2", " [Other]", "M=3" } },
        { "named: case and blanks ignored, ends at any header", { "PROTOCOL", SectionRule::Named },
            { "K1=1", "K2=2" } },
        { "named, the last section", { "yield", SectionRule::Named }, { "Threshold=90" } },
        { "exact header in another case", { "connection", SectionRule::ExactHeaderToEnd }, {} },
        { "no such section", { "Ledger", SectionRule::Named }, {} },
    };
    // Named "PROTOCOL" joins the lines of both protocol headers, K1=1 then K2=2, and stops at "
    // [Other]". An exact header in another case, or a name that never appears, yields no lines.
    for (const auto& c : cases)
        EXPECT_EQ(SectionLines(text, c.section), c.lines) << c.name;
}

// [Remote] follows the station's grammar like [Yield] and [Ledger]: a header
// written in another case or with blanks around it still switches remote
// control on.
TEST(SettingsSections, TheRemoteSectionIsReadInAnyCaseAndWithBlanks)
{
    // listen and token are compared as strings, so a missing key must come back empty rather than
    // absent.
    const struct
    {
        const char* name;
        const char* text;
        const char* listen;
        const char* token;
    } cases[] = {
        { "as written in the README", "[Remote]\r\nListen=127.0.0.1:5025\r\nToken=abc\r\n",
            "127.0.0.1:5025", "abc" },
        { "lower case header", "[remote]\r\nListen=5025\r\n", "5025", "" },
        { "blank after the header", "[Remote] \r\nListen=5025\r\n", "5025", "" },
        { "blanks inside the brackets, keys in any case", " [ REMOTE ]\nLISTEN = 5025 \ntoken=t\n",
            "5025", "t" },
        { "after [Connection], whose lines run to the end",
            "[Connection]\r\nDEV1=a\r\n[Remote]\r\nListen=5025\r\n", "5025", "" },
        { "a comment is no setting", "[Remote]\n; Listen=5025\n", "", "" },
        { "keys of the next section are not taken", "[Remote]\n[Ledger]\nListen=5025\n", "", "" },
    };
    for (const auto& c : cases) {
        // ReadRemoteSettings takes the whole file text. Values are trimmed, so "LISTEN = 5025 "
        // gives "5025". A [Remote] after [Connection] is still found, even though [Connection]
        // runs to the end under its own rule.
        const link::RemoteSettings settings = link::ReadRemoteSettings(c.text);
        EXPECT_EQ(settings.listen, c.listen) << c.name;
        EXPECT_EQ(settings.token, c.token) << c.name;
    }
}

// The readers for [Connection] and [Protocol] accept only the bare header. A blank after it or
// before it means no ports and default protocol keys, not a partial read.
TEST(SettingsSections, TheExactHeadersStayExact)
{
    // "[Connection] " has a trailing blank, so DEV1=a is never seen as a port.
    EXPECT_TRUE(link::ReadPortSettings("[Connection] \r\nDEV1=a\r\n").ports.empty());
    EXPECT_EQ(link::ReadProtocolSettings(" [Protocol]\nK1=0x11\n").keys, core::ProtocolKeys {});
}

// An unknown section is named once even when it is spelled twice, and its keys get no line of
// their own. An unknown key is named once per section, in the spelling it first has: Lisen, not
// lisen. Lines starting with ';' are ignored, and "Url=host=db" counts as key Url.
TEST(UnknownSettings, NamesEachSectionAndKeyTheStationDoesNotReadOnce)
{
    // This tail ends each unknown-section line, so adding a section the station reads means
    // changing this text too.
    const std::string sections = "(it reads [Connection], [Protocol], [Remote], [Yield] and [Ledger])";
    const struct
    {
        const char* name;
        std::string text;
        Lines named;
    } cases[] = {
        { "every section and key the station reads",
            "; ports\r\n[Connection]\r\nTOTDEV=2\r\nDEV1=a\r\ndev10=b\r\nDEV11=c\r\n"
            "[Protocol]\r\nK1=1\r\nK2=2\r\nM=3\r\n[remote]\r\nlisten=1\r\nTOKEN=x\r\n"
            "[Yield ]\r\nThreshold=90\r\nMinParts=5\r\n[Ledger]\r\nUrl=host=db\r\n; a=b\r\n",
            {} },
        { "an unknown section in two spellings, with its keys",
            "[Connection]\n[Shift]\nStart=6\n[ shift ]\nEnd=14\n",
            { "[Shift] is no section the station reads " + sections } },
        { "an unknown key, twice",
            "[Remote]\nLisen=5025\nlisen=5026\nToken=x\n[Yield]\nTreshold=90\n",
            { "[Remote] Lisen= is no setting the station reads (the section has Listen and Token)",
                "[Yield] Treshold= is no setting the station reads (the section has Threshold and "
                "MinParts)" } },
        { "connection keys that are no port or count",
            "[Connection]\nDEV123=x\nDEVX=y\nK1=0x11\n",
            { "[Connection] DEV123= is no setting the station reads (the section has TOTDEV and DEVn)",
                "[Connection] DEVX= is no setting the station reads (the section has TOTDEV and DEVn)",
                "[Connection] K1= is no setting the station reads (the section has TOTDEV and DEVn)" } },
        { "the protocol section names its own lines", "[Protocol]\nK3=1\n", {} },
        { "exact headers written otherwise", "[connection]\nDEV1=a\n[Protocol] \nK1=1\n",
            { "the header \"[connection]\" is not read: write it [Connection], exactly so and alone "
              "on its line",
                "the header \"[Protocol] \" is not read: write it [Protocol], exactly so and alone on "
                "its line" } },
        { "a key before any header", "DEV1=a\n[Connection]\nDEV2=b\n",
            { "DEV1= stands before any section header and is not read" } },
    };
    // DEV1, dev10 and DEV11 pass as DEVn while DEV123 is named. K3 under [Protocol] is not named
    // by UnknownSettings. An exact header written otherwise is quoted with its blanks, as in
    // "[Protocol] ".
    for (const auto& c : cases)
        EXPECT_EQ(UnknownSettings(c.text), c.named) << c.name;
}

} // namespace
} // namespace vk::data
