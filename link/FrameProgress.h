#pragma once

#include "link/Framing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vk::link {

// Follows the frames of a received byte stream far enough to tell how many
// more bytes the frame in progress needs at least. Its opening delimiter and
// header give the packet's length (header, payloadLength bytes, check);
// escapes only lengthen a frame, so the count never overshoots a well-formed
// frame. The reader uses it to sleep while the rest of a long answer is
// still on the line instead of waking for every piece an adapter delivers.
//
// Opening and closing delimiters are the same byte. A tracker that lost step
// (a port opened in the middle of a frame, noise) takes a closing delimiter
// for an opening one; what follows it up to the next delimiter is the five
// fill bytes, too short for a packet, so that delimiter counts as an opening
// one and the tracker is back in step.
class FrameProgress
{
public:
    void Feed(std::span<const std::uint8_t> bytes);
    // Line bytes still to come up to and including the closing delimiter of
    // the frame in progress; 0 when no frame is open, its header is not yet
    // complete, or the header claims a packet longer than any the station
    // takes (a garbled header says nothing about what follows).
    std::size_t BytesToFrameEnd() const;
    void Reset() { *this = FrameProgress(); }

private:
    bool inside_ = false;
    bool escaped_ = false; // the last byte was an escape
    std::size_t packetBytes_ = 0; // packet bytes they decode to
    std::array<std::uint8_t, kHeaderSize> header_ {};
};

} // namespace vk::link
