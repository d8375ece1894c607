#include "link/ReceiveHandler.h"

#include "link/Framing.h"

#include <algorithm>
#include <cstring>

namespace vk::link {

namespace {

constexpr std::uint16_t kReceiveWatchdogTicks = 1000;

// Cuts and dispatches every complete frame, then moves the bytes from where
// the last unsuccessful search began to the start of the buffer.
void DispatchFrames(core::Station& station, int slot, FrameDispatch& dispatch)
{
    core::ProgrammerSlot& state = station.shared.slots[slot];
    std::uint16_t position = 0;
    std::uint16_t keep = 0;
    std::uint16_t frameLength = 0;
    while (true) {
        keep = position;
        if (!CutFrame(state, position, frameLength))
            break;
        if (state.linked)
            dispatch.RunDispatch(slot, frameLength);
        else
            dispatch.LinkDispatch(slot, frameLength);
    }
    // A dispatch may have emptied the buffer (a new command start); then
    // nothing is left to keep.
    if (keep >= state.rxCount) {
        state.rxCount = 0;
        return;
    }
    const std::uint16_t remaining = static_cast<std::uint16_t>(state.rxCount - keep);
    std::memmove(state.receiveBuffer.data(), state.receiveBuffer.data() + keep, remaining);
    state.rxCount = remaining;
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
