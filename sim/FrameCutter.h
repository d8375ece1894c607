#pragma once

#include "sim/Protocol.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vk::sim {

// Cuts the frames out of the byte stream a programmer receives: from an
// opening delimiter to the next delimiter, the second of a doubled one
// opening the frame. Bytes outside frames (fill bytes, line noise) are
// skipped; a frame longer than any request can be is dropped.
class FrameCutter
{
public:
    // Takes the next received bytes; returns the frames they complete, each
    // from its opening to its closing delimiter.
    std::vector<Bytes> Feed(std::span<const std::uint8_t> bytes);

private:
    Bytes pending_;
    bool open_ = false;
};

} // namespace vk::sim
