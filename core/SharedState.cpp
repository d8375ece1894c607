/*
 * Returns a slot's counters and flags to their declared defaults, and checks the slots in use for
 * a running operation.
 */
#include "core/SharedState.h"

namespace vk::core {

void ProgrammerSlot::Reset()
{
    rxCount = 0;
    watchdog = 200;
    opState = kNoStep;
    blockEnd = 0;
    blockPos = 0;
    upgrading = false;
    linked = false;
    autoChain = false;
    busy = false;
    timedProgress = false;
    failCount = 0;
    passCount = 0;
    countShare.reset();
}

bool AnySlotBusy(const SharedState& shared)
{
    // Slots at or past slotCount are never checked.
    for (int slot = 0; slot < shared.slotCount; ++slot)
        if (shared.slots[slot].busy)
            return true;
    return false;
}

} // namespace vk::core
