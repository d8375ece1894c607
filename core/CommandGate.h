#pragma once

#include "core/Station.h"

#include <optional>
#include <string>

namespace vk::core {

// The one place that decides whether a command that changes the job may
// start: the images, the chip, the option bytes, the serial-number and
// blank-fill settings are what every running operation sends and compares
// block by block, so they stay as they are while any slot works. A read
// into the images is an operation of its own and waits the same way. The
// commands ask MayChangeJob; the window disables their controls while
// JobLocked holds.

// The first busy slot (counted from 0), or none while every slot is idle.
std::optional<int> BusySlot(const Station& station);

// A command whose programmers wait for their serial numbers holds the job
// as a running operation does.
inline bool JobLocked(const Station& station)
{
    return BusySlot(station).has_value() || station.shared.reservationPending;
}

// True when the job may change now. Otherwise the memo names the command,
// the busy slot (or the reservation it waits for) and what the operator can
// do, and the command must not run.
bool MayChangeJob(Station& station, const std::string& command);

// True unless the programmers of the last command still wait for their
// serial numbers; then the memo says so and the command must not run.
bool MayStartProgrammers(Station& station, const std::string& command);

} // namespace vk::core
