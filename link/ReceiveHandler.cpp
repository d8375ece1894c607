#include "link/ReceiveHandler.h"

#include "link/Framing.h"

#include <algorithm>
#include <cstring>

namespace vk::link {

namespace {

constexpr std::uint16_t kReceiveWatchdogTicks = 1000;

// Cuts every complete frame and dispatches it. Each frame is taken out of
// the buffer before it is dispatched: a handler may open a modal box that
// keeps the event loop running, and a receive event for this slot that
// arrives meanwhile must find only the bytes not yet consumed, append after
// them and dispatch what they complete. Bytes from where the last,
// unsuccessful search began stay at the buffer's start.
void DispatchFrames(core::Station& station, int slot, FrameDispatch& dispatch)
{
    core::ProgrammerSlot& state = station.shared.slots[slot];
    while (true) {
        std::uint16_t position = 0;
        std::uint16_t frameLength = 0;
        if (!CutFrame(state, position, frameLength))
            return;
        const std::uint16_t remaining = static_cast<std::uint16_t>(state.rxCount - position);
        std::memmove(state.receiveBuffer.data(), state.receiveBuffer.data() + position, remaining);
        state.rxCount = remaining;
        if (state.linked)
            dispatch.RunDispatch(slot, frameLength);
        else
            dispatch.LinkDispatch(slot, frameLength);
    }
}

void DropOldest(core::ProgrammerSlot& state, std::size_t count)
{
    const std::size_t remaining = state.rxCount - count;
    std::memmove(state.receiveBuffer.data(), state.receiveBuffer.data() + count, remaining);
    state.rxCount = static_cast<std::uint16_t>(remaining);
}

} // namespace

void SlotReceiveData(
    core::Station& station, int slot, const std::uint8_t* bytes, std::size_t length, FrameDispatch& dispatch)
{
    core::ProgrammerSlot& state = station.shared.slots[slot];
    state.watchdog = kReceiveWatchdogTicks;
    constexpr std::size_t capacity = core::kReceiveBufferSize;
    while (length > 0) {
        if (state.rxCount == capacity)
            DropOldest(state, std::min(length, capacity));
        const std::size_t taken = std::min(length, capacity - state.rxCount);
        std::memcpy(state.receiveBuffer.data() + state.rxCount, bytes, taken);
        state.rxCount = static_cast<std::uint16_t>(state.rxCount + taken);
        bytes += taken;
        length -= taken;
        DispatchFrames(station, slot, dispatch);
    }
}

} // namespace vk::link
