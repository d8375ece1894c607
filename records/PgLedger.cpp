#include "records/PgLedger.h"

#include "core/Format.h"
#include "records/TraceFields.h"

#include <libpq-fe.h>

#include <map>
#include <tuple>

namespace vk::records {

namespace {

// How long a connection attempt, a statement, and a peer that stopped
// answering may take before the call gives up. A station waits this long
// at most when the server is gone, then refuses what needed it.
constexpr const char* kConnectTimeoutSeconds = "4";
constexpr const char* kStatementOptions = "-c statement_timeout=4000 -c lock_timeout=4000 -c client_min_messages=warning";
constexpr const char* kKeepAliveIdleSeconds = "4";
constexpr const char* kKeepAliveIntervalSeconds = "1";
constexpr const char* kKeepAliveCount = "3";
constexpr const char* kTcpUserTimeoutMs = "4000";

// Every migration runs under this lock, so two stations that start on an
// empty database at once do not both create the tables.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7650023)";

// The schema's versions in order: entry n takes version n to n + 1, and
// Migration adds the records table's columns of version n + 1 from
// TraceFields(); a version past the last entry adds record columns only.
// Version 1 held the serial numbers only; version 2 adds the production
// records; version 3 the parts of sealed jobs' counts and the records'
// sealed job; version 4 the serial numbers' address; version 5 lets one
// row of job_parts hold several parts (a programmer's share of a
// stand-alone download) and counts the wrong unlock passwords of sealed
// jobs; version 6 (record columns only) the records' sealing key.
constexpr const char* kMigrations[] = {
    "CREATE TABLE serials ("
    " series TEXT NOT NULL,"
    " number BIGINT NOT NULL,"
    " state TEXT NOT NULL,"
    " host TEXT NOT NULL DEFAULT '',"
    " slot INTEGER NOT NULL,"
    " port TEXT NOT NULL DEFAULT '',"
    " time TEXT NOT NULL,"
    " chip TEXT NOT NULL DEFAULT '',"
    " UNIQUE (series, number))",
    "", // the records table, all of it from TraceFields()
    "CREATE TABLE job_parts ("
    " id BIGSERIAL PRIMARY KEY,"
    " job TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " host TEXT NOT NULL DEFAULT '',"
    " slot INTEGER NOT NULL,"
    " port TEXT NOT NULL DEFAULT '',"
    " time TEXT NOT NULL);"
    "CREATE INDEX job_parts_job ON job_parts (job, state)",
    // The series belongs to the job, no longer to its file: each row
    // learns where its number was written, and the chip is written at the
    // reservation. Rows kept before (address NULL) are series of a project
    // file's name; their index answers "the highest of those for a chip".
    "ALTER TABLE serials ADD COLUMN address BIGINT;"
    "CREATE INDEX serials_file_series ON serials (chip, number) WHERE address IS NULL",
    // A programmer's share of a stand-alone download is one row of several
    // parts; wrong unlock passwords are counted per sealed job.
    "ALTER TABLE job_parts ADD COLUMN parts BIGINT NOT NULL DEFAULT 1;"
    "CREATE TABLE unlock_tries ("
    " job TEXT PRIMARY KEY,"
    " wrong INTEGER NOT NULL,"
    " last_wrong BIGINT NOT NULL)",
};
static_assert(std::size(kMigrations) <= kLedgerSchemaVersion);

// The statements that take the schema to version: kMigrations' entry, then
// the records table's columns of that version, each as TraceFields() has
// it: the table itself at the version that made it, added columns after.
std::string Migration(int version)
{
    std::string columns;
    for (const TraceField& field : TraceFields()) {
        if (field.schemaVersion != version)
            continue;
        columns += columns.empty() ? "" : ", ";
        columns += version == kRecordsTableSchemaVersion ? "" : "ADD COLUMN ";
        columns += std::string(field.column) + " " + field.columnType;
    }
    std::string sql
        = version <= static_cast<int>(std::size(kMigrations)) ? kMigrations[version - 1] : "";
    if (version == kRecordsTableSchemaVersion)
        return sql
            + "CREATE TABLE records (id TEXT PRIMARY KEY, seq BIGSERIAL NOT NULL, " + columns
            + ", uploaded TIMESTAMPTZ NOT NULL DEFAULT now());"
              "CREATE INDEX records_time ON records (time)";
    if (!columns.empty())
        sql += (sql.empty() ? "" : ";") + ("ALTER TABLE records " + columns);
    return sql;
}

constexpr const char* kStoreRecord = "vk_store_record";

// The highest number of the series ($1), or of a series of a project file's
// name (rows without an address) for the chip ($2) or for no known chip:
// skipping a number is safe, handing one out twice is not.
constexpr const char* kHighestOfSeries
    = "SELECT GREATEST((SELECT MAX(number) FROM serials WHERE series = $1),"
      " (SELECT MAX(number) FROM serials WHERE address IS NULL AND chip IN ($2, '')))";

// Stores a record under its id: the id, then every field's column. A
// record whose id the server holds already is left as it is.
std::string StoreRecordSql()
{
    std::string columns = "id";
    std::string placeholders = "$1";
    int parameter = 1;
    for (const TraceField& field : TraceFields()) {
        columns += std::string(", ") + field.column;
        placeholders += ", $" + std::to_string(++parameter);
    }
    return "INSERT INTO records (" + columns + ") VALUES (" + placeholders
        + ") ON CONFLICT (id) DO NOTHING";
}

} // namespace

// A query's result that clears itself.
class PgLedger::Result
{
public:
    explicit Result(PGresult* result)
        : result_(result)
    {
    }
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int Rows() const { return PQntuples(result_); }
    bool Null(int row, int column) const { return PQgetisnull(result_, row, column); }
    std::string Text(int row, int column) const { return PQgetvalue(result_, row, column); }
    std::int64_t Int(int row, int column) const { return std::stoll(Text(row, column)); }

private:
    PGresult* result_;
};

std::string LedgerServerName(const std::string& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return url;
    }
    std::map<std::string, std::string> values;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            values[o->keyword] = o->val;
    PQconninfoFree(options);
    std::string name;
    if (!values["user"].empty())
        name += values["user"] + "@";
    name += values["host"].empty() ? (values["hostaddr"].empty() ? "localhost" : values["hostaddr"]) : values["host"];
    if (!values["port"].empty())
        name += ":" + values["port"];
    return name + "/" + (values["dbname"].empty() ? "(default database)" : values["dbname"]);
}

