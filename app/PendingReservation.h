#pragma once

#include "core/Station.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vk::app {

// The one reservation (of serial numbers or of a sealed job's parts) whose
// answer a command waits for. A ledger that answers at once leaves no trace
// here. While a ledger that answers later has not, the job is locked
// (SharedState::reservationPending, which the window shows), and one that
// has not answered within kTimeOut refuses the command: its answer then
// comes too late, and the unit that asked gives back what it reserved.
class PendingReservation
{
public:
    static constexpr std::chrono::seconds kTimeOut { 3 };

    explicit PendingReservation(core::Station& station)
        : station_(station)
    { }

    // A reservation is asked of the ledger where: what names it in the
    // refusal at the time-out ("The serial numbers"), done receives whether
    // the command's slots may start. Returns the reservation's ticket.
    std::uint64_t Ask(std::string what, std::string where, std::function<void(bool)> done);
    // The request has gone to the ledger: unanswered yet, the reservation
    // holds the job locked.
    void Await(std::uint64_t ticket);
    // The ledger's answer to the ticket's reservation has come: the done of
    // the command that waits for it, or none when the command was refused
    // at the time-out.
    std::function<void(bool)> Answered(std::uint64_t ticket);
    // Called at every tick of the station's timer: a reservation not
    // answered in time is refused with the reason.
    void CheckTimeOut();

private:
    struct Asked
    {
        std::uint64_t ticket = 0;
        std::string what;
        std::string where;
        std::chrono::steady_clock::time_point deadline;
        std::function<void(bool)> done;
        // The job has been locked for it.
        bool locking = false;
    };
    // The reservation has its answer or is refused: the job is no longer
    // locked for it.
    Asked End();

    core::Station& station_;
    std::optional<Asked> asked_;
    std::uint64_t lastTicket_ = 0;
};

// A command cannot hand out its serial numbers or its parts: the memo and a
// warning box say why, and no chip starts.
void RefuseReservation(core::Station& station, const std::string& reason);

} // namespace vk::app
