#pragma once

#include "records/LineLedger.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;

namespace vk::records {

// The ledger and the production records of a line of stations on a
// PostgreSQL server, reached through libpq with a connection string
// ("postgresql://user@host:port/db"; the password comes from ~/.pgpass or
// PGPASSWORD). Every call is bounded: the connection attempt, each statement
// and a silent peer give up after a few seconds, so a dead server costs the
// caller a refusal, never a hang. A connection that broke is made again at
// the next call. The schema is created on first use and migrated from older
// versions; a newer one is refused.
class PgLedger : public LineLedger
{
public:
    explicit PgLedger(std::string url);
    ~PgLedger() override;
    PgLedger(const PgLedger&) = delete;
    PgLedger& operator=(const PgLedger&) = delete;

    std::string Where() const override { return where_; }
    Reservation Reserve(const SerialSeries& series, std::uint32_t first, std::uint32_t step,
        const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time) override;
    std::string Settle(
        const std::string& series, std::uint32_t number, SerialState state, const std::string& chip) override;
    std::optional<std::uint32_t> Highest(const SerialSeries& series, std::string& error) override;
    std::vector<SerialEntry> List(const std::optional<std::string>& series, std::string& error) override;
    std::string SettlePart(std::int64_t part, PartState state) override;
    std::vector<JobCount> Counts(std::string& error) override;
    UnlockTries CountUnlock(const std::string& job, UnlockEvent event, std::int64_t at) override;

    // Connects (when not connected) and brings the schema up to date. Empty
    // when the ledger can be used, else the reason.
    std::string Connect();

    std::string StoreRecords(const std::vector<IdentifiedRecord>& records) override;
    std::vector<YieldRow> Yield(
        const std::string& from, const std::string& to, std::string& error) override;

private:
    class Result;
    // Runs a statement with text parameters (null where a parameter is
    // null). Its result, or null with error set.
    std::unique_ptr<Result> Run(
        const char* sql, const std::vector<std::optional<std::string>>& parameters, std::string& error);
    std::string Failure(const std::string& what);
    std::string Migrate();
    void Disconnect();

    PartReservation ReserveRows(const std::string& job, const std::vector<SerialClaim>& claims,
        const std::string& host, const std::string& time,
        const std::function<std::vector<std::uint64_t>(std::uint64_t counted)>& rows) override;

    std::string url_;
    std::string where_;
    pg_conn* conn_ = nullptr;
};

// The connection string as the memo may show it: "user@host:port/db",
// without a password; the text itself when libpq cannot parse it.
std::string LedgerServerName(const std::string& url);

// The schema version this station creates and works with; the server's
// vk_schema table holds the version of its tables.
constexpr int kLedgerSchemaVersion = 6;

} // namespace vk::records
