#pragma once

#include "records/Ledger.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace vk::records {

// The local serial-number ledger: "serial-ledger.sqlite" in the log folder,
// one row per number handed to a slot, UNIQUE on (series, number) so that no
// number of a series is ever handed out twice, by this station or by another
// one sharing the folder; and the parts of sealed jobs' counts. `imported`
// rows come from an older JSON-lines ledger.
constexpr const char* kSerialLedgerDatabase = "serial-ledger.sqlite";
// The JSON-lines ledger of earlier versions, imported once and then renamed
// to this name + ".imported".
constexpr const char* kJsonSerialLedger = "serial-ledger.jsonl";

class SerialLedger : public Ledger
{
public:
    // Opens the ledger of the folder, creating it when there is none, and
    // imports an older JSON-lines ledger found beside it. Null when it
    // cannot be opened; error says why. notes receives what the import did
    // (numbers taken over, lines that held no record).
    static std::unique_ptr<SerialLedger> Open(
        const std::string& folder, std::string& error, std::vector<std::string>* notes = nullptr);
    ~SerialLedger() override;
    SerialLedger(const SerialLedger&) = delete;
    SerialLedger& operator=(const SerialLedger&) = delete;

    const std::string& Path() const { return path_; }
    std::string Where() const override { return path_; }

    Reservation Reserve(const SerialSeries& series, std::uint32_t first, std::uint32_t step,
        const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time) override;
    std::string Settle(
        const std::string& series, std::uint32_t number, SerialState state, const std::string& chip) override;
    std::optional<std::uint32_t> Highest(const SerialSeries& series, std::string& error) override;
    std::vector<SerialEntry> List(const std::optional<std::string>& series, std::string& error) override;
    std::string SettlePart(std::int64_t part, PartState state) override;
    std::vector<JobCount> Counts(std::string& error) override;
    UnlockTries CountUnlock(const std::string& job, UnlockEvent event, std::int64_t at) override;

private:
    SerialLedger(sqlite3* db, std::string path);
    // Runs plain SQL; false (and error) when SQLite refused it.
    bool Execute(const char* sql, std::string& error);
    std::string Failure(const std::string& what) const;
    // Brings an older file's tables up to this station's version in place;
    // a newer file is refused.
    bool Migrate(std::string& error);
    PartReservation ReserveRows(const std::string& job, const std::vector<SerialClaim>& claims,
        const std::string& host, const std::string& time,
        const std::function<std::vector<std::uint64_t>(std::uint64_t counted)>& rows) override;
    bool ImportJsonLines(const std::string& jsonPath, std::string& error, std::vector<std::string>* notes);

    sqlite3* db_;
    std::string path_;
};

} // namespace vk::records
