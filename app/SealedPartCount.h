#pragma once

#include "app/PendingReservation.h"
#include "core/Station.h"
#include "records/StationLedger.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::app {

// A sealed job's count limit, kept by the station itself across restarts
// and, with a ledger server, across the stations of a line: the job in
// production mode whose count limit is on ("限制烧写总数", the limit in
// SpinEditNum). A programming command reserves one part of the count per
// slot it starts, as many as the limit leaves; the slot's operation keeps
// its part once the chip may hold the image (its program step wrote it,
// whatever the later steps say) and gives it back when it cannot.
// An unsealed job or one without a limit is not counted.
class SealedPartCount
{
public:
    SealedPartCount(
        core::Station& station, records::StationLedger& ledger, PendingReservation& pending);

    // Reserves in the ledger, in one transaction, one part of the job's
    // count per claim, as many as the limit leaves: the slots left out are
    // named in the memo and do not start. Then calls done: true when some
    // slots may start (those MayStart allows), false when none may (the
    // limit has been reached, or the ledger cannot count: the memo and a
    // warning box have said why). A ledger that answers later keeps the job
    // locked meanwhile, as for serial numbers (PendingReservation); parts
    // it reserves after the time-out are given back.
    void Reserve(
        const std::vector<records::SerialClaim>& claims, std::function<void(bool reserved)> done);
    // Whether a programming command may start the slot: while its parts are
    // handed out, only a slot that holds one.
    bool MayStart(int slot) const { return !round_ || (parts_[slot] && !parts_[slot]->started); }
    // The slot starts with its part: the operation that ends next on it
    // keeps the part or gives it back.
    void PartStarts(int slot)
    {
        if (parts_[slot])
            parts_[slot]->started = true;
    }
    // The command has started its slots: a part whose slot did not start
    // is given back.
    void EndRound();
    // The slot's operation ended: its part is kept when the chip may hold
    // the image (OperationEnd::chipWritten), else given back.
    void Settle(int slot, bool kept);

    // A download for stand-alone work: the programmers count their chips
    // themselves, each up to the limit its download sends. For the counted
    // job, what the limit leaves is reserved in the ledger in one
    // transaction and divided among the claims, each programmer's share its
    // own limit (ShareOf); the memo names the shares, and a slot whose share
    // is 0 is not downloaded. The shares stay counted. Then calls done: true
    // when some slots may be downloaded (those Downloads allows), false when
    // none may (the limit is reached, or the ledger cannot count: Refusal
    // says why, for the caller to show; empty when the ledger's time-out
    // was shown already).
    void ReserveShares(
        const std::vector<records::SerialClaim>& claims, std::function<void(bool reserved)> done);
    // Whether the download may go to the slot, and the count limit it then
    // sends (none: the job's own).
    bool Downloads(int slot) const { return !shares_ || (*shares_)[slot] > 0; }
    std::optional<std::uint32_t> ShareOf(int slot) const
    {
        return shares_ ? std::optional<std::uint32_t>((*shares_)[slot]) : std::nullopt;
    }
    // Why the last reservation was refused.
    const std::string& Refusal() const { return refusal_; }

private:
    // The job whose parts are counted, none when there is no such job.
    struct CountedJob
    {
        std::string name;
        std::string signature;
        std::uint64_t limit = 0;
    };
    std::optional<CountedJob> Counted() const;
    // The ledger's answer: the parts go to their slots, or the command is
    // refused. True when some slots may start.
    bool Take(const CountedJob& job, const std::vector<records::SerialClaim>& claims,
        const records::PartReservation& reservation);
    void GiveBack(const records::PartReservation& reservation);
    // The ledger's answer to ReserveShares: the slots' shares, or the
    // download is refused. True when some slot may be downloaded.
    bool TakeShares(const CountedJob& job, const std::vector<records::SerialClaim>& claims,
        const records::PartReservation& reservation);
    // Reserves the counted job's parts (or, with shares, the programmers'
    // shares) for claims, what a pending question on the ledger names, and
    // hands the ledger's answer to take; done hears whether slots may go.
    // Without a counted job or claims, done(true) at once.
    using TakeAnswer = bool (SealedPartCount::*)(const CountedJob&,
        const std::vector<records::SerialClaim>&, const records::PartReservation&);
    void AskLedger(const char* what, bool shares, const std::vector<records::SerialClaim>& claims,
        std::function<void(bool)> done, TakeAnswer take);

    void SettleInLedger(std::int64_t part, records::PartState state, std::optional<int> slot);

    core::Station& station_;
    records::StationLedger& ledger_;
    PendingReservation& pending_;
    // The part the slot holds, until its operation ends; started once the
    // slot has started with it.
    struct HeldPart
    {
        std::int64_t id = 0;
        bool started = false;
    };
    std::array<std::optional<HeldPart>, core::kMaxSlots> parts_;
    // A programming command's parts are handed out and its slots not yet
    // started.
    bool round_ = false;
    // The last download's shares per slot; none when the job was not
    // counted.
    std::optional<std::array<std::uint32_t, core::kMaxSlots>> shares_;
    // Why the last download was refused.
    std::string refusal_;
};

} // namespace vk::app
