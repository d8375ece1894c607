#include "records/Trace.h"

#include "support/TraceRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vk::records {
namespace {

// A trace line is read back only when every field holds what the station
// writes there: a number that is a fraction, out of the field's range or
// negative where no negative makes sense makes the line unreadable (it is
// skipped and counted) instead of being cut down to something else.
TEST(TraceRead, ANumberTheFieldCannotHoldMakesTheRecordUnreadable)
{
    struct Case
    {
        const char* field;
        Json value;
        bool readable;
    };
    const Case cases[] = {
        { "slot", 3, true },
        { "slot", 1.5, false },
        { "slot", 1.77778e113, false },
        { "slot", 4294967297LL, false },
        { "slot", "2", false },
        { "ms", 0, true },
        { "ms", -1, false },
        { "ms", std::numeric_limits<std::uint64_t>::max(), false },
        { "serial", nullptr, true },
        { "serial", 4294967295LL, true },
        { "serial", 4294967296LL, false },
        { "serial", -1, false },
        { "code", nullptr, true },
        { "code", 2.0, false },
        { "crc", "0xFFFF", true },
        { "crc", "0x10000", false },
        { "crc", "0x", false },
        { "crc", "0x-1", false },
        { "crc", "0x12 ", false },
        { "acc32", "0xFFFFFFFF", true },
        { "acc32", "0x1FFFFFFFF", false },
        { "pass", 12, true },
        { "pass", 3.25, false },
        { "image_crc", "0xFFFF", true },
        { "image_crc", "0x10000", false },
        { "image_crc", 4660, false },
        { "image_acc32", "0xFFFFFFFF", true },
        { "image_acc32", "0x1FFFFFFFF", false },
        { "project_sum", nullptr, true },
        { "project_sum", "0xFFFFFFFF", true },
        { "project_sum", "0x1FFFFFFFF", false },
        { "project_sum", 12, false },
    };
    for (const Case& c : cases) {
        Json json = ToJson(test::SomeTraceRecord());
        json[c.field] = c.value;
        TraceRecord read;
        EXPECT_EQ(FromJson(json, read), c.readable) << c.field << " = " << c.value.dump();
        if (c.readable) {
            EXPECT_EQ(ToJson(read), json) << c.field << " = " << c.value.dump();
        }
    }
}

// Lines written before the image and project sums were recorded still read,
// with no sums; a line that has only half of the image sums does not.
TEST(TraceRead, ARecordWithoutTheImageAndProjectSumsStillReads)
{
    Json json = ToJson(test::SomeTraceRecord());
    json.erase("image_crc");
    json.erase("image_acc32");
    json.erase("project_sum");
    TraceRecord read;
    ASSERT_TRUE(FromJson(json, read));
    EXPECT_EQ(read.imageCrc, 0);
    EXPECT_EQ(read.imageAcc32, 0u);
    EXPECT_FALSE(read.projectSum);

    Json half = ToJson(test::SomeTraceRecord());
    half.erase("image_acc32");
    EXPECT_FALSE(FromJson(half, read));
}

// A record of a sealed job names it: "sealed": true and the job signature,
// read back alike by the full parser and by the fast line reader; a record
// of an unsealed job has neither field. Half of them, or a signature that
// is none, makes the line unreadable instead of being taken as unsealed.
TEST(TraceRead, ASealedJobsRecordCarriesItsSignature)
{
    const std::string signature(64, 'a');
    const std::string full = signature + std::string(64, 'F');
    struct Case
    {
        const char* name;
        std::optional<Json> sealed; // none: the field is left out
        std::optional<Json> jobSignature;
        bool readable;
        std::optional<std::string> read; // the signature read back
    };
    const Case cases[] = {
        { "sealed", true, full, true, full },
        { "unsealed, as written", std::nullopt, std::nullopt, true, std::nullopt },
        { "sealed false", false, std::nullopt, true, std::nullopt },
        { "sealed without signature", true, std::nullopt, false, std::nullopt },
        { "sealed with a null signature", true, nullptr, false, std::nullopt },
        { "signature without sealed", std::nullopt, full, false, std::nullopt },
        { "sealed false with a signature", false, full, false, std::nullopt },
        { "127 digits", true, full.substr(1), false, std::nullopt },
        { "not hex", true, std::string(127, 'a') + "g", false, std::nullopt },
        { "sealed as text", "true", full, false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = ToJson(test::SomeTraceRecord());
        if (c.sealed)
            json["sealed"] = *c.sealed;
        if (c.jobSignature)
            json["job_signature"] = *c.jobSignature;
        TraceRecord parsed;
        TraceRecord scanned;
        scanned.jobSignature = "left from an earlier line";
        EXPECT_EQ(FromJson(json, parsed), c.readable);
        EXPECT_EQ(RecordFromLine(JsonText(json), scanned), c.readable);
        if (c.readable) {
            EXPECT_EQ(parsed.jobSignature, c.read);
            EXPECT_EQ(scanned.jobSignature, c.read);
        }
    }

    TraceRecord sealed = test::SomeTraceRecord();
    sealed.jobSignature = full;
    const Json written = ToJson(sealed);
    EXPECT_EQ(written["sealed"], true);
    EXPECT_EQ(written["job_signature"], full);
    const Json unsealed = ToJson(test::SomeTraceRecord());
    EXPECT_FALSE(unsealed.contains("sealed"));
    EXPECT_FALSE(unsealed.contains("job_signature"));
}

} // namespace
} // namespace vk::records
