#pragma once

#include "records/Ledger.h"
#include "records/Trace.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::records {

// A reservation of serial numbers, as Ledger::Reserve takes it.
struct ReserveRequest
{
    SerialSeries series;
    std::uint32_t first = 0;
    std::uint32_t step = 1;
    std::vector<SerialClaim> claims;
    std::string host;
    std::string time;
};

// A reservation of parts of a sealed job's count, as Ledger::ReserveParts
// takes it, or as Ledger::ReserveShares does when shares is set.
struct PartsRequest
{
    std::string job;
    std::uint64_t limit = 0;
    std::vector<SerialClaim> claims;
    std::string host;
    std::string time;
    bool shares = false;
};

// Where a ledger's lines for the operator go (the memo).
using LedgerNote = std::function<void(const std::string& line)>;

// The ledger as the station's production units reach it, whichever
// backend keeps it (OpenStationLedger chooses): serial numbers, the parts of
// sealed jobs' counts and production records. Every request takes a
// completion that receives the ledger's answer on the UI thread. The local
// ledger calls it before the request returns; the ledger server of a line
// calls it later, once its worker thread has heard from the server. The
// units above never know which of the two they talk to.
class StationLedger
{
public:
    virtual ~StationLedger() = default;

    // Where the ledger is, for the operator's messages: the file's path, or
    // the server's user@host:port/database.
    virtual std::string Where() const = 0;
    // Every request has been answered (a headless run waits for this
    // before it reports and ends).
    virtual bool Idle() const = 0;

    // The highest number handed out in the series, when the ledger can tell
    // at once: the local ledger reads it (error says why it could not). A
    // ledger that answers later gives none and is not asked: its
    // reservation continues after its highest number in the same
    // transaction, and asking before it as well would hold the click up.
    virtual std::optional<std::uint32_t> HighestAtOnce(
        const SerialSeries& series, std::string& error)
        = 0;

    // Ledger::Reserve, answered through done.
    virtual void Reserve(ReserveRequest request, std::function<void(const Reservation&)> done) = 0;
    // Ledger::Settle; done receives the reason the number was not settled,
    // empty when it was.
    virtual void Settle(std::string series, std::uint32_t number, SerialState state,
        std::string chip, std::function<void(const std::string& error)> done)
        = 0;
    // Ledger::ReserveParts (or ReserveShares), answered through done.
    virtual void ReserveParts(
        PartsRequest request, std::function<void(const PartReservation&)> done)
        = 0;
    // Ledger::SettlePart; done receives the reason the part was not settled,
    // empty when it was.
    virtual void SettlePart(
        std::int64_t part, PartState state, std::function<void(const std::string& error)> done)
        = 0;

    // Ledger::CountUnlock, answered through done.
    virtual void CountUnlock(std::string job, UnlockEvent event, std::int64_t at,
        std::function<void(const UnlockTries&)> done)
        = 0;

    // A production record the trace got. The ledger server of a line keeps
    // every station's records; the local ledger keeps none (the day's trace
    // file in the log folder is their place).
    virtual void Store(const TraceRecord& record) = 0;
};

} // namespace vk::records
