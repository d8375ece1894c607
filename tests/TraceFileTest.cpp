// The trace file under faults: a torn last line, a disk that fills during
// an append, a path that cannot be read; and the quick line reading, which
// must give what the full parser gives.
#include "records/FlatJson.h"
#include "records/Trace.h"

#include "support/DataFiles.h"
#include "support/FileSizeLimit.h"
#include "support/TraceRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vk::records {
namespace {

// Each case leaves the trace in the state a fault leaves it, then the
// station appends one more record: that record is read back whole, and the
// lines the fault spoiled are counted, never merged with a good one.
TEST(TraceFile, AnAppendAfterAFaultStartsALineOfItsOwn)
{
    const std::string first = R"({"n":1})";
    const std::string next = R"({"n":2})";
    struct Case
    {
        const char* name;
        std::function<void(const test::TempDir&)> fault;
        int readable; // complete records before the next append
        int skipped;
    };
    const Case cases[] = {
        { "torn by a crash",
            [&](const test::TempDir& dir) { dir.Write("t.jsonl", first + "\n" + R"({"n":)"); }, 1,
            1 },
        { "disk full during an append",
            [&](const test::TempDir& dir) {
                dir.Write("t.jsonl", first + "\n");
                const test::FileSizeLimit full(first.size() + 4);
                const data::FileResult refused
                    = AppendLineDurably(dir.File(""), "t.jsonl", R"({"n":"lost"})");
                EXPECT_FALSE(refused.ok);
                EXPECT_NE(refused.error.find("t.jsonl"), std::string::npos) << refused.error;
            },
            1, 0 },
        { "last line without its newline",
            [&](const test::TempDir& dir) { dir.Write("t.jsonl", first); }, 1, 0 },
        { "empty file", [&](const test::TempDir& dir) { dir.Write("t.jsonl", ""); }, 0, 0 },
    };
    for (const Case& c : cases) {
        const test::TempDir dir;
        c.fault(dir);
        ASSERT_TRUE(AppendLineDurably(dir.File(""), "t.jsonl", next).ok) << c.name;
        const JsonLines read = ReadJsonLines(dir.File("t.jsonl"));
        EXPECT_TRUE(read.read.ok) << c.name;
        EXPECT_EQ(read.skipped, c.skipped) << c.name;
        ASSERT_EQ(read.objects.size(), static_cast<std::size_t>(c.readable + 1)) << c.name;
        EXPECT_EQ(read.objects.back(), Json::parse(next)) << c.name;
    }
}

// A path that cannot be read is an error, not a day without records; only
// a file that does not exist is one.
TEST(TraceFile, AFileThatCannotBeReadIsNotEmpty)
{
    const test::TempDir dir;
    std::filesystem::create_directory(dir.File("folder"));
    const JsonLines folder = ReadJsonLines(dir.File("folder"));
    EXPECT_FALSE(folder.read.ok);
    EXPECT_NE(folder.read.error.find("folder"), std::string::npos) << folder.read.error;

    const JsonLines missing = ReadJsonLines(dir.File("missing.jsonl"));
    EXPECT_TRUE(missing.read.ok);
    EXPECT_TRUE(missing.objects.empty());
}

// Lines the quick reading takes give exactly the full parser's object; what
// it leaves (nothing) goes to the full parser, which decides.
TEST(TraceFile, TheQuickReadingAgreesWithTheFullParser)
{
    struct Case
    {
        const char* line;
        bool quick;
    };
    const Case cases[] = {
        { R"({"slot":2,"ok":true,"code":null,"result":"编程操作成功！","ms":1840})", true },
        { R"( { "a" : "x" , "b" : -5 } )", true },
        { R"({})", true },
        { R"({"big":999999999999999999})", true },
        { R"({"big":18446744073709551615})", false },
        { R"({"neg":-9223372036854775808})", false },
        { R"({"n":-0})", false },
        { R"({"n":01})", false },
        { R"({"n":1.5})", false },
        { R"({"n":1e3})", false },
        { R"({"n":-})", false },
        { R"({"s":"a\"b"})", false },
        { R"({"s":"\u00e9"})", false },
        { "{\"s\":\"tab\there\"}", false },
        { "{\"s\":\"\xC0\xAF\"}", false }, // an overlong "/"
        { "{\"s\":\"\xED\xA0\x80\"}", false }, // a surrogate
        { "{\"s\":\"\xF4\x90\x80\x80\"}", false }, // beyond U+10FFFF
        { "{\"s\":\"\xE7\xBC\"}", false }, // a sequence cut short
        { R"({"a":1,"a":2})", false },
        { R"({"a":{"b":1}})", false },
        { R"({"a":[1]})", false },
        { R"({"a":1})"
          "x",
            false },
        { R"({"a":1,})", false },
        { R"({"a":tru})", false },
        { R"([1,2])", false },
        { R"({"a":1)", false },
    };
    for (const Case& c : cases) {
        const std::optional<Json> quick = ParseFlatObject(c.line);
        EXPECT_EQ(quick.has_value(), c.quick) << c.line;
        if (quick) {
            const Json full = Json::parse(c.line);
            EXPECT_EQ(*quick, full) << c.line;
            EXPECT_EQ(quick->dump(), full.dump()) << c.line; // the same types and order
        }
    }
}

// The long readers take a record straight from its line: whatever the
// line, they must read the record FromJson reads from the parsed line, and
// refuse the lines it refuses.
TEST(TraceFile, ARecordReadFromItsLineIsTheParsedRecord)
{
    const Json good = ToJson(test::SomeTraceRecord());
    const auto with = [&good](const char* key, const Json& value) {
        Json json = good;
        json[key] = value;
        return json.dump();
    };
    const auto without = [&good](const char* key) {
        Json json = good;
        json.erase(key);
        return json.dump();
    };
    const std::string lines[] = {
        good.dump(),
        with("adapter", "A10K3XQZ"),
        with("serial", nullptr),
        with("project_sum", "0x0A3F17C2"),
        with("result", "a \"quoted\" word"), // an escape: the full parser reads it
        without("image_crc"), // written before the image sums were kept
        without("image_acc32"),
        without("slot"),
        with("slot", "3"),
        with("slot", 1LL << 40),
        with("slot", -3),
        with("ms", -1),
        with("ms", 1.5),
        with("ok", 1),
        with("crc", "0x10000"),
        with("crc", "74BC"),
        with("code", 300),
        with("project_sum", 5),
        R"({"slot":3})",
        "not json",
    };
    TraceRecord fromLine;
    fromLine.imageAcc32 = 0xDEAD; // left from a line read before
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        TraceRecord parsed;
        const bool expected = FromJson(Json::parse(line, nullptr, false), parsed);
        ASSERT_EQ(RecordFromLine(line, fromLine), expected);
        if (expected) {
            EXPECT_EQ(ToJson(fromLine), ToJson(parsed));
        }
    }
}

} // namespace
} // namespace vk::records
