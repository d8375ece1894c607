/*
 * Checks how SlotReceiveData collects a slot's incoming bytes into frames and hands each finished
 * frame to a FrameDispatch. MakePacket builds a packet: command byte, 16-bit payload length,
 * payload, then a 16-bit check. Frame wraps it with EncodeFrame. RecordingDispatch decodes each
 * dispatched frame from the slot's frame buffer, as a real dispatcher would, and records it. The
 * cases cover events split or joined in any way, per-slot buffers, floods, overlong frames, and
 * handlers that receive again or clear the buffer while a frame is handled.
 */
#include "core/ByteOrder.h"
#include "link/Framing.h"
#include "link/ReceiveHandler.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vk::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes MakePacket(std::uint8_t command, const Bytes& payload)
{
    Bytes packet(kHeaderSize + payload.size() + kCheckSize, 0);
    packet[0] = command;
    core::PutU16(&packet[kPayloadLengthOffset], static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), packet.begin() + kHeaderSize);
    const int checkOffset = static_cast<int>(kHeaderSize + payload.size());
    // The check covers every byte before its own offset, header and payload.
    core::PutU16(&packet[checkOffset], PacketCheck(packet.data(), 0, checkOffset - 1));
    return packet;
}

Bytes Frame(const Bytes& packet)
{
    // Room for every packet byte doubled plus 7 more, then cut to the length EncodeFrame reports.
    Bytes frame(2 * packet.size() + 7);
    frame.resize(EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame));
    return frame;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Records every dispatched frame as the dispatcher would see it: which
// dispatch, the decode status and the decoded packet.
struct RecordingDispatch : FrameDispatch
{
    struct Seen
    {
        bool run;
        std::uint8_t status;
        Bytes packet;
    };

    explicit RecordingDispatch(core::Station& station)
        : station(station)
    {
    }
    // A linked slot goes to RunDispatch and an unlinked one to LinkDispatch; run records which was
    // used.
    void RunDispatch(int slot, std::uint16_t length) override { Record(true, slot, length); }
    void LinkDispatch(int slot, std::uint16_t length) override { Record(false, slot, length); }

    void Record(bool run, int slot, std::uint16_t length)
    {
        core::ProgrammerSlot& state = station.shared.slots[slot];
        std::uint16_t packetLength = 0;
        // Decodes from the slot's frame buffer with the given length, so the test sees what the
        // handler would see.
        const std::uint8_t status = DecodeFrame(std::span(state.frameBuffer.data(), length), state.packetBuffer,
            packetLength);
        seen.push_back({ run, status, Bytes(state.packetBuffer.begin(), state.packetBuffer.begin() + packetLength) });
        // The hook runs after the frame is recorded, so frames received inside it are recorded
        // after this one.
        if (afterDispatch)
            afterDispatch(state);
    }

    core::Station& station;
    std::vector<Seen> seen;
    std::function<void(core::ProgrammerSlot&)> afterDispatch;
};

class ReceiveHandler : public testing::Test
{
protected:
    void Receive(const Bytes& bytes, int slot = kSlot)
    {
        SlotReceiveData(station(), slot, bytes.data(), bytes.size(), dispatch);
    }
    void ReceiveInChunks(const Bytes& bytes, std::size_t chunk)
    {
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            SlotReceiveData(station(), kSlot, bytes.data() + at, std::min(chunk, bytes.size() - at), dispatch);
    }
    core::Station& station() { return *fixture.station; }
    core::ProgrammerSlot& slot() { return station().shared.slots[kSlot]; }

    static constexpr int kSlot = 3;
    test::StationFixture fixture;
    // Declared after fixture, so the station already exists when dispatch is built.
    RecordingDispatch dispatch { *fixture.station };
    const Bytes first = MakePacket(0x95, { 0x06 });
    const Bytes second = MakePacket(0x9B, Bytes(4096, 0x5A));
};

struct StreamCase
{
    const char* name;
    std::vector<Bytes> events;
    std::vector<std::size_t> framesAfterEvent;
    std::uint16_t rxCountAtEnd;
};

// Lets gtest print a failing case by its name instead of raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ReceiveStream : public ReceiveHandler, public testing::WithParamInterface<StreamCase> { };

const Bytes kReply = MakePacket(0x95, { 0x06 });
const Bytes kReplyFrame = Frame(kReply);
// A frame ends with its closing 0xC0 and 5 more bytes. These trailing bytes stay in the receive
// buffer, which is why several cases end with rxCount 5.
const Bytes kBody(kReplyFrame.begin() + 1, kReplyFrame.end() - 6); // between the delimiters

