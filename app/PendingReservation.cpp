/*
 * Holds at most one serial-number or part reservation that waits for a ledger's answer, under a
 * ticket that grows with each Ask. Await locks the job through the shared reservationPending flag.
 * Answered or CheckTimeOut then ends the wait through End, which lifts that lock. An answer whose
 * ticket no longer matches gets no done back.
 */
#include "app/PendingReservation.h"

#include "core/Format.h"

#include <utility>

namespace vk::app {

std::uint64_t PendingReservation::Ask(
    std::string what, std::string where, std::function<void(bool)> done)
{
    // A new Ask replaces any reservation still held, so the earlier ticket no longer matches in
    // Await or Answered.
    asked_ = Asked { ++lastTicket_, std::move(what), std::move(where),
        std::chrono::steady_clock::now() + kTimeOut, std::move(done), false };
    return lastTicket_;
}

void PendingReservation::Await(std::uint64_t ticket)
{
    // A stale ticket, or none held, leaves the job unlocked.
    if (!asked_ || asked_->ticket != ticket)
        return;
    asked_->locking = true;
    station_.shared.reservationPending = true;
    // The window locks the job's controls meanwhile.
    station_.ui.ControlsChanged();
}

std::function<void(bool)> PendingReservation::Answered(std::uint64_t ticket)
{
    if (!asked_ || asked_->ticket != ticket)
        return {};
    return End().done;
}

PendingReservation::Asked PendingReservation::End()
{
    // The reservation is taken out before its done runs, so a done that asks again is not wiped
    // out afterwards.
    Asked ended = *std::exchange(asked_, std::nullopt);
    if (ended.locking) {
        station_.shared.reservationPending = false;
        station_.ui.ControlsChanged();
    }
    return ended;
}

void PendingReservation::CheckTimeOut()
{
    if (!asked_ || std::chrono::steady_clock::now() < asked_->deadline)
        return;
    // Ending first lifts the lock before the warning box appears and before done(false) runs.
    const Asked asked = End();
    RefuseReservation(station_,
        core::Format("The serial-number ledger %s did not answer within %d s. %s "
                     "could not be reserved, so no chip was started; check the network and the "
                     "server, then start again.",
            asked.where.c_str(), static_cast<int>(kTimeOut.count()), asked.what.c_str()));
    asked.done(false);
}

void RefuseReservation(core::Station& station, const std::string& reason)
{
    core::LogMessage(station, reason);
    station.ui.ShowMessage(core::MessageKind::Warning, reason, core::MessageButtons::Ok);
}

} // namespace vk::app
