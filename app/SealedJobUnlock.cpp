/*
 * Leaves production mode when the engineer's password matches the sealed job's hash, with every
 * try counted in the station ledger under the job's signature. Unlock first counts an Asked event.
 * Its callback lets AskPassword decide whether a password may be given, and a wrong password is
 * counted again before WrongPasswordCounted says how many tries are left or until when Unlock is
 * locked. production.unlockAsking stays true while a ledger answer is outstanding, so a second
 * Unlock is turned away. The job's name and signature are copied before each wait, because the job
 * may be replaced before the answer comes.
 */
#include "app/SealedJobUnlock.h"

#include "core/Clock.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "seal/UnlockPassword.h"

#include <optional>
#include <string>

namespace vk::app {

namespace {

using Clock = std::chrono::system_clock;

std::int64_t Seconds(Clock::time_point when)
{
    // Gives whole seconds since the epoch, the unit handed to the ledger and turned back into a
    // time point by LockedUntil.
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// The local time of day of a moment, as the memo shows times.
std::string TimeOfDay(Clock::time_point when)
{
    return core::LocalTimeText(when, "%H:%M:%S");
}

void Refuse(core::Station& station, const std::string& text)
{
    core::LogMessage(station, text);
    station.ui.ShowMessage(core::MessageKind::Warning, text, core::MessageButtons::Ok);
}

// Until when Unlock is locked by the wrong passwords counted: each
// kUnlockTries-th in a row locks it for kUnlockLockout from when it came.
std::optional<Clock::time_point> LockedUntil(const records::UnlockTries& tries)
{
    // Only a count that is a whole multiple of kUnlockTries locks. With 3, wrong = 3 locks until
    // lastWrong plus one minute, wrong = 4 does not lock, and wrong = 6 locks again.
    if (tries.wrong == 0 || tries.wrong % kUnlockTries != 0)
        return std::nullopt;
    return Clock::time_point(std::chrono::seconds(tries.lastWrong)) + kUnlockLockout;
}

// The ledger's answer belongs to the job still open and still locked.
bool StillLocked(const core::Station& station, const std::string& signature)
{
    // The signature is compared so that an answer for a job that was closed, replaced or already
    // unlocked is dropped.
    return station.production.Active() && station.production.job->signature == signature;
}

void WrongPasswordCounted(
    core::Station& station, const std::string& name, const records::UnlockTries& tries)
{
    if (!tries.ok) {
        Refuse(station,
            core::Format("Unlock: wrong password; the sealed job %s stays locked. %s: the wrong "
                         "password could not be counted.",
                name.c_str(), tries.error.c_str()));
        return;
    }
    if (const std::optional<Clock::time_point> until = LockedUntil(tries)) {
        Refuse(station,
            core::Format("Unlock: wrong password, %d times in a row; Unlock is locked until %s.",
                kUnlockTries, TimeOfDay(*until).c_str()));
        return;
    }
    // Tries left before the next lock: wrong = 1 gives 3 - 1 = 2 and wrong = 2 gives 1.
    Refuse(station,
        core::Format("Unlock: wrong password; the sealed job %s stays locked (%d more tries before "
                     "Unlock is locked for a minute).",
            name.c_str(), kUnlockTries - static_cast<int>(tries.wrong % kUnlockTries)));
}

// The tries counted so far allow a password: it is asked for and checked.
void AskPassword(
    core::Station& station, records::StationLedger& ledger, const records::UnlockTries& tries)
{
    core::SealedJobLock& production = station.production;
    const std::string name = production.job->name;
    const std::string signature = production.job->signature;
    // A ledger that cannot count refuses the try, because a wrong password could not be counted.
    if (!tries.ok) {
        Refuse(station,
            core::Format("Unlock: %s. Wrong passwords are counted in the ledger, so Unlock cannot "
                         "be tried without it; the sealed job %s stays locked.",
                tries.error.c_str(), name.c_str()));
        return;
    }
    const Clock::time_point now = station.clock.Now();
    // A lock holds only until its minute has passed. After that, the count, still a multiple of
    // kUnlockTries, allows a password again.
    if (const std::optional<Clock::time_point> until = LockedUntil(tries); until && now < *until) {
        Refuse(station,
            core::Format(
                "生产模式: Unlock is locked after %d wrong passwords until %s; try again then.",
                kUnlockTries, TimeOfDay(*until).c_str()));
        return;
    }
    const std::optional<std::string> password = station.ui.AskText("Unlock",
        core::Format("生产模式: the engineer's password unlocks the sealed job %s:", name.c_str()),
        true);
    // The job may have been replaced while the question was open.
    if (!password || !StillLocked(station, signature)) {
        core::LogMessage(station,
            core::Format("Unlock cancelled: the sealed job %s stays locked.", name.c_str()));
        return;
    }
    if (!seal::UnlockPasswordMatches(production.job->passwordHash, *password)) {
        // Set again while the wrong password is counted, so no second Unlock can start before the
        // count is known; the callback clears it.
        production.unlockAsking = true;
        ledger.CountUnlock(signature, records::UnlockEvent::Wrong, Seconds(now),
            [&station, name](const records::UnlockTries& counted) {
                station.production.unlockAsking = false;
                WrongPasswordCounted(station, name, counted);
            });
        return;
    }
    // The password matched, so production mode ends at once, before the ledger is told.
    production.unlocked = true;
    core::LogMessage(station,
        core::Format(
            "生产模式 ended: the sealed job %s was unlocked with the engineer's password; what is "
            "programmed may be changed again.",
            name.c_str()));
    core::ShowSealedJobLock(station);
    // A Right event is counted after unlocking. If it fails, the earlier wrong passwords stay
    // counted and only the memo says so.
    ledger.CountUnlock(signature, records::UnlockEvent::Right, Seconds(now),
        [&station](const records::UnlockTries& cleared) {
            if (!cleared.ok)
                core::LogMessage(station,
                    cleared.error + ": the wrong Unlock passwords given before stay counted.");
        });
}

} // namespace

void Unlock(core::Station& station, records::StationLedger& ledger)
{
    core::SealedJobLock& production = station.production;
    if (!production.job) {
        core::LogMessage(station, "Unlock: no sealed job is open; nothing is locked.");
        return;
    }
    const std::string& name = production.job->name;
    if (production.unlocked) {
        core::LogMessage(
            station, core::Format("Unlock: the sealed job %s is unlocked already.", name.c_str()));
        return;
    }
    if (production.unlockAsking) {
        core::LogMessage(station,
            core::Format("Unlock: the ledger %s has not answered the last Unlock yet; try again "
                         "when it has.",
                ledger.Where().c_str()));
        return;
    }
    // The tries counted so far decide whether a password may be given.
    production.unlockAsking = true;
    const std::string signature = production.job->signature;
    ledger.CountUnlock(signature, records::UnlockEvent::Asked, Seconds(station.clock.Now()),
        [&station, &ledger, signature](const records::UnlockTries& tries) {
            station.production.unlockAsking = false;
            // Skipped when the job changed or was unlocked while the ledger was answering.
            if (StillLocked(station, signature))
                AskPassword(station, ledger, tries);
        });
}

} // namespace vk::app
