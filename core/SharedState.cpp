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
    watchdogHeld = false;
    failCount = 0;
    passCount = 0;
}

} // namespace vk::core