TEST_P(ReceiveStream, DispatchesEachFrameInTheEventThatCompletesIt)
{
    const StreamCase& c = GetParam();
    ASSERT_EQ(c.events.size(), c.framesAfterEvent.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        Receive(c.events[i]);
        EXPECT_EQ(dispatch.seen.size(), c.framesAfterEvent[i]) << "after event " << i;
    }
    for (const auto& seen : dispatch.seen) {
        EXPECT_EQ(seen.status, 0);
        EXPECT_EQ(seen.packet, kReply);
    }
    // Bytes after the last closing delimiter, or not yet in any frame, stay counted.
    EXPECT_EQ(slot().rxCount, c.rxCountAtEnd);
}

// The name generator turns each case name into the test name, so names use underscores only.
INSTANTIATE_TEST_SUITE_P(Streams, ReceiveStream,
    testing::Values(StreamCase { "one_frame", { kReplyFrame }, { 1 }, 5 },
        StreamCase { "two_frames_in_one_event", { Join({ kReplyFrame, kReplyFrame }) }, { 2 }, 5 },
        StreamCase { "split_over_three_events",
            { Bytes(kReplyFrame.begin(), kReplyFrame.begin() + 4), Bytes(kReplyFrame.begin() + 4, kReplyFrame.begin() + 9),
                Bytes(kReplyFrame.begin() + 9, kReplyFrame.end()) },
            { 0, 0, 1 }, 5 },
        StreamCase { "lone_delimiter_waits_with_the_noise_before_it", { { 0xFF, 0xFF, 0xC0 } }, { 0 }, 3 },
        StreamCase { "delimiter_then_rest", { { 0xC0 }, Join({ kBody, { 0xC0 } }) }, { 0, 1 }, 0 },
        StreamCase { "noise_and_fill_before_frame", { Join({ { 0x00, 0xFF, 0x12, 0xFF }, kReplyFrame }) }, { 1 }, 5 },
        StreamCase { "doubled_delimiter_opens_at_second", { Join({ { 0xC0, 0xC0 }, kBody, { 0xC0 } }) }, { 1 }, 0 },
        StreamCase { "noise_only_stays", { { 0x01, 0x02, 0x03 } }, { 0 }, 3 }),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST_F(ReceiveHandler, ReloadsWatchdogAndRoutesByLinkState)
{
    slot().watchdog = 7;
    Receive(Frame(first));
    // Any received data reloads the watchdog to 1000.
    EXPECT_EQ(slot().watchdog, 1000);
    slot().linked = true;
    Receive(Frame(second));
    ASSERT_EQ(dispatch.seen.size(), 2u);
    EXPECT_FALSE(dispatch.seen[0].run);
    EXPECT_TRUE(dispatch.seen[1].run);
    EXPECT_EQ(dispatch.seen[1].packet, second);
}

TEST_F(ReceiveHandler, SlotsKeepTheirOwnBuffers)
{
    const Bytes frame = Frame(first);
    Receive(Bytes(frame.begin(), frame.begin() + 5), 0);
    // Slot 1 gets 7 bytes of a frame and keeps them. Only slot 0 completes a frame.
    Receive(Bytes(frame.begin(), frame.begin() + 7), 1);
    Receive(Bytes(frame.begin() + 5, frame.end()), 0);
    ASSERT_EQ(dispatch.seen.size(), 1u);
    EXPECT_EQ(dispatch.seen[0].packet, first);
    EXPECT_EQ(station().shared.slots[1].rxCount, 7);
}

TEST_F(ReceiveHandler, WorstCaseReadBackFrameIsReceivedWhole)
{
    // A 4096-byte block of 0xC0 escapes to more than 8 KiB on the line.
    const Bytes readBack = MakePacket(0x9B, Bytes(4096, 0xC0));
    const Bytes frame = Frame(readBack);
    ASSERT_GT(frame.size(), 8192u);
    // Two noise bytes, then two frames, sent in 2048-byte pieces so each frame spans several
    // events.
    ReceiveInChunks(Join({ { 0x11, 0x22 }, frame, frame }), 2048);
    ASSERT_EQ(dispatch.seen.size(), 2u);
    for (const auto& seen : dispatch.seen) {
        EXPECT_EQ(seen.status, 0);
        EXPECT_EQ(seen.packet, readBack);
    }
}

TEST_F(ReceiveHandler, EndlessStreamWithoutDelimiterNeverOverflows)
{
    // Guard bytes in the next slot's receive buffer and in this slot's transmit buffer show any
    // write past the receive buffer.
    station().shared.slots[kSlot + 1].receiveBuffer.fill(0xA5);
    slot().transmitBuffer.fill(0xA5);
    for (int i = 0; i < 30; ++i) {
        Receive(Bytes(2048, 0x41));
        ASSERT_LE(slot().rxCount, core::kReceiveBufferSize);
    }
    Receive(Bytes(100000, 0x42)); // one huge event as well
    // After 100000 bytes rxCount sits at the buffer size.
    EXPECT_EQ(slot().rxCount, core::kReceiveBufferSize);
    for (std::uint8_t byte : slot().transmitBuffer)
        ASSERT_EQ(byte, 0xA5);
    for (std::uint8_t byte : station().shared.slots[kSlot + 1].receiveBuffer)
        ASSERT_EQ(byte, 0xA5);

    // The newest bytes were kept: a good frame after the flood still arrives.
    Receive(Frame(first));
    ASSERT_EQ(dispatch.seen.size(), 1u);
    EXPECT_EQ(dispatch.seen[0].packet, first);
}

TEST_F(ReceiveHandler, OverlongFrameIsCutShortAndFailsToDecode)
{
    slot().packetBuffer.fill(0xA5);
    Bytes overlong(1, 0xC0);
    // 500 bytes more than the frame buffer holds, between two delimiters.
    overlong.insert(overlong.end(), core::kFrameBufferSize + 500, 0x41);
    overlong.push_back(0xC0);
    ReceiveInChunks(Join({ overlong, Frame(first) }), 2048);
    ASSERT_EQ(dispatch.seen.size(), 2u);
    // The cut frame is still dispatched but fails to decode. The good frame after it decodes.
    EXPECT_EQ(dispatch.seen[0].status, kStatusBadFrame);
    EXPECT_EQ(dispatch.seen[1].status, 0);
    EXPECT_EQ(dispatch.seen[1].packet, first);
}

TEST_F(ReceiveHandler, EventArrivingWhileAFrameIsHandledDispatchesEachFrameOnceInOrder)
{
    // The handler of the first frame opens a modal box, and while it is open
    // the slot receives the rest of a frame split in two and a whole third
    // frame.
    const Bytes third = MakePacket(0x93, { 0x15 });
    const Bytes secondFrame = Frame(second);
    const std::size_t split = secondFrame.size() / 2;
    int boxes = 0;
    // Only the first dispatch receives again, mimicking the one modal box.
    dispatch.afterDispatch = [&](core::ProgrammerSlot&) {
        if (boxes++ == 0)
            Receive(Join({ Bytes(secondFrame.begin() + split, secondFrame.end()), Frame(third) }));
    };
    Receive(Join({ Frame(first), Bytes(secondFrame.begin(), secondFrame.begin() + split) }));
    ASSERT_EQ(dispatch.seen.size(), 3u);
    EXPECT_EQ(dispatch.seen[0].packet, first);
    EXPECT_EQ(dispatch.seen[1].packet, second);
    EXPECT_EQ(dispatch.seen[2].packet, third);
    for (const auto& seen : dispatch.seen)
        EXPECT_EQ(seen.status, 0);
    // Each of the three frames was dispatched once and in order, and only trailing bytes remain.
    EXPECT_EQ(slot().rxCount, 5) << "only the third frame's fill bytes are left";

    // The stream goes on: the next frame arrives whole.
    Receive(Frame(first));
    ASSERT_EQ(dispatch.seen.size(), 4u);
    EXPECT_EQ(dispatch.seen[3].packet, first);
}

TEST_F(ReceiveHandler, DispatchThatEmptiesTheBufferEndsTheEventCleanly)
{
    // A handler that starts a new command clears rxCount: the rest of the
    // event's bytes must not come back as a huge tail.
    dispatch.afterDispatch = [](core::ProgrammerSlot& state) { state.rxCount = 0; };
    Receive(Join({ Frame(first), { 0xC0, 0x01 } }));
    EXPECT_EQ(dispatch.seen.size(), 1u);
    // The bytes that followed the frame in the same event are gone too, not left in the buffer.
    EXPECT_EQ(slot().rxCount, 0);
}

} // namespace
} // namespace vk::link
