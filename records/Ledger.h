#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::records {

// The serial-number ledger, wherever it is kept: one SQLite file in the log
// folder of one machine (SerialLedger), or a PostgreSQL server that the
// stations of a line share (PgLedger). The station above it never knows
// which one it talks to. A series is what the numbers belong to (the job's
// series: its chip model and serial-number address, or a name the engineer
// gave it); no number of a series is ever handed out twice.
// A row is `reserved` before the slot's programming starts, then `written`
// when it succeeded or `void` when it failed. Every state counts as handed
// out.
enum class SerialState { Reserved, Written, Void };
const char* SerialStateName(SerialState state);

// A slot that is about to start and needs a number.
struct SerialClaim
{
    int slot = 0; // 0-based
    std::string port;
};

// The series a reservation's numbers belong to, with the chip they are
// written into and the address they are written at. Rows the ledger kept
// before it learned the address belong to series named after a project
// file: a reservation also continues after the highest of those for the
// same chip (or for no known chip), so a job that was programmed under its
// file's name never gets one of those numbers again.
struct SerialSeries
{
    std::string name;
    std::string chip;
    std::uint32_t address = 0;
};

struct SerialEntry
{
    std::string series;
    std::uint32_t number = 0;
    std::string state;
    std::string host;
    int slot = 0; // 1-based, as in the trace
    std::string port;
    std::string time;
    std::string chip;
    // Where the number was written in the chip; none in rows kept before
    // the ledger learned it.
    std::optional<std::uint32_t> address;
};

// A sealed job's count: the parts programmed with the job, kept per job
// signature so that its count limit holds across restarts and across the
// stations of a line. A part is `reserved` before its slot starts, then
// `kept` when the chip was programmed or `returned` when it was not.
// Reserved and kept parts count against the limit: a part reserved by a
// station that died stays counted, so no more chips than the limit are made.
enum class PartState { Reserved, Kept, Returned };
const char* PartStateName(PartState state);

struct PartReservation
{
    bool ok = false;
    std::string error; // why the ledger could not decide
    std::uint64_t counted = 0; // parts counted before this reservation
    // One part per claim granted: the first claims, as many as the limit
    // leaves (none when it has been reached). For shares: one row per claim
    // whose share is not 0, in claim order.
    std::vector<std::int64_t> parts;
    // For shares: the parts of each claim, in claim order (0 for a claim
    // that got none).
    std::vector<std::uint64_t> shares;
};

// How many parts the limit leaves for claims when counted are counted.
std::size_t PartsGranted(std::uint64_t counted, std::uint64_t limit, std::size_t claims);
// What the limit leaves when counted are counted, divided among claims as
// evenly as it goes: the first claims get one more when it does not divide.
std::vector<std::uint64_t> PartShares(std::uint64_t counted, std::uint64_t limit, std::size_t claims);

// The wrong unlock passwords given for a sealed job, kept per job signature
// so that a restart of the station (or another station of the line) gives
// no fresh tries.
struct UnlockTries
{
    bool ok = false;
    std::string error; // why the ledger could not tell
    std::uint32_t wrong = 0; // wrong passwords since the last right one
    std::int64_t lastWrong = 0; // when the last wrong one came (seconds since 1970)
};
// What happened at an Unlock: the tries are only asked for, a wrong
// password is counted, or the right one clears the count.
enum class UnlockEvent { Asked, Wrong, Right };

// A job's parts in the ledger, by state.
struct JobCount
{
    std::string job; // the job signature
    std::uint64_t kept = 0;
    std::uint64_t reserved = 0;
    std::uint64_t returned = 0;
};

struct Reservation
{
    bool ok = false;
    std::string error; // why nothing was reserved
    std::vector<std::uint32_t> numbers; // one per claim, in claim order
};

class Ledger
{
public:
    virtual ~Ledger() = default;

    // Where the ledger is, for the operator's messages: the file's path, or
    // the server's user@host:port/database (never a password).
    virtual std::string Where() const = 0;
    // Reserves one number per claim in one transaction: from first in steps
    // of step, or after the highest number of the series (Highest) when
    // another station or run took first meanwhile. Refused whole when a
    // number would pass 0xFFFFFFFF or the ledger cannot be written.
    virtual Reservation Reserve(const SerialSeries& series, std::uint32_t first, std::uint32_t step,
        const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time)
        = 0;
    // The slot's programming ended: the reserved number becomes written or
    // void. Empty on success, else the reason.
    virtual std::string Settle(const std::string& series, std::uint32_t number, SerialState state, const std::string& chip) = 0;
    // The highest number handed out in the series (any state), or in a
    // series of a project file's name for the same chip or no known chip
    // (rows without an address).
    virtual std::optional<std::uint32_t> Highest(const SerialSeries& series, std::string& error) = 0;
    // The rows of one series, or of all, ordered by series and number.
    virtual std::vector<SerialEntry> List(const std::optional<std::string>& series, std::string& error) = 0;

    // Reserves, in one transaction, one part of the job's count per claim,
    // as many as the limit leaves, in claim order.
    PartReservation ReserveParts(const std::string& job, std::uint64_t limit,
        const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time);
    // Reserves, in one transaction, what the job's limit leaves divided
    // among the claims (PartShares): a programmer that works on its own
    // gets its share as its own limit. Each share is one row of that many
    // parts, and stays counted: the station never learns how many of them
    // the programmer used.
    PartReservation ReserveShares(const std::string& job, std::uint64_t limit,
        const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time);
    // The part's slot ended: the part is kept or returned. Empty on
    // success, else the reason.
    virtual std::string SettlePart(std::int64_t part, PartState state) = 0;
    // Counts an Unlock of the job (at: seconds since 1970) and answers the
    // job's wrong tries after it.
    virtual UnlockTries CountUnlock(const std::string& job, UnlockEvent event, std::int64_t at) = 0;
    // The parts of every job, ordered by job signature.
    virtual std::vector<JobCount> Counts(std::string& error) = 0;

protected:
    // Reserves, in one transaction, rows[i] parts for claim i (no row for
    // 0), rows being decided from the parts of the job counted before.
    virtual PartReservation ReserveRows(const std::string& job, const std::vector<SerialClaim>& claims,
        const std::string& host, const std::string& time,
        const std::function<std::vector<std::uint64_t>(std::uint64_t counted)>& rows)
        = 0;
};

// A settle that changed no row: why, naming what (a number of a series, a
// part). A row in the state asked for was settled already, by this settle
// sent once before (its answer lost), so that is no fault: empty. A row in
// another state, or none at all, is, and the reason says which.
std::string UnchangedSettle(
    const std::string& what, const std::optional<std::string>& state, const char* wanted);

// The first number of a reservation: first, or the one after the highest
// of the series when first is not beyond it. Null, with error, when the
// count numbers from there would pass 0xFFFFFFFF.
std::optional<std::uint32_t> FirstOfReservation(const std::string& series, std::uint32_t first, std::uint32_t step,
    std::size_t count, std::optional<std::uint32_t> highest, std::string& error);

} // namespace vk::records
