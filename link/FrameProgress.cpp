#include "link/FrameProgress.h"

#include "core/SharedState.h"

namespace vk::link {

void FrameProgress::Feed(std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t byte : bytes) {
        if (byte == kFrameEnd) {
            // A delimiter closes a frame only when it holds at least a
            // header and a check; after fewer bytes (nothing, or fill bytes
            // taken for a frame) it is an opening delimiter.
            const bool opens = !inside_ || packetBytes_ < kHeaderSize + kCheckSize;
            *this = FrameProgress();
            inside_ = opens;
            continue;
        }
        if (!inside_)
            continue;
        if (!escaped_ && byte == kFrameEsc) {
            escaped_ = true;
            continue;
        }
        std::uint8_t packetByte = byte;
        if (escaped_)
            packetByte = byte == kEscapedEnd ? kFrameEnd : byte == kEscapedEsc ? kFrameEsc : byte;
        escaped_ = false;
        if (packetBytes_ < header_.size())
            header_[packetBytes_] = packetByte;
        ++packetBytes_;
    }
}

std::size_t FrameProgress::BytesToFrameEnd() const
{
    if (!inside_ || packetBytes_ < kHeaderSize)
        return 0;
    const std::size_t payloadLength
        = header_[kPayloadLengthOffset] | static_cast<std::size_t>(header_[kPayloadLengthOffset + 1]) << 8;
    const std::size_t packetLength = kHeaderSize + payloadLength + kCheckSize;
    if (packetLength > core::kLargestPacket || packetBytes_ >= packetLength)
        return 0;
    // Each missing packet byte takes at least one line byte; then the
    // closing delimiter.
    return packetLength - packetBytes_ + 1;
}

} // namespace vk::link
