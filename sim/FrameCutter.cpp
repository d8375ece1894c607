/*
 * Splits a byte stream into delimited frames. pending_ and open_ persist across Feed calls, so a
 * frame that arrives over several reads still comes out whole.
 */
#include "sim/FrameCutter.h"

#include "core/SharedState.h"
#include "link/Framing.h"

namespace vk::sim {

std::vector<Bytes> FrameCutter::Feed(std::span<const std::uint8_t> bytes)
{
    std::vector<Bytes> frames;
    for (const std::uint8_t byte : bytes) {
        if (!open_) {
            if (byte == link::kFrameEnd) {
                open_ = true;
                pending_.assign(1, byte);
            }
            continue;
        }
        // A delimiter right after the opening one counts as the second of a doubled pair, so no
        // empty frame is produced.
        if (byte == link::kFrameEnd && pending_.size() == 1)
            continue; // doubled delimiter: the second one opens the frame
        pending_.push_back(byte);
        if (byte == link::kFrameEnd) {
            frames.push_back(std::move(pending_));
            pending_.clear();
            open_ = false;
        } else if (pending_.size() > core::kLargestFrame) {
            pending_.clear();
            open_ = false;
        }
    }
    return frames;
}

} // namespace vk::sim
