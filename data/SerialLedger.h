#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vk::data {

// The serial-number ledger: "serial-ledger.sqlite" in the log folder, one row
// per number handed to a slot, UNIQUE on (series, number) so that no number
// of a series is ever handed out twice, by this station or by another one
// sharing the folder. A series is what the numbers belong to (the project's
// file name). A row is `reserved` before the slot's programming starts, then
// `written` when it succeeded or `void` when it failed; `imported` rows come
// from an older JSON-lines ledger. Every state counts as handed out.
constexpr const char* kSerialLedgerDatabase = "serial-ledger.sqlite";
// The JSON-lines ledger of earlier versions, imported once and then renamed
// to this name + ".imported".
constexpr const char* kJsonSerialLedger = "serial-ledger.jsonl";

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

class SerialLedger
{
public:
    // Opens the ledger of the folder, creating it when there is none, and
    // imports an older JSON-lines ledger found beside it. Null when it
    // cannot be opened; error says why. notes receives what the import did
    // (numbers taken over, lines that held no record).
    static std::unique_ptr<SerialLedger> Open(
        const std::string& folder, std::string& error, std::vector<std::string>* notes = nullptr);
    ~SerialLedger();
    SerialLedger(const SerialLedger&) = delete;
    SerialLedger& operator=(const SerialLedger&) = delete;

    const std::string& Path() const { return path_; }

    // Reserves one number per claim in one transaction: from first in steps
    // of step, or after the highest number of the series when another
    // station or run took first meanwhile. Refused whole when a number would
    // pass 0xFFFFFFFF or the ledger cannot be written.
    Reservation Reserve(const std::string& series, std::uint32_t first, std::uint32_t step,
        const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time);
    // The slot's programming ended: the reserved number becomes written or
    // void. Empty on success, else the reason.
    std::string Settle(const std::string& series, std::uint32_t number, SerialState state, const std::string& chip);
    // The highest number handed out in the series (any state).
    std::optional<std::uint32_t> Highest(const std::string& series, std::string& error);
    // The rows of one series, or of all, ordered by series and number.
    std::vector<SerialEntry> List(const std::optional<std::string>& series, std::string& error);

private:
    SerialLedger(sqlite3* db, std::string path);
    // Runs plain SQL; false (and error) when SQLite refused it.
    bool Execute(const char* sql, std::string& error);
    std::string Failure(const std::string& what) const;
    bool ImportJsonLines(const std::string& jsonPath, std::string& error, std::vector<std::string>* notes);

    sqlite3* db_;
    std::string path_;
};

} // namespace vk::data
