/*
 * Runs the serial-number round of one command. Begin checks the series against the ledger and the
 * edits before any slot starts. Reserve asks the ledger for one number per claim through
 * PendingReservation, and Take files the answer in reserved_ by slot. Assign copies a slot's
 * number into assigned_ for its image, and Settle (or Release) marks it Written or Void in the
 * ledger when the slot's operation ends. An answer that arrives after the pending question was
 * given up goes to VoidLateNumbers instead, so each slot's order is Reserve, Assign, then Settle.
 */
#include "app/SerialRound.h"

#include "app/HostName.h"
#include "app/JobSeries.h"
#include "core/Format.h"
#include "data/AddressDialogs.h"
#include "data/SerialNumbers.h"
#include "records/Trace.h"

#include <algorithm>
#include <utility>

namespace vk::app {

SerialRound::SerialRound(
    core::Station& station, records::StationLedger& ledger, PendingReservation& pending)
    : station_(station)
    , ledger_(ledger)
    , pending_(pending)
{ }

// A ledger error refuses the command. When the ledger has no highest number at once, or SNEdit1
// holds no number, the edit is left as it is and the command may go on. Example: the highest is
// 0x100 and the step is 2, so the following number is 0x102. An edit showing 0x101 is moved up to
// 0x102, while one showing 0x105 stays and is only logged.
bool SerialRound::ContinueSerialNumbers()
{
    const records::SerialSeries series = JobSeries(station_);
    const std::string& name = series.name;
    std::string error;
    const std::optional<std::uint32_t> highest = ledger_.HighestAtOnce(series, error);
    if (!error.empty()) {
        RefuseReservation(station_,
            error
                + ". Without the ledger a serial number could be handed out twice: make the log "
                  "folder writable. No chip was started.");
        return false;
    }
    // continuedFor_ is set even on the early return below, so the "continue at" message for an
    // edit already past the ledger appears only the first time a series is consulted this run.
    const bool firstLook = continuedFor_ != name;
    continuedFor_ = name;
    core::Controls& c = station_.controls;
    const std::optional<std::uint32_t> shown = data::ParseSettingNumber(c.SNEdit1);
    if (!highest || !shown)
        return true;
    const std::string path = ledger_.Where();
    // Only the low 16 bits of GainEdit count, and a missing value counts as 1. A step of 0 is
    // taken as 1 here, so the following number is always above the highest; Begin refuses a step
    // of 0 separately.
    const std::uint32_t step = data::ParseSettingNumber(c.GainEdit).value_or(1) & 0xFFFF;
    const std::uint64_t following = std::uint64_t { *highest } + (step == 0 ? 1 : step);
    // Example: a highest of 0xFFFFFFFF with step 1 gives 0x100000000, so the series is exhausted.
    if (following > 0xFFFFFFFFu) {
        RefuseReservation(station_,
            core::Format("Serial numbers of \"%s\" exhausted: 0x%0.8x has been handed out (%s) and "
                         "the next would pass 0xFFFFFFFF. No chip was started.",
                name.c_str(), *highest, path.c_str()));
        return false;
    }
    const auto next = static_cast<std::uint32_t>(following);
    if (*shown >= next) {
        if (firstLook)
            core::LogMessage(station_,
                core::Format("Serial numbers of \"%s\" continue at 0x%0.8x; the highest recorded "
                             "in %s is 0x%0.8x.",
                    name.c_str(), *shown, path.c_str(), *highest));
        return true;
    }
    // Written in decimal when ChkBoxSNDP is set, otherwise as 0x with eight hex digits.
    c.SNEdit1 = c.ChkBoxSNDP ? core::Format("%u", next) : core::Format("0x%0.8x", next);
    station_.ui.ControlsChanged();
    core::LogMessage(station_,
        core::Format("Serial numbers of \"%s\" continue at 0x%0.8x, after 0x%0.8x recorded in %s.",
            name.c_str(), next, *highest, path.c_str()));
    return true;
}

// ContinueSerialNumbers may rewrite SNEdit1 first, so the SNValue collected afterwards already
// lies past the ledger's highest.
bool SerialRound::Begin(int count)
{
    if (!ContinueSerialNumbers() || !data::CollectSerialNumberSettings(station_))
        return false;
    const core::SerialNumberSettings& serial = station_.shared.serial;
    if (serial.SNStep == 0) {
        RefuseReservation(station_,
            core::Format(
                "The serial-number step (序列号增量) is 0: every chip would get the number "
                "0x%0.8x. Set a step of at least 1. No chip was started.",
                serial.SNValue));
        return false;
    }
    // Example: SNValue 0xFFFFFFF0, step 8 and 3 chips give 0xFFFFFFF0 + 16 = 0x100000000, which is
    // refused. A count of 0 or 1 checks SNValue alone.
    const std::uint64_t last = serial.SNValue
        + std::uint64_t { serial.SNStep } * static_cast<std::uint64_t>(std::max(count - 1, 0));
    if (last > 0xFFFFFFFFu) {
        RefuseReservation(station_,
            core::Format("Serial numbers of \"%s\" exhausted: %d chips from 0x%0.8x in steps of %u "
                         "would pass 0xFFFFFFFF. Set a new first number (序列号1初值). No chip was "
                         "started.",
                JobSeries(station_).name.c_str(), count, serial.SNValue, unsigned { serial.SNStep }));
        return false;
    }
    return true;
}

void SerialRound::Reserve(
    const std::vector<records::SerialClaim>& claims, std::function<void(bool)> done)
{
    // Without claims the ledger is not asked at all.
    if (claims.empty())
        return done(true);
    const records::SerialSeries series = JobSeries(station_);
    const core::SerialNumberSettings& serial = station_.shared.serial;
    const std::uint64_t ticket
        = pending_.Ask("The serial numbers", ledger_.Where(), std::move(done));
    ledger_.Reserve({ series, serial.SNValue, serial.SNStep, claims, HostName(),
                        records::IsoLocalTime(std::chrono::system_clock::now()) },
        [this, ticket, name = series.name, claims](const records::Reservation& reservation) {
            // A non-empty callback means the command still waits for this answer. An empty one
            // means the question was given up, so whatever was reserved now is voided.
            if (const std::function<void(bool)> asked = pending_.Answered(ticket))
                return asked(Take(name, claims, reservation));
            VoidLateNumbers(name, reservation);
        });
    pending_.Await(ticket);
}

void SerialRound::VoidLateNumbers(
    const std::string& series, const records::Reservation& reservation)
{
    // A failed reservation holds no numbers, so there is nothing to void.
    if (!reservation.ok)
        return;
    core::LogMessage(station_,
        core::Format(
            "%s answered after the command was refused: the serial numbers it reserved then "
            "(0x%0.8x, %d in all) are void and never handed out.",
            ledger_.Where().c_str(), reservation.numbers.front(),
            static_cast<int>(reservation.numbers.size())));
    for (const std::uint32_t number : reservation.numbers)
        SettleNumber(series, number, records::SerialState::Void, std::nullopt);
}

bool SerialRound::Take(const std::string& series, const std::vector<records::SerialClaim>& claims,
    const records::Reservation& reservation)
{
    if (!reservation.ok) {
        RefuseReservation(station_,
            reservation.error
                + ". The serial numbers could not be reserved, so no chip was started.");
        return false;
    }
    core::SerialNumberSettings& serial = station_.shared.serial;
    const std::uint32_t first = reservation.numbers.front();
    // The edit and SNValue follow the ledger so that the next round starts after the numbers it
    // actually gave out.
    if (first != serial.SNValue) {
        // Another station or run sharing the ledger took the numbers since
        // the edit was read.
        core::LogMessage(station_,
            core::Format(
                "Serial numbers of \"%s\" continue at 0x%0.8x: 0x%0.8x was taken meanwhile (%s).",
                series.c_str(), first, serial.SNValue, ledger_.Where().c_str()));
        serial.SNValue = first;
        core::Controls& c = station_.controls;
        c.SNEdit1 = c.ChkBoxSNDP ? core::Format("%u", first) : core::Format("0x%0.8x", first);
        station_.ui.ControlsChanged();
    }
    // The i-th claim's slot gets the i-th reserved number, so claims and numbers must line up in
    // order.
    for (std::size_t i = 0; i < claims.size(); ++i)
        reserved_[claims[i].slot] = ReservedSerial { series, reservation.numbers[i] };
    return true;
}

std::uint32_t SerialRound::Assign(int slot)
{
    // A number must have been reserved for the slot first: value() throws std::bad_optional_access
    // otherwise.
    const std::uint32_t number = reserved_[slot].value().number;
    assigned_[slot] = number;
    return number;
}

void SerialRound::Settle(int slot, bool written)
{
    // A slot without a reserved number is ignored, so calling Settle after Release, or calling it
    // twice, does nothing.
    if (!reserved_[slot])
        return;
    // The slot is cleared before the ledger is asked, so a later Settle on it finds nothing.
    const ReservedSerial reserved = *std::exchange(reserved_[slot], std::nullopt);
    SettleNumber(reserved.series, reserved.number,
        written ? records::SerialState::Written : records::SerialState::Void, slot);
}

void SerialRound::SettleNumber(const std::string& series, std::uint32_t number,
    records::SerialState state, std::optional<int> slot)
{
    // An empty error means the ledger recorded the state. On failure the number stays reserved;
    // late numbers have no slot, so their failure goes to the memo.
    ledger_.Settle(series, number, state, station_.chip.modelName,
        [this, number, slot](const std::string& error) {
            if (error.empty())
                return;
            const std::string text = error
                + core::Format(
                    ": serial number 0x%0.8x stays reserved (it is never handed out again).",
                    number);
            if (slot)
                core::SlotLog(station_, text, *slot);
            else
                core::LogMessage(station_, text);
        });
}

} // namespace vk::app
