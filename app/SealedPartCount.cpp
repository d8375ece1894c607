/*
 * Keeps a sealed job's part count limit through the station ledger while the job is in production
 * mode and its count is switched on. Reserve takes one ledger part per claimed slot before an
 * operation, while ReserveShares asks the ledger to divide what is left among the programmers.
 * Both go through AskLedger, which registers the request with pending_ and passes the answer to
 * Take or TakeShares. parts_ holds the part each slot took: Settle marks it kept or returned once
 * its operation ends, and EndRound returns the parts that never started. A reservation whose asker
 * is gone is given back.
 */
#include "app/SealedPartCount.h"

#include "app/HostName.h"
#include "core/Format.h"
#include "records/Trace.h"

#include <utility>

namespace vk::app {

SealedPartCount::SealedPartCount(
    core::Station& station, records::StationLedger& ledger, PendingReservation& pending)
    : station_(station)
    , ledger_(ledger)
    , pending_(pending)
{ }

// A job is counted only while production mode is active and CheckBoxCtrl is set. SpinEditNum
// becomes the limit sent to the ledger.
std::optional<SealedPartCount::CountedJob> SealedPartCount::Counted() const
{
    const core::Controls& c = station_.controls;
    if (!station_.production.Active() || !c.CheckBoxCtrl)
        return std::nullopt;
    const core::SealedJob& job = *station_.production.job;
    return CountedJob { job.name, job.signature, c.SpinEditNum };
}

void SealedPartCount::Reserve(
    const std::vector<records::SerialClaim>& claims, std::function<void(bool)> done)
{
    AskLedger("The parts of the sealed job's count", false, claims, std::move(done),
        &SealedPartCount::Take);
}

void SealedPartCount::AskLedger(const char* what, bool shares,
    const std::vector<records::SerialClaim>& claims, std::function<void(bool)> done,
    TakeAnswer take)
{
    const std::optional<CountedJob> job = Counted();
    // When there is nothing to count or no slot to claim for, done(true) is called at once and the
    // operation goes ahead without the ledger.
    if (!job || claims.empty())
        return done(true);
    const std::uint64_t ticket = pending_.Ask(what, ledger_.Where(), std::move(done));
    ledger_.ReserveParts({ job->signature, job->limit, claims, HostName(),
                             records::IsoLocalTime(std::chrono::system_clock::now()), shares },
        [this, ticket, claims, take](const records::PartReservation& reservation) {
            // Answered gives the stored done callback, or an empty one when the ticket was already
            // settled, as at a time-out.
            const std::function<void(bool)> asked = pending_.Answered(ticket);
            // Refused at the time-out meanwhile, or the job is no longer
            // counted: what was taken after all is given back.
            const std::optional<CountedJob> counted = asked ? Counted() : std::nullopt;
            if (!counted)
                GiveBack(reservation);
            if (asked)
                asked(counted && (this->*take)(*counted, claims, reservation));
        });
    pending_.Await(ticket);
}

void SealedPartCount::GiveBack(const records::PartReservation& reservation)
{
    // Each part is returned with no slot, so a failure is logged to the memo rather than to a
    // slot's log.
    for (const std::int64_t part : reservation.parts)
        SettleInLedger(part, records::PartState::Returned, std::nullopt);
}

bool SealedPartCount::Take(const CountedJob& job, const std::vector<records::SerialClaim>& claims,
    const records::PartReservation& reservation)
{
    if (!reservation.ok) {
        RefuseReservation(station_,
            reservation.error
                + ". The count of the sealed job cannot be kept without the ledger, so no chip was "
                  "started.");
        return false;
    }
    // An ok answer with no parts means the limit is reached, so no slot gets a part.
    if (reservation.parts.empty()) {
        RefuseReservation(station_,
            core::Format("The sealed job \"%s\" has reached its count limit: %llu parts of %llu "
                         "are programmed or under way (%s). No chip was started.",
                job.name.c_str(), static_cast<unsigned long long>(reservation.counted),
                static_cast<unsigned long long>(job.limit), ledger_.Where().c_str()));
        return false;
    }
    std::string left;
    // Parts go to the claims in order, and claims beyond the parts granted are listed. Example:
    // claims for C1, C2 and C3, two parts granted and 8 counted before give C1 and C2 a part, a
    // count of 8 + 2 = 10, and "C3 do not start".
    for (std::size_t i = 0; i < claims.size(); ++i) {
        if (i < reservation.parts.size())
            parts_[claims[i].slot] = HeldPart { reservation.parts[i], false };
        else
            left += core::Format("%sC%d", left.empty() ? "" : ", ", claims[i].slot + 1);
    }
    // Opens a round so that EndRound knows there may be unstarted parts to return.
    round_ = true;
    const std::uint64_t counted = reservation.counted + reservation.parts.size();
    if (!left.empty())
        core::LogMessage(station_,
            core::Format("The sealed job \"%s\" reaches its count limit with these chips "
                         "(%llu of %llu): %s do not start.",
                job.name.c_str(), static_cast<unsigned long long>(counted),
                static_cast<unsigned long long>(job.limit), left.c_str()));
    return true;
}

void SealedPartCount::ReserveShares(
    const std::vector<records::SerialClaim>& claims, std::function<void(bool)> done)
{
    // Cleared before asking, so a refused or failed request leaves no shares or refusal from an
    // earlier one.
    shares_.reset();
    refusal_.clear();
    AskLedger("The programmers' shares of the sealed job's count", true, claims, std::move(done),
        &SealedPartCount::TakeShares);
}

bool SealedPartCount::TakeShares(const CountedJob& job,
    const std::vector<records::SerialClaim>& claims, const records::PartReservation& reservation)
{
    const auto number = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
    if (!reservation.ok) {
        refusal_ = reservation.error
            + ". The count of the sealed job cannot be divided among the programmers without the "
              "ledger, so no programmer was downloaded.";
        return false;
    }
    std::uint64_t left = 0;
    for (const std::uint64_t share : reservation.shares)
        left += share;
    // Shares that sum to zero mean nothing is left for any programmer.
    if (left == 0) {
        refusal_ = core::Format("The sealed job \"%s\" has reached its count limit: %llu parts of %llu "
                            "are programmed, under way or held by programmers (%s). No programmer "
                            "was downloaded.",
            job.name.c_str(), number(reservation.counted), number(job.limit),
            ledger_.Where().c_str());
        return false;
    }
    shares_.emplace();
    std::string given;
    std::string none;
    // Stops at the shorter of the claims and the shares. Example: shares 3 and 0 for C1 and C2
    // give left = 3, "C1 3", and "C2 get no part and are not downloaded".
    for (std::size_t i = 0; i < claims.size() && i < reservation.shares.size(); ++i) {
        const int slot = claims[i].slot;
        (*shares_)[slot] = static_cast<std::uint32_t>(reservation.shares[i]);
        if (reservation.shares[i] > 0)
            given += core::Format(
                "%sC%d %llu", given.empty() ? "" : ", ", slot + 1, number(reservation.shares[i]));
        else
            none += core::Format("%sC%d", none.empty() ? "" : ", ", slot + 1);
    }
    core::LogMessage(station_,
        core::Format("The sealed job \"%s\": %llu of its %llu parts are left (%s), divided among "
                     "the programmers as their own limits: %s.%s",
            job.name.c_str(), number(left), number(job.limit), ledger_.Where().c_str(),
            given.c_str(),
            none.empty() ? ""
                         : (" " + none + " get no part and are not downloaded.").c_str()));
    return true;
}

void SealedPartCount::EndRound()
{
    // Returns at once unless Take opened a round, and closes the round either way.
    if (!std::exchange(round_, false))
        return;
    // Unstarted parts are returned and their slots cleared; started parts wait for Settle.
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        if (parts_[slot] && !parts_[slot]->started)
            SettleInLedger(
                std::exchange(parts_[slot], std::nullopt)->id, records::PartState::Returned, slot);
}

void SealedPartCount::Settle(int slot, bool kept)
{
    // Only the operation the part was taken for settles it: a read that
    // took the slot while the part was being reserved does not.
    if (!parts_[slot] || !parts_[slot]->started)
        return;
    const HeldPart part = *std::exchange(parts_[slot], std::nullopt);
    // The slot's hold is cleared either way; kept settles the part as Kept, otherwise as Returned.
    SettleInLedger(part.id, kept ? records::PartState::Kept : records::PartState::Returned, slot);
}

void SealedPartCount::SettleInLedger(
    std::int64_t part, records::PartState state, std::optional<int> slot)
{
    // The answer is read only for an error; success needs no further step.
    ledger_.SettlePart(part, state, [this, slot](const std::string& error) {
        if (error.empty())
            return;
        // A part that stays reserved stays counted: the limit is never
        // passed, at worst one chip fewer can be made.
        const std::string text
            = error + ": the part stays counted against the sealed job's count limit.";
        if (slot)
            core::SlotLog(station_, text, *slot);
        else
            core::LogMessage(station_, text);
    });
}

} // namespace vk::app