PgLedger::PgLedger(std::string url)
    : url_(std::move(url))
    , where_("PostgreSQL " + LedgerServerName(url_))
{
}

PgLedger::~PgLedger() { Disconnect(); }

void PgLedger::Disconnect()
{
    PQfinish(conn_);
    conn_ = nullptr;
}

std::string PgLedger::Failure(const std::string& what)
{
    std::string reason = conn_ ? PQerrorMessage(conn_) : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    // libpq's messages run over several lines; the memo shows one.
    std::string oneLine;
    for (const char c : reason)
        if (c != '\t')
            oneLine += c == '\n' ? ' ' : c;
    reason = oneLine;
    // A connection that broke is made again at the next call.
    if (conn_ && PQstatus(conn_) != CONNECTION_OK)
        Disconnect();
    return "The serial-number ledger " + where_ + " " + what + (reason.empty() ? "" : ": " + reason);
}

std::unique_ptr<PgLedger::Result> PgLedger::Run(
    const char* sql, const std::vector<std::optional<std::string>>& parameters, std::string& error)
{
    std::vector<const char*> values;
    for (const std::optional<std::string>& p : parameters)
        values.push_back(p ? p->c_str() : nullptr);
    // Without parameters the text may hold several statements (a migration).
    PGresult* result = values.empty()
        ? PQexec(conn_, sql)
        : PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return std::make_unique<Result>(result);
    PQclear(result);
    error = Failure("cannot be used");
    // A statement that failed inside a transaction spoils it: it is
    // undone, so the connection can serve the next call.
    if (conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR)
        PQclear(PQexec(conn_, "ROLLBACK"));
    return nullptr;
}

