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
//
// A sealed job locks the same commands for as long as production mode
// holds: the engineer signed what is programmed, and only the engineer's
// password (Unlock) lets the operator change it. The log settings with the
// trace switch are locked too: a sealed job's records always go to the
// trace. Opening another project stays allowed: that is how the next job
// arrives.

// The first busy slot (counted from 0), or none while every slot is idle.
std::optional<int> BusySlot(const Station& station);

// A command whose programmers wait for their serial numbers holds the job
// as a running operation does.
inline bool JobLocked(const Station& station)
{
    return BusySlot(station).has_value() || station.shared.reservationPending;
}

// True while no operation holds the job. Otherwise the memo names the
// command, the busy slot (or the reservation it waits for) and what the
// operator can do, and the command must not run. For the commands that
// replace the whole job (a project) or only read the chip to the memo.
bool NoOperationHoldsJob(Station& station, const std::string& command);

// Production mode: a sealed job is open and has not been unlocked.
inline bool LockedBySealedJob(const Station& station)
{
    return station.production.Active();
}

// True unless production mode locks what is programmed; then the memo says
// that the command is locked by the sealed job and how to unlock it, and
// the command must not run.
bool MayChangeSealedJob(Station& station, const std::string& command);

// True when the job may change now: neither production mode nor a running
// operation holds it (the memo says which one does).
bool MayChangeJob(Station& station, const std::string& command);

// Sets the controls model's job inputs from production mode (all off while
// it holds) and lets the window show them. Called whenever a job is opened
// and when it is unlocked.
void ShowSealedJobLock(Station& station);

// True unless the station must not produce (productionRefused) or its
// policy admits only sealed jobs and none is open; then the memo says why
// and the command, one that writes chips or starts the programmers' own
// production, must not run.
bool MayWriteChips(Station& station, const std::string& command);

// True unless the station policy admits only sealed jobs: then a command
// that would put data of no sealed job into the images (an object file, EEP
// data, a chip read back) is refused, also after Unlock, with the reason in
// the memo.
bool MayLoadUnsealedData(Station& station, const std::string& command);

// True unless the programmers of the last command still wait for their
// serial numbers; then the memo says so and the command must not run.
bool MayStartProgrammers(Station& station, const std::string& command);

} // namespace vk::core
