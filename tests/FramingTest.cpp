/*
 * Checks the link framing layer from both ends: PacketCheck and BlockSum over raw bytes,
 * EncodeFrame's byte stuffing and buffer limit, DecodeFrame's acceptance and rejection of line
 * bytes, and VerifyPacket's result byte. MakePacket builds packets with a correct check, Encode
 * turns them into frames, and the round-trip test feeds those frames back through DecodeFrame. Two
 * parameterised tables drive DecodeFrame and VerifyPacket case by case, with helpers that each
 * break a packet in one controlled way.
 */
#include "core/ByteOrder.h"
#include "link/Framing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vk::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet with the given command and payload and a correct check.
Bytes MakePacket(std::uint8_t command, const Bytes& payload)
{
    // The layout is a kHeaderSize header, then the payload, then kCheckSize check bytes; every
    // byte not set below stays 0.
    Bytes packet(kHeaderSize + payload.size() + kCheckSize, 0);
    packet[0] = command;
    packet[3] = 0x53;
    core::PutU16(&packet[kPayloadLengthOffset], static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), packet.begin() + kHeaderSize);
    // The check covers bytes 0 through checkOffset - 1 inclusive, so header and payload, and is
    // stored right after them.
    const int checkOffset = static_cast<int>(kHeaderSize + payload.size());
    core::PutU16(&packet[checkOffset], PacketCheck(packet.data(), 0, checkOffset - 1));
    return packet;
}

Bytes Encode(const Bytes& packet)
{
    // Worst case: every byte is escaped to two, plus the opening and closing delimiters and five
    // fill bytes, hence 2n + 7. The vector is then cut to the length EncodeFrame reports.
    Bytes frame(2 * packet.size() + 7);
    frame.resize(EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame));
    return frame;
}

TEST(PacketCheck, IsTheImageCodeOverPacketBytes)
{
    // Both ends of the range are inclusive and the leading 'x' lies outside it; a one-byte range
    // yields that byte itself, and an end before the start yields 0.
    const std::uint8_t abc[] = { 'x', 'a', 'b', 'c' };
    EXPECT_EQ(PacketCheck(abc, 1, 3), 0x2543);
    EXPECT_EQ(PacketCheck(abc, 1, 1), 'a');
    EXPECT_EQ(PacketCheck(abc, 3, 2), 0);
}

TEST(BlockSum, WrapsAt16Bits)
{
    // 600 × 0xFF is 153000, which a 16-bit sum keeps modulo 65536 as 21928.
    const Bytes bytes(600, 0xFF);
    EXPECT_EQ(BlockSum(bytes.data(), bytes.size()), static_cast<std::uint16_t>(600 * 0xFF));
}

TEST(EncodeFrame, StuffsDelimiterAndEscapeAndAddsFill)
{
    // 0xC0 becomes DB DC and 0xDB becomes DB DD, so 0xC0 appears only at the frame's two ends;
    // five 0xFF fill bytes follow.
    const Bytes packet = { 0x01, 0xC0, 0xDB, 0x02 };
    const Bytes expected = { 0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    EXPECT_EQ(Encode(packet), expected);
}

TEST(EncodeFrame, WorstCaseFitsTheTransmitBufferAndNothingLess)
{
    // Every byte needs escaping, so 2 × kLargestPacket + 7 = 8379 is the longest possible frame,
    // and it must fit kTransmitBufferSize exactly.
    const Bytes packet(core::kLargestPacket, 0xC0);
    std::vector<std::uint8_t> frame(core::kTransmitBufferSize);
    EXPECT_EQ(EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame), 8379);
    // One byte short, EncodeFrame returns 0 and must leave the buffer as it was, which the
    // all-zero fill lets the last check see.
    frame.assign(core::kTransmitBufferSize - 1, 0x00);
    EXPECT_EQ(EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame), 0);
    EXPECT_EQ(frame, Bytes(core::kTransmitBufferSize - 1, 0x00)) << "nothing may be written";
}

TEST(DecodeFrame, RoundTripsRandomPacketsOfEverySize)
{
    // The fixed seed makes a failure reproduce, and about one byte in four is forced to the
    // delimiter value so escaping is exercised heavily.
    std::mt19937 random(7);
    for (std::size_t payload : { 0u, 1u, 80u, 1024u, 4176u }) {
        Bytes bytes(payload);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xC0 : random());
        const Bytes packet = MakePacket(0x95, bytes);
        Bytes decoded(core::kPacketBufferSize);
        std::uint16_t length = 0;
        ASSERT_EQ(DecodeFrame(Encode(packet), decoded, length), 0) << payload;
        decoded.resize(length);
        EXPECT_EQ(decoded, packet) << payload;
    }
}

