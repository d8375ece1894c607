#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::data {

// The serial-number ledger, wherever it is kept: one SQLite file in the log
// folder of one machine (SerialLedger), or a PostgreSQL server that the
// stations of a line share (PgLedger). The station above it never knows
// which one it talks to. A series is what the numbers belong to (the
// project's file name); no number of a series is ever handed out twice.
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
    // of step, or after the highest number of the series when another
    // station or run took first meanwhile. Refused whole when a number would
    // pass 0xFFFFFFFF or the ledger cannot be written.
    virtual Reservation Reserve(const std::string& series, std::uint32_t first, std::uint32_t step,
        const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time)
        = 0;
    // The slot's programming ended: the reserved number becomes written or
    // void. Empty on success, else the reason.
    virtual std::string Settle(const std::string& series, std::uint32_t number, SerialState state, const std::string& chip) = 0;
    // The highest number handed out in the series (any state).
    virtual std::optional<std::uint32_t> Highest(const std::string& series, std::string& error) = 0;
    // The rows of one series, or of all, ordered by series and number.
    virtual std::vector<SerialEntry> List(const std::optional<std::string>& series, std::string& error) = 0;
};

// The first number of a reservation: first, or the one after the highest
// of the series when first is not beyond it. Null, with error, when the
// count numbers from there would pass 0xFFFFFFFF.
std::optional<std::uint32_t> FirstOfReservation(const std::string& series, std::uint32_t first, std::uint32_t step,
    std::size_t count, std::optional<std::uint32_t> highest, std::string& error);

} // namespace vk::data