std::string PgLedger::Connect()
{
    if (conn_ && PQstatus(conn_) == CONNECTION_OK)
        return {};
    Disconnect();
    const char* keys[] = { "dbname", "connect_timeout", "options", "keepalives", "keepalives_idle",
        "keepalives_interval", "keepalives_count", "tcp_user_timeout", "application_name", nullptr };
    const char* values[] = { url_.c_str(), kConnectTimeoutSeconds, kStatementOptions, "1", kKeepAliveIdleSeconds,
        kKeepAliveIntervalSeconds, kKeepAliveCount, kTcpUserTimeoutMs, "velkorgenkfx", nullptr };
    // expand_dbname: the first value is the whole connection string; the
    // bounds above apply unless it sets them itself.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
        return Failure("cannot be reached");
    if (std::string problem = Migrate(); !problem.empty()) {
        Disconnect();
        return problem;
    }
    PGresult* prepared = PQprepare(conn_, kStoreRecord, StoreRecordSql().c_str(), 0, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    PQclear(prepared);
    return ok ? std::string() : Failure("cannot be used");
}

std::string PgLedger::Migrate()
{
    std::string error;
    if (!Run("BEGIN", {}, error) || !Run(kMigrationLock, {}, error)
        || !Run("CREATE TABLE IF NOT EXISTS vk_schema (version INTEGER NOT NULL)", {}, error))
        return error;
    const std::unique_ptr<Result> found = Run("SELECT version FROM vk_schema", {}, error);
    if (!found)
        return error;
    const int version = found->Rows() == 0 ? 0 : static_cast<int>(found->Int(0, 0));
    if (version > kLedgerSchemaVersion) {
        Run("ROLLBACK", {}, error);
        return core::Format("The serial-number ledger %s has schema version %d, newer than version %d of this "
                            "station: update this station's program before it uses that server",
            where_.c_str(), version, kLedgerSchemaVersion);
    }
    for (int v = version; v < kLedgerSchemaVersion; ++v)
        if (!Run(Migration(v + 1).c_str(), {}, error))
            return error;
    const char* record = found->Rows() == 0 ? "INSERT INTO vk_schema (version) VALUES ($1)"
                                            : "UPDATE vk_schema SET version = $1";
    if (!Run(record, { std::to_string(kLedgerSchemaVersion) }, error) || !Run("COMMIT", {}, error))
        return error;
    return {};
}

Reservation PgLedger::Reserve(const SerialSeries& series, std::uint32_t first, std::uint32_t step,
    const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time)
{
    Reservation result;
    if (result.error = Connect(); !result.error.empty())
        return result;
    // One transaction for every slot of the click. The series' lock makes a
    // second station wait until this one's numbers are committed, so the
    // highest it reads is final; the UNIQUE key refuses whatever slipped
    // past (the whole reservation then fails and nothing starts).
    std::string error;
    std::unique_ptr<Result> highest;
    if (!Run("BEGIN", {}, error)
        || !Run("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", { series.name }, error)
        || !(highest = Run(kHighestOfSeries, { series.name, series.chip }, error))) {
        result.error = error;
        return result;
    }
    const std::optional<std::uint32_t> recorded = highest->Null(0, 0)
        ? std::nullopt
        : std::optional<std::uint32_t>(static_cast<std::uint32_t>(highest->Int(0, 0)));
    const std::optional<std::uint32_t> start
        = FirstOfReservation(series.name, first, step, claims.size(), recorded, error);
    if (!start) {
        Run("ROLLBACK", {}, result.error);
        result.error = error;
        return result;
    }
    for (std::size_t i = 0; i < claims.size(); ++i) {
        const auto number = static_cast<std::uint32_t>(*start + std::uint64_t { step } * i);
        if (!Run("INSERT INTO serials (series, number, state, host, slot, port, time, chip, address) "
                 "VALUES ($1, $2, 'reserved', $3, $4, $5, $6, $7, $8)",
                { series.name, std::to_string(number), host, std::to_string(claims[i].slot + 1), claims[i].port,
                    time, series.chip, std::to_string(series.address) },
                error)) {
            result.error = error;
            return result;
        }
        result.numbers.push_back(number);
    }
    if (!Run("COMMIT", {}, error)) {
        // Whether the commit reached the server is unknown: the numbers are
        // not used, and never handed out again either way.
        result.error = error;
        result.numbers.clear();
        return result;
    }
    result.ok = true;
    return result;
}

std::string PgLedger::Settle(const std::string& series, std::uint32_t number, SerialState state, const std::string& chip)
{
    std::string error = Connect();
    if (!error.empty())
        return error;
    const std::unique_ptr<Result> updated
        = Run("UPDATE serials SET state = $1, chip = $2 WHERE series = $3 AND number = $4 AND state = 'reserved' "
              "RETURNING 1",
            { SerialStateName(state), chip, series, std::to_string(number) }, error);
    if (!updated || updated->Rows() > 0)
        return error;
    const std::unique_ptr<Result> found
        = Run("SELECT state FROM serials WHERE series = $1 AND number = $2", { series, std::to_string(number) }, error);
    if (!found)
        return error;
    return UnchangedSettle(core::Format("Serial number 0x%0.8x of \"%s\"", number, series.c_str()),
        found->Rows() > 0 ? std::optional<std::string>(found->Text(0, 0)) : std::nullopt, SerialStateName(state));
}

std::optional<std::uint32_t> PgLedger::Highest(const SerialSeries& series, std::string& error)
{
    if (error = Connect(); !error.empty())
        return std::nullopt;
    const std::unique_ptr<Result> found = Run(kHighestOfSeries, { series.name, series.chip }, error);
    if (!found || found->Null(0, 0))
        return std::nullopt;
    return static_cast<std::uint32_t>(found->Int(0, 0));
}

std::vector<SerialEntry> PgLedger::List(const std::optional<std::string>& series, std::string& error)
{
    std::vector<SerialEntry> entries;
    if (error = Connect(); !error.empty())
        return entries;
    const std::unique_ptr<Result> rows = series
        ? Run("SELECT series, number, state, host, slot, port, time, chip, address FROM serials WHERE series = $1 "
              "ORDER BY series, number",
              { *series }, error)
        : Run("SELECT series, number, state, host, slot, port, time, chip, address FROM serials "
              "ORDER BY series, number",
              {}, error);
    for (int r = 0; rows && r < rows->Rows(); ++r)
        entries.push_back({ rows->Text(r, 0), static_cast<std::uint32_t>(rows->Int(r, 1)), rows->Text(r, 2),
            rows->Text(r, 3), static_cast<int>(rows->Int(r, 4)), rows->Text(r, 5), rows->Text(r, 6),
            rows->Text(r, 7),
            rows->Null(r, 8) ? std::nullopt
                             : std::optional<std::uint32_t>(static_cast<std::uint32_t>(rows->Int(r, 8))) });
    return entries;
}

PartReservation PgLedger::ReserveRows(const std::string& job, const std::vector<SerialClaim>& claims,
    const std::string& host, const std::string& time,
    const std::function<std::vector<std::uint64_t>(std::uint64_t counted)>& rows)
{
    PartReservation result;
    if (result.error = Connect(); !result.error.empty())
        return result;
    // The job's lock makes a second station wait until this one's parts are
    // committed, so the count it reads is final.
    std::string error;
    std::unique_ptr<Result> counted;
    if (!Run("BEGIN", {}, error)
        || !Run("SELECT pg_advisory_xact_lock(hashtextextended('job:' || $1, 0))", { job }, error)
        || !(counted = Run("SELECT COALESCE(sum(parts), 0) FROM job_parts WHERE job = $1 AND state IN "
                           "('reserved', 'kept')",
                 { job }, error))) {
        result.error = error;
        return result;
    }
    result.counted = static_cast<std::uint64_t>(counted->Int(0, 0));
    const std::vector<std::uint64_t> parts = rows(result.counted);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == 0)
            continue;
        const std::unique_ptr<Result> part = Run("INSERT INTO job_parts (job, state, host, slot, port, time, parts) "
                                                 "VALUES ($1, 'reserved', $2, $3, $4, $5, $6) RETURNING id",
            { job, host, std::to_string(claims[i].slot + 1), claims[i].port, time, std::to_string(parts[i]) },
            error);
        if (!part) {
            result.error = error;
            result.parts.clear();
            return result;
        }
        result.parts.push_back(part->Int(0, 0));
    }
    if (!Run("COMMIT", {}, error)) {
        // Whether the commit reached the server is unknown: the parts are
        // not used, and stay counted when it did.
        result.error = error;
        result.parts.clear();
        return result;
    }
    result.ok = true;
    return result;
}

