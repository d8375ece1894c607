#include "link/FrameProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using vk::link::FrameProgress;

// An opening delimiter and a header announcing payloadLength bytes.
Bytes Opening(std::uint16_t payloadLength)
{
    return { 0xC0, 0x93, 0x00, 0x00, 0x01, 0x02, 0x03, static_cast<std::uint8_t>(payloadLength),
        static_cast<std::uint8_t>(payloadLength >> 8) };
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(FrameProgressTest, CountsTheBytesTheOpenFrameStillNeeds)
{
    const Bytes fill(5, 0xFF);
    const Bytes header = Opening(4096);
    const Bytes closedFrame = Join({ Opening(1), { 0x00, 0x12, 0x34, 0xC0 } });
    struct Case
    {
        const char* what;
        std::vector<Bytes> pieces; // fed one after the other
        std::size_t expected;
    };
    const Case cases[] = {
        { "nothing yet", {}, 0 },
        { "fill bytes between frames", { fill }, 0 },
        { "an opening delimiter alone", { { 0xC0 } }, 0 },
        { "a header cut short", { { 0xC0, 0x93, 0x00, 0x00, 0x01 } }, 0 },
        // 8 header + 4096 payload + 2 check bytes, then the closing delimiter.
        { "a complete header", { Opening(4096) }, 4096 + 2 + 1 },
        { "the header split over two reads",
            { Bytes(header.begin(), header.begin() + 3), Bytes(header.begin() + 3, header.end()) },
            4096 + 2 + 1 },
        { "part of the payload in", { Opening(4096), Bytes(1000, 0x55) }, 4096 + 2 + 1 - 1000 },
        // An escape pair is one packet byte: two line bytes count as one.
        { "escaped bytes count once",
            { Opening(4096), { 0xDB, 0xDC, 0xDB, 0xDD, 0x55 } }, 4096 + 2 + 1 - 3 },
        { "an escape whose partner has not come", { Opening(4096), { 0x55, 0xDB } },
            4096 + 2 + 1 - 1 },
        { "an escaped length byte",
            { { 0xC0, 0x93, 0x00, 0x00, 0x01, 0x02, 0x03, 0xDB, 0xDC, 0x00 } }, 0xC0 + 2 + 1 },
        { "every packet byte in, the closing delimiter not", { Opening(1), { 0x00, 0x12, 0x34 } },
            0 },
        { "a closed frame", { closedFrame }, 0 },
        { "a closed frame, its fill and the next header",
            { closedFrame, fill, Opening(100) }, 100 + 2 + 1 },
        { "a delimiter right after the opening one opens anew", { { 0xC0 }, Opening(16) },
            16 + 2 + 1 },
        { "a header longer than any packet says nothing", { Opening(0xFFFF) }, 0 },
        // Opened in the middle of a frame: its closing delimiter looks like an
        // opening one, the fill is shorter than a header, and the next
        // delimiter puts the tracker back in step.
        { "a reader that lost step finds it again at the next frame",
            { { 0x55, 0x66, 0xC0 }, fill, Opening(300), Bytes(10, 0x55) }, 300 + 2 + 1 - 10 },
    };
    for (const Case& c : cases) {
        FrameProgress progress;
        for (const Bytes& piece : c.pieces)
            progress.Feed(piece);
        EXPECT_EQ(progress.BytesToFrameEnd(), c.expected) << c.what;
    }
}

TEST(FrameProgressTest, ResetForgetsTheFrameInProgress)
{
    FrameProgress progress;
    progress.Feed(Opening(4096));
    ASSERT_NE(progress.BytesToFrameEnd(), 0u);
    progress.Reset();
    EXPECT_EQ(progress.BytesToFrameEnd(), 0u);
    progress.Feed(Bytes(20, 0x55));
    EXPECT_EQ(progress.BytesToFrameEnd(), 0u) << "bytes without an opening delimiter open no frame";
}

} // namespace
