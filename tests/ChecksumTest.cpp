/*
 * Checks the two checksum functions against a table of byte images and inclusive ranges, each row
 * giving the expected CRC and additive sum. Invalid ranges yield zero from both functions: a
 * reversed range, an end at or above 0x1000000, or an end past the image. A separate test shows
 * that the 32-bit sum wraps.
 */
#include "data/Checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::data {
namespace {

struct ChecksumCase
{
    const char* name;
    std::vector<std::uint8_t> image;
    std::uint32_t first;
    std::uint32_t last;
    std::uint16_t crc;
    std::uint32_t acc;
};

// Lets gtest name a failing case by its name field instead of dumping the whole image vector.
void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> Bytes(const std::string& text) { return { text.begin(), text.end() }; }

class ChecksumTable : public testing::TestWithParam<ChecksumCase> { };

TEST_P(ChecksumTable, GivesTheWorkedValue)
{
    const ChecksumCase& c = GetParam();
    EXPECT_EQ(CrcChecksum(c.image, c.first, c.last), c.crc);
    EXPECT_EQ(AccChecksum(c.image, c.first, c.last), c.acc);
}

// Sums are worked from the bytes: "abc" gives 0x61+0x62+0x63 = 0x126, and blank_64k gives 0x10000
// × 0xFF = 0x00FF0000. inner_range puts the same three bytes at 2..4 and must match "abc", so only
// the range is read. last equals the final index, so the range is inclusive.
INSTANTIATE_TEST_SUITE_P(Checksums, ChecksumTable,
    testing::Values(ChecksumCase { "abc", Bytes("abc"), 0, 2, 0x2543, 0x126 },
        ChecksumCase { "sixteen_ff", std::vector<std::uint8_t>(16, 0xFF), 0, 15, 0x4A1A, 16 * 0xFF },
        ChecksumCase { "single_01", { 0x01 }, 0, 0, 0x0001, 1 },
        ChecksumCase { "feedback_constant", { 0x01, 0x00 }, 0, 1, 0x4A12, 1 },
        ChecksumCase { "blank_64k", std::vector<std::uint8_t>(0x10000, 0xFF), 0, 0xFFFF, 0x2200, 0x00FF0000 },
        ChecksumCase { "inner_range", Bytes("xxabcxx"), 2, 4, 0x2543, 0x126 },
        ChecksumCase { "reversed_range", Bytes("abc"), 2, 1, 0, 0 },
        ChecksumCase { "first_above_24_bits", std::vector<std::uint8_t>(4, 1), 0x1000000, 0x1000001, 0, 0 },
        ChecksumCase { "last_above_24_bits", std::vector<std::uint8_t>(4, 1), 0, 0x1000000, 0, 0 },
        ChecksumCase { "range_past_image", Bytes("abc"), 0, 3, 0, 0 }),
    [](const testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

TEST(Checksum, AccumulatorWrapsAt32Bits)
{
    // 2 MiB of 0xFF sums to 0x1FE00000; the 32-bit sum must wrap, not saturate.
    std::vector<std::uint8_t> image(0x200000, 0xFF);
    EXPECT_EQ(AccChecksum(image, 0, 0x1FFFFF), 0x1FE00000u);
    EXPECT_EQ(AccChecksum(image, 0, 0x1FFFFF) & 0xFFFF, 0u);
}

} // namespace
} // namespace vk::data