struct DecodeCase
{
    const char* name;
    Bytes frame;
    std::uint8_t status;
    Bytes packet;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTable : public testing::TestWithParam<DecodeCase> { };

TEST_P(DecodeTable, DecodesOrRejects)
{
    const DecodeCase& c = GetParam();
    // The 16-byte buffer caps what DecodeFrame may accept. Every rejection in the table expects an
    // empty packet, so length must come back as 0 on failure rather than the 99 put in.
    Bytes packet(16, 0xEE);
    std::uint16_t length = 99;
    EXPECT_EQ(DecodeFrame(c.frame, packet, length), c.status);
    packet.resize(length);
    EXPECT_EQ(packet, c.packet);
}

const Bytes kEight = { 1, 2, 3, 4, 5, 6, 7, 8 };

INSTANTIATE_TEST_SUITE_P(Frames, DecodeTable,
    testing::Values(DecodeCase { "plain", { 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0 }, 0, kEight },
        DecodeCase { "noise_before_delimiter", { 0xFF, 0x12, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0 }, 0, kEight },
        DecodeCase { "doubled_opening", { 0xC0, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0 }, 0, kEight },
        DecodeCase { "escapes", { 0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 3, 4, 5, 6, 7, 8, 0xC0 }, 0,
            { 0xC0, 0xDB, 3, 4, 5, 6, 7, 8 } },
        DecodeCase { "bad_escape", { 0xC0, 0xDB, 0x01, 3, 4, 5, 6, 7, 8, 9, 0xC0 }, 0x20, {} },
        DecodeCase { "escape_before_end", { 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xDB, 0xC0 }, 0x20, {} },
        DecodeCase { "no_closing_delimiter", { 0xC0, 1, 2, 3, 4, 5, 6, 7, 8 }, 0x20, {} },
        DecodeCase { "seven_bytes", { 0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0 }, 0x20, {} },
        DecodeCase { "no_delimiter_at_all", { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0x20, {} },
        DecodeCase { "longer_than_packet_buffer",
            [] {
                // Seventeen bytes between delimiters is one more than the 16-byte buffer in
                // DecodesOrRejects, so the frame is well formed but too long.
                Bytes frame(1, 0xC0);
                frame.insert(frame.end(), 17, 0x11);
                frame.push_back(0xC0);
                return frame;
            }(),
            0x20, {} }),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct VerifyCase
{
    const char* name;
    Bytes packet;
    std::uint8_t result;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class VerifyTable : public testing::TestWithParam<VerifyCase> { };

TEST_P(VerifyTable, GivesTheResponseResult)
{
    const VerifyCase& c = GetParam();
    EXPECT_EQ(VerifyPacket(c.packet.data(), static_cast<std::uint16_t>(c.packet.size())), c.result);
}

Bytes WithCheckChanged(Bytes packet)
{
    // Flips the lowest bit of the last check byte, leaving the length and payload intact.
    packet.back() ^= 0x01;
    return packet;
}

// The packet with its payloadLength field set to a value that need not
// match the bytes it carries, and a correct check over what it carries.
Bytes WithLengthField(Bytes packet, std::uint16_t payloadLength)
{
    core::PutU16(&packet[kPayloadLengthOffset], payloadLength);
    // The check sits in the last two bytes whatever the field says, and it is recomputed so that
    // only the field disagrees with the bytes carried.
    const int checkOffset = static_cast<int>(packet.size() - 2);
    core::PutU16(&packet[checkOffset], PacketCheck(packet.data(), 0, checkOffset - 1));
    return packet;
}

// A packet without payload whose check's low byte, where a result byte would
// be, reads as success.
Bytes EmptyWithSuccessInCheck()
{
    // With no payload the result position falls inside the check, whose value depends on the
    // command byte. Trying all 256 commands finds one that puts 0x06 there; command 0 is the
    // fallback.
    for (int command = 0; command < 256; ++command) {
        Bytes packet = MakePacket(static_cast<std::uint8_t>(command), {});
        if (packet[kResultOffset] == 0x06)
            return packet;
    }
    return MakePacket(0x00, {});
}

INSTANTIATE_TEST_SUITE_P(Responses, VerifyTable,
    testing::Values(VerifyCase { "result_in_one_byte_payload", MakePacket(0x95, { 0x15 }), 0x15 },
        VerifyCase { "success_six", MakePacket(0x95, { 0x06 }), 0x06 },
        VerifyCase { "two_byte_payload", MakePacket(0x95, { 0x31, 0x00 }), 0x31 },
        VerifyCase { "data_payload_is_success", MakePacket(0x9B, Bytes(4096, 0x15)), 0 },
        VerifyCase { "three_byte_payload_is_success", MakePacket(0x9B, { 9, 9, 9 }), 0 },
        VerifyCase { "changed_check", WithCheckChanged(MakePacket(0x95, { 0x00 })), 0x23 },
        VerifyCase { "changed_data", [] {
                        Bytes p = MakePacket(0x9B, Bytes(4096, 0));
                        p[100] = 1;
                        return p;
                    }(),
            0x23 },
        // payloadLength says 1 but the packet carries more: the check is
        // found from the received length.
        VerifyCase { "check_located_from_length", WithLengthField(MakePacket(0x95, { 0x07, 0, 0, 0 }), 1), 0x07 },
        VerifyCase { "too_short_for_check", { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0x20 },
        // No result byte in the packet: a malformed packet, never a success.
        VerifyCase { "no_payload", EmptyWithSuccessInCheck(), 0x20 },
        VerifyCase { "zero_length_field_with_bytes_carried", WithLengthField(MakePacket(0x95, { 0x06 }), 0), 0x20 },
        VerifyCase { "claims_one_carries_none", WithLengthField(EmptyWithSuccessInCheck(), 1), 0x20 },
        VerifyCase { "claims_two_carries_one", WithLengthField(MakePacket(0x95, { 0x06 }), 2), 0x20 },
        VerifyCase { "claims_block_carries_three", WithLengthField(MakePacket(0x9B, { 9, 9, 9 }), 4096), 0x20 },
        VerifyCase { "claims_four_carries_three", WithLengthField(MakePacket(0x9B, { 9, 9, 9 }), 4), 0x20 }),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vk::link
