#pragma once

#include "app/PendingReservation.h"
#include "core/Station.h"
#include "records/StationLedger.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vk::app {

// The serial-number round of a command that hands out count numbers
// on-line: it begins (the series continues after the ledger), reserves the
// numbers of every slot it starts in the ledger in one transaction, assigns
// each started slot its number and settles it when the slot's programming
// ends: written when it succeeded, else void (never handed out again). The
// series is the job's (JobSeries), whatever file the job came from.
class SerialRound
{
public:
    SerialRound(core::Station& station, records::StationLedger& ledger, PendingReservation& pending);

    // Whether a command that hands out count numbers on-line may start, the
    // one decision every such command makes before its first number goes
    // into the image: the series continues after the ledger's highest
    // number (when the ledger can tell at once; the memo says where), the
    // edits are collected (a field that is no number shows the conversion
    // error), a step of 0 is refused (every chip would get the same number)
    // and so is a series that would pass 0xFFFFFFFF. False when the command
    // must not start (the reason has been shown).
    bool Begin(int count);
    // Reserves in the ledger, in one transaction, the numbers of every slot
    // the command starts (the first started slot gets SNValue, the next
    // SNValue + SNStep, ...; after the ledger's highest when another station
    // took them meanwhile), then calls done: true when the slots may start,
    // false when the numbers cannot be reserved (no slot may start; the memo
    // and a warning box have said why). A ledger that answers later keeps
    // the job locked meanwhile and may be refused at the time-out
    // (PendingReservation); numbers it reserves after that are void.
    void Reserve(
        const std::vector<records::SerialClaim>& claims, std::function<void(bool reserved)> done);
    // Whether the slot holds a reserved number that its programming has not
    // settled yet.
    bool HasReserved(int slot) const { return reserved_[slot].has_value(); }
    // A slot whose numbers were reserved did not start: its number is void
    // (it is never handed out again).
    void Release(int slot) { Settle(slot, false); }
    // The number reserved for the slot, which its programming writes.
    std::uint32_t Assign(int slot);
    // The slot's operation starts: the number assigned to it, if any, which
    // its record names.
    std::optional<std::uint32_t> TakeAssigned(int slot)
    {
        return std::exchange(assigned_[slot], std::nullopt);
    }
    // The slot's operation ended: its reserved number is written or void.
    void Settle(int slot, bool written);

private:
    // The series continues after the highest number the ledger holds for
    // it: the edit moves on past it.
    bool ContinueSerialNumbers();
    // The ledger's answer to a reservation: the numbers go to their slots,
    // or the command is refused. True when the slots may start.
    bool Take(const std::string& series, const std::vector<records::SerialClaim>& claims,
        const records::Reservation& reservation);
    // The ledger answered after the command was refused: the numbers it
    // reserved then are void.
    void VoidLateNumbers(const std::string& series, const records::Reservation& reservation);
    // Marks a handed-out number written or void in the ledger; a failure
    // goes to the slot's log (or the memo without one).
    void SettleNumber(const std::string& series, std::uint32_t number, records::SerialState state,
        std::optional<int> slot);

    core::Station& station_;
    records::StationLedger& ledger_;
    PendingReservation& pending_;
    // The number reserved for the slot and its series, until its
    // programming ends.
    struct ReservedSerial
    {
        std::string series;
        std::uint32_t number = 0;
    };
    std::array<std::optional<ReservedSerial>, core::kMaxSlots> reserved_;
    // The number assigned to the slot's programming, until it starts.
    std::array<std::optional<std::uint32_t>, core::kMaxSlots> assigned_;
    // The series whose ledger has been consulted this run.
    std::optional<std::string> continuedFor_;
};

} // namespace vk::app