std::string PgLedger::SettlePart(std::int64_t part, PartState state)
{
    std::string error = Connect();
    if (!error.empty())
        return error;
    const std::unique_ptr<Result> updated
        = Run("UPDATE job_parts SET state = $1 WHERE id = $2 AND state = 'reserved' RETURNING 1",
            { PartStateName(state), std::to_string(part) }, error);
    if (!updated || updated->Rows() > 0)
        return error;
    const std::unique_ptr<Result> found
        = Run("SELECT state FROM job_parts WHERE id = $1", { std::to_string(part) }, error);
    if (!found)
        return error;
    return UnchangedSettle(core::Format("Part %lld of the sealed job's count", static_cast<long long>(part)),
        found->Rows() > 0 ? std::optional<std::string>(found->Text(0, 0)) : std::nullopt, PartStateName(state));
}

std::vector<JobCount> PgLedger::Counts(std::string& error)
{
    std::vector<JobCount> counts;
    if (error = Connect(); !error.empty())
        return counts;
    const std::unique_ptr<Result> rows
        = Run("SELECT job, COALESCE(sum(parts) FILTER (WHERE state = 'kept'), 0), "
              "COALESCE(sum(parts) FILTER (WHERE state = 'reserved'), 0), "
              "COALESCE(sum(parts) FILTER (WHERE state = 'returned'), 0) FROM job_parts GROUP BY job ORDER BY job",
            {}, error);
    for (int r = 0; rows && r < rows->Rows(); ++r)
        counts.push_back({ rows->Text(r, 0), static_cast<std::uint64_t>(rows->Int(r, 1)),
            static_cast<std::uint64_t>(rows->Int(r, 2)), static_cast<std::uint64_t>(rows->Int(r, 3)) });
    return counts;
}

