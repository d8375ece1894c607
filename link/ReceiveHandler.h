#pragma once

#include "core/Station.h"

#include <cstddef>
#include <cstdint>

namespace vk::link {

// Where the receive handler hands each complete frame: the run-mode
// dispatch for a linked slot, the link-mode dispatch (handshake) otherwise.
// The frame is in the slot's frameBuffer.
class FrameDispatch
{
public:
    virtual ~FrameDispatch() = default;
    virtual void RunDispatch(int slot, std::uint16_t frameLength) = 0;
    virtual void LinkDispatch(int slot, std::uint16_t frameLength) = 0;
};

// The receive handler of slot n's channel (SPComm n+1): reloads the
// watchdog, appends the bytes to receiveBuffer, dispatches every complete
// frame in order and keeps the unconsumed tail at the buffer's start.
//
// The buffer never overflows: bytes are taken in as much as fits at a time,
// and when the buffer is full without a complete frame in it, the oldest
// bytes are dropped (they cannot be the start of any frame that still fits).
void SlotReceiveData(
    core::Station& station, int slot, const std::uint8_t* bytes, std::size_t length, FrameDispatch& dispatch);

} // namespace vk::link
