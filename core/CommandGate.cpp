#include "core/CommandGate.h"

#include "core/Format.h"

namespace vk::core {

std::optional<int> BusySlot(const Station& station)
{
    for (int slot = 0; slot < kMaxSlots; ++slot)
        if (station.shared.slots[slot].busy)
            return slot;
    return std::nullopt;
}

bool MayStartProgrammers(Station& station, const std::string& command)
{
    if (!station.shared.reservationPending)
        return true;
    LogMessage(station,
        Format(
            "%s refused: the serial numbers of the programmers just started are being reserved at "
            "the ledger server; they start when it answers (or the command is refused after a few "
            "seconds).",
            command.c_str()));
    return false;
}

bool MayChangeJob(Station& station, const std::string& command)
{
    if (!MayStartProgrammers(station, command))
        return false;
    const std::optional<int> busy = BusySlot(station);
    if (!busy)
        return true;
    LogMessage(station,
        Format("%s refused: C%d is still working, and the job must not change under a running operation; "
               "wait until every programmer has finished.",
            command.c_str(), *busy + 1));
    return false;
}

} // namespace vk::core