UnlockTries PgLedger::CountUnlock(const std::string& job, UnlockEvent event, std::int64_t at)
{
    UnlockTries result;
    if (result.error = Connect(); !result.error.empty())
        return result;
    std::string error;
    std::unique_ptr<Result> found;
    if (event == UnlockEvent::Wrong)
        found = Run("INSERT INTO unlock_tries (job, wrong, last_wrong) VALUES ($1, 1, $2) ON CONFLICT (job) "
                    "DO UPDATE SET wrong = unlock_tries.wrong + 1, last_wrong = excluded.last_wrong "
                    "RETURNING wrong, last_wrong",
            { job, std::to_string(at) }, error);
    else if (event == UnlockEvent::Right)
        found = Run("DELETE FROM unlock_tries WHERE job = $1 RETURNING 0, 0", { job }, error);
    else
        found = Run("SELECT wrong, last_wrong FROM unlock_tries WHERE job = $1", { job }, error);
    if (!found) {
        result.error = error;
        return result;
    }
    if (event != UnlockEvent::Right && found->Rows() > 0) {
        result.wrong = static_cast<std::uint32_t>(found->Int(0, 0));
        result.lastWrong = found->Int(0, 1);
    }
    result.ok = true;
    return result;
}

std::string PgLedger::StoreRecords(const std::vector<IdentifiedRecord>& records)
{
    std::string error = Connect();
    if (!error.empty() || !Run("BEGIN", {}, error))
        return error;
    for (const auto& [id, r] : records) {
        std::vector<std::optional<std::string>> values { id };
        for (const TraceField& field : TraceFields())
            values.push_back(field.parameter(r));
        std::vector<const char*> texts;
        for (const std::optional<std::string>& value : values)
            texts.push_back(value ? value->c_str() : nullptr);
        PGresult* stored
            = PQexecPrepared(conn_, kStoreRecord, static_cast<int>(texts.size()), texts.data(), nullptr, nullptr, 0);
        const bool ok = PQresultStatus(stored) == PGRES_COMMAND_OK;
        PQclear(stored);
        if (!ok) {
            error = Failure("cannot store the production record " + id);
            if (conn_)
                PQclear(PQexec(conn_, "ROLLBACK"));
            return error;
        }
    }
    Run("COMMIT", {}, error);
    return error;
}

std::vector<PgLedger::YieldRow> PgLedger::Yield(const std::string& from, const std::string& to, std::string& error)
{
    std::vector<YieldRow> rows;
    if (error = Connect(); !error.empty())
        return rows;
    const auto bound = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    const std::unique_ptr<Result> found
        = Run("SELECT host, slot, ok, code, end_cause, count(*), sum(ms) FROM records "
              "WHERE ($1::timestamptz IS NULL OR time >= $1::timestamptz) "
              "AND ($2::text IS NULL OR time < CASE WHEN length($2::text) = 10 "
              "THEN ($2::date + 1)::timestamptz ELSE $2::timestamptz END) "
              "GROUP BY host, slot, ok, code, end_cause",
            { bound(from), bound(to) }, error);
    if (!found)
        return rows;
    // The outcome and the result key are the trace's: "ok", a code,
    // "timeout", "hangup", "cancelled".
    std::map<std::tuple<std::string, int, PartOutcome, std::string>, YieldRow> merged;
    for (int r = 0; r < found->Rows(); ++r) {
        TraceRecord record;
        record.ok = found->Text(r, 2) == "t";
        if (!found->Null(r, 3))
            record.code = static_cast<int>(found->Int(r, 3));
        record.end = found->Text(r, 4);
        const PartOutcome outcome = OutcomeOf(record);
        const std::string key = ResultKey(record);
        const int slot = static_cast<int>(found->Int(r, 1));
        YieldRow& row = merged[{ found->Text(r, 0), slot, outcome, key }];
        row.host = found->Text(r, 0);
        row.slot = slot;
        row.outcome = outcome;
        row.result = key;
        row.count += static_cast<int>(found->Int(r, 5));
        row.totalMs += found->Int(r, 6);
    }
    for (auto& [key, row] : merged)
        rows.push_back(row);
    return rows;
}

} // namespace vk::records
