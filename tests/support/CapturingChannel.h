#pragma once

#include "core/SlotChannel.h"
#include "link/Framing.h"

#include <cstdint>
#include <vector>

namespace vk::test {

// A slot channel that keeps every frame it is asked to write.
struct CapturingChannel : core::SlotChannel
{
    bool SendData(const std::uint8_t* bytes, std::uint16_t length) override
    {
        if (!open || length == 0)
            return false;
        written.emplace_back(bytes, bytes + length);
        return true;
    }
    bool IsOpen() const override { return open; }

    // The packet inside the last written frame (empty when it does not decode).
    std::vector<std::uint8_t> LastPacket() const
    {
        std::vector<std::uint8_t> packet(core::kLargestFrame);
        std::uint16_t length = 0;
        if (written.empty() || link::DecodeFrame(written.back(), packet, length) != 0)
            return {};
        packet.resize(length);
        return packet;
    }

    bool open = true;
    std::vector<std::vector<std::uint8_t>> written;
};

} // namespace vk::test
