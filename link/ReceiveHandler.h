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
// A frame leaves the buffer before it is dispatched, so the handler may be
// entered again for the same slot from inside a dispatch (a modal box keeps
// the event loop running): the nested call appends after the bytes not yet
// consumed and dispatches the frames they complete, each frame once, in
// order. The dispatch reuses the slot's frameBuffer and packetBuffer, so a
// handler takes what it needs from them before it opens a box.
//
// The buffer never overflows: bytes are taken in as much as fits at a time,
// and when the buffer is full without a complete frame in it, the oldest
// bytes are dropped (they cannot be the start of any frame that still fits).
void SlotReceiveData(
    core::Station& station, int slot, const std::uint8_t* bytes, std::size_t length, FrameDispatch& dispatch);

} // namespace vk::link
