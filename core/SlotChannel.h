#pragma once

#include <cstdint>

namespace vk::core {

// What a slot needs from the serial channel bound to it: queue bytes for
// writing, and tell whether the port is open.
class SlotChannel
{
public:
    virtual ~SlotChannel() = default;
    // Queues a copy of the bytes; false when the channel cannot write
    // (closed, writer ended) or the length is 0.
    virtual bool SendData(const std::uint8_t* bytes, std::uint16_t length) = 0;
    virtual bool IsOpen() const = 0;
};

} // namespace vk::core
