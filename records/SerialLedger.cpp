/*
 * Keeps, in a SQLite file in the log folder, the serial numbers handed to each series, the parts
 * reserved and settled for sealed jobs' counts, and the wrong unlock passwords per job. Open
 * checks the path, sets WAL with full sync, brings the schema up to date through Migrate and takes
 * over an old JSON-lines ledger through ImportJsonLines. Reserve and ReserveRows read the current
 * highest number or count and insert 'reserved' rows in one transaction; Settle and SettlePart
 * then move only rows still 'reserved' to their final state. All methods share the one sqlite3
 * handle db_, which the destructor closes.
 */
#include "records/SerialLedger.h"

#include "core/Format.h"
#include "records/SqliteStatement.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <system_error>

namespace vk::records {

namespace fs = std::filesystem;

namespace {

// The schema's versions in order (SQLite's user_version holds the file's);
// entry n takes version n to n + 1. Files of earlier versions have the
// serials table at version 0, so the first step keeps it as it is. The
// UNIQUE key is the last word on duplicates, and its index answers "the
// highest number of a series" without a scan. Version 2 adds the parts of
// sealed jobs' counts; version 3 lets one row hold several parts (a
// programmer's share of a stand-alone download) and counts the wrong unlock
// passwords of sealed jobs.
constexpr const char* kMigrations[] = {
    "CREATE TABLE IF NOT EXISTS serials ("
    " series TEXT NOT NULL,"
    " number INTEGER NOT NULL,"
    " state TEXT NOT NULL,"
    " host TEXT NOT NULL DEFAULT '',"
    " slot INTEGER NOT NULL,"
    " port TEXT NOT NULL DEFAULT '',"
    " time TEXT NOT NULL,"
    " chip TEXT NOT NULL DEFAULT '',"
    " UNIQUE (series, number))",
    "CREATE TABLE job_parts ("
    " id INTEGER PRIMARY KEY,"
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
    "ALTER TABLE serials ADD COLUMN address INTEGER;"
    "CREATE INDEX serials_file_series ON serials (chip, number) WHERE address IS NULL",
    // A programmer's share of a stand-alone download is one row of several
    // parts; wrong unlock passwords are counted per sealed job.
    "ALTER TABLE job_parts ADD COLUMN parts INTEGER NOT NULL DEFAULT 1;"
    "CREATE TABLE unlock_tries ("
    " job TEXT PRIMARY KEY,"
    " wrong INTEGER NOT NULL,"
    " last_wrong INTEGER NOT NULL)",
};

// Processes on one machine wait this long for each other's transactions.
constexpr int kBusyTimeoutMs = 15000;

// A record of the JSON-lines ledger: {"time", "project", "slot", "serial"}.
std::optional<SerialEntry> JsonLedgerRecord(const std::string& text)
{
    // Parses without exceptions: bad text yields a discarded value, which is refused, as is any
    // value that is no object.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto project = json.find("project");
    const auto serial = json.find("serial");
    // The serial must be an unsigned JSON number that fits 32 bits: -1 and 4294967296 are refused,
    // 4294967295 is kept.
    if (project == json.end() || !project->is_string() || serial == json.end() || !serial->is_number_unsigned()
        || serial->get<std::uint64_t>() > 0xFFFFFFFFu)
        return std::nullopt;
    SerialEntry entry;
    entry.series = project->get<std::string>();
    entry.number = serial->get<std::uint32_t>();
    // time and slot are optional; when one is missing or of another type, the entry keeps the
    // value it was built with.
    if (const auto time = json.find("time"); time != json.end() && time->is_string())
        entry.time = time->get<std::string>();
    if (const auto slot = json.find("slot"); slot != json.end() && slot->is_number_integer())
        entry.slot = slot->get<int>();
    return entry;
}

} // namespace

SerialLedger::SerialLedger(sqlite3* db, std::string path)
    : db_(db)
    , path_(std::move(path))
{
}

SerialLedger::~SerialLedger() { sqlite3_close_v2(db_); }

// sqlite3_errmsg reads the handle's latest error, so this is called straight after the failing
// call.
std::string SerialLedger::Failure(const std::string& what) const
{
    return "The serial-number ledger " + path_ + " " + what + ": " + sqlite3_errmsg(db_);
}

bool SerialLedger::Execute(const char* sql, std::string& error)
{
    // sqlite3_exec runs every statement of the text, so a migration entry may hold several
    // statements separated by semicolons.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    error = Failure("cannot be written");
    return false;
}

std::unique_ptr<SerialLedger> SerialLedger::Open(
    const std::string& folder, std::string& error, std::vector<std::string>* notes)
{
    const std::string path = (fs::path(folder) / kSerialLedgerDatabase).string();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The error from create_directories is shown only here, when the path is still no folder
    // afterwards.
    if (!fs::is_directory(folder)) {
        error = "The serial-number ledger " + path + " cannot be opened: the log folder " + folder
            + " is no folder" + (ec ? " (" + ec.message() + ")" : "");
        return nullptr;
    }
    // A link in the log folder is refused, never followed: another user
    // could have planted it to point the ledger at a file of theirs.
    if (fs::is_symlink(path, ec)) {
        error = "The serial-number ledger " + path
            + " cannot be opened: it is a symbolic link, and the station never writes its own "
              "files through a link; remove it";
        return nullptr;
    }
    // A folder or other non-file at the path is refused here; a link was already refused above.
    if (fs::exists(path) && !fs::is_regular_file(path)) {
        error = "The serial-number ledger " + path + " cannot be opened: it is no file";
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Built even when opening failed, so that Failure can read SQLite's message and the destructor
    // closes the handle.
    std::unique_ptr<SerialLedger> ledger(new SerialLedger(db, path));
    if (opened != SQLITE_OK) {
        error = ledger->Failure("cannot be opened");
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A lost commit would hand a number out twice: every commit reaches the
    // disk before the slot starts.
    if (!ledger->Execute("PRAGMA journal_mode=WAL", error)
        || !ledger->Execute("PRAGMA synchronous=FULL", error) || !ledger->Migrate(error))
        return nullptr;
    const std::string jsonPath = (fs::path(folder) / kJsonSerialLedger).string();
    // Runs only while the old file is a regular file; a successful import renames it, so a later
    // Open finds none.
    if (fs::is_regular_file(jsonPath) && !ledger->ImportJsonLines(jsonPath, error, notes))
        return nullptr;
    return ledger;
}

bool SerialLedger::Migrate(std::string& error)
{
    // The write lock first: two processes that open an old file at once
    // upgrade it once.
    Transaction transaction(db_);
    int version = 0;
    {
        Statement query(db_, "PRAGMA user_version");
        // user_version is 0 for a new file, so a new file runs every migration.
        if (!transaction.open() || query.Step() != SQLITE_ROW) {
            error = Failure("cannot be opened");
            return false;
        }
        version = static_cast<int>(query.ColumnInt(0));
    }
    // latest is the number of migrations, 4 here: a file at version 1 runs entries 1, 2 and 3 and
    // is then marked version 4.
    constexpr int latest = static_cast<int>(std::size(kMigrations));
    // A file written by a newer station is refused rather than used with tables this code does not
    // know.
    if (version > latest) {
        error = core::Format(
            "The serial-number ledger %s has schema version %d, newer than version %d of this "
            "station: update this station's program before it uses that file",
            path_.c_str(), version, latest);
        return false;
    }
    if (version == latest)
        return true;
    for (int v = version; v < latest; ++v)
        if (!Execute(kMigrations[v], error))
            return false;
    // The version is written inside the same transaction as the steps, so the steps and the new
    // version are committed together.
    if (!Execute(core::Format("PRAGMA user_version = %d", latest).c_str(), error)
        || !transaction.Commit()) {
        error = Failure("cannot be upgraded");
        return false;
    }
    return true;
}

bool SerialLedger::ImportJsonLines(const std::string& jsonPath, std::string& error, std::vector<std::string>* notes)
{
    // The whole import is one transaction: its rows are committed together by the one Commit
    // below.
    Transaction transaction(db_);
    if (!transaction.open()) {
        error = Failure("cannot be written");
        return false;
    }
    // Another process may have imported it while this one waited.
    if (!fs::is_regular_file(jsonPath))
        return true;
    std::ifstream in(jsonPath, std::ios::binary);
    if (!in) {
        error = "The old serial-number ledger " + jsonPath + " cannot be read, so its numbers cannot be taken over";
        return false;
    }
    Statement insert(
        db_, "INSERT OR IGNORE INTO serials (series, number, state, slot, time) VALUES (?, ?, 'imported', ?, ?)");
    std::vector<std::string> report;
    int imported = 0;
    int lineNumber = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Lines ending in CR LF lose the CR before parsing.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::optional<SerialEntry> entry = JsonLedgerRecord(line);
        // A torn line followed by a whole record on the same line: the
        // record after the last tear is kept, so its number stays taken.
        if (!entry) {
            // The last '{"' of the line starts the record after the tear; position 0 is the line's
            // own start, which already failed. Example: a line holding a cut record followed by
            // {"project":"A","serial":7} yields the record of number 7.
            const std::size_t tear = line.rfind("{\"", line.size());
            if (tear != std::string::npos && tear > 0)
                entry = JsonLedgerRecord(line.substr(tear));
            // Each torn or skipped line is reported in notes, whether or not a record was saved
            // from it.
            report.push_back(core::Format("%s line %d: %s", jsonPath.c_str(), lineNumber,
                entry ? "torn, the whole record after the tear was taken over"
                      : "no ledger record (torn or garbage), skipped"));
            if (!entry)
                continue;
        }
        // The one statement is reused: bound, stepped, then reset for the next line.
        insert.Text(1, entry->series).Int(2, entry->number).Int(3, entry->slot).Text(4, entry->time);
        if (!insert.Done()) {
            error = Failure("cannot be written");
            return false;
        }
        insert.Reset();
        // Counts each line handed to the insert, including those OR IGNORE left out as duplicates.
        ++imported;
    }
    // At the file's end getline sets eof and fail; bad marks a read error, and then nothing is
    // committed.
    if (in.bad()) {
        error = "The old serial-number ledger " + jsonPath + " cannot be read, so its numbers cannot be taken over";
        return false;
    }
    if (!transaction.Commit()) {
        error = Failure("cannot be written");
        return false;
    }
    const std::string renamed = jsonPath + ".imported";
    std::error_code ec;
    // The rename marks the file as taken over; when it fails the file stays, and a later Open
    // imports it again, which OR IGNORE leaves without duplicates.
    fs::rename(jsonPath, renamed, ec);
    if (notes) {
        // The note gives the count and either the new name or why renaming failed; the per-line
        // report follows it.
        notes->push_back(core::Format("%d serial numbers taken over from %s into %s%s", imported, jsonPath.c_str(),
            path_.c_str(), ec ? (" (it could not be renamed: " + ec.message() + ")").c_str() : (", renamed " + renamed).c_str()));
        notes->insert(notes->end(), report.begin(), report.end());
    }
    return true;
}

std::optional<std::uint32_t> SerialLedger::Highest(const SerialSeries& series, std::string& error)
{
    // Rows of a project file's name whose chip is unknown (reserved, never
    // settled, or imported) count for every chip: skipping a number is
    // safe, handing one out twice is not.
    Statement query(db_,
        "SELECT MAX(highest) FROM ("
        " SELECT MAX(number) AS highest FROM serials WHERE series = ?"
        " UNION ALL SELECT MAX(number) FROM serials WHERE address IS NULL AND chip IN (?, ''))");
    // series.chip is matched against the legacy rows' chip; '' matches rows whose chip was never
    // written.
    query.Text(1, series.name).Text(2, series.chip);
    if (query.Step() != SQLITE_ROW) {
        error = Failure("cannot be read");
        return std::nullopt;
    }
    // MAX over no rows is NULL, so a series without rows and without matching legacy rows has no
    // highest. Example: series rows up to 10 and legacy rows of chip '' up to 12 give 12.
    if (query.ColumnNull(0))
        return std::nullopt;
    return static_cast<std::uint32_t>(query.ColumnInt(0));
}

Reservation SerialLedger::Reserve(const SerialSeries& series, std::uint32_t first, std::uint32_t step,
    const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time)
{
    Reservation result;
    // Highest and the inserts run in one transaction, so the highest number read is still the
    // highest when the rows go in.
    Transaction transaction(db_);
    if (!transaction.open()) {
        result.error = Failure("cannot be written");
        return result;
    }
    std::string error;
    const std::optional<std::uint32_t> highest = Highest(series, error);
    if (!error.empty()) {
        result.error = error;
        return result;
    }
    // FirstOfReservation gets first, step, the number of claims and highest; nullopt is taken as a
    // refusal, and its error is returned.
    const std::optional<std::uint32_t> start
        = FirstOfReservation(series.name, first, step, claims.size(), highest, error);
    if (!start) {
        result.error = error;
        return result;
    }
    for (std::size_t i = 0; i < claims.size(); ++i) {
        // Computed in 64 bits, then cut to 32: start 0x10 with step 2 gives 0x10, 0x12 and 0x14
        // for three claims.
        const auto number = static_cast<std::uint32_t>(*start + std::uint64_t { step } * i);
        Statement insert(db_, "INSERT INTO serials (series, number, state, host, slot, port, time, chip, address) "
                              "VALUES (?, ?, 'reserved', ?, ?, ?, ?, ?, ?)");
        // Slots are stored one-based: claim slot 0 becomes row slot 1.
        insert.Text(1, series.name).Int(2, number).Text(3, host).Int(4, claims[i].slot + 1).Text(5, claims[i].port).Text(6, time);
        insert.Text(7, series.chip).Int(8, series.address);
        if (!insert.Done()) {
            result.error = Failure("cannot be written");
            return result;
        }
        result.numbers.push_back(number);
    }
    if (!transaction.Commit()) {
        result.error = Failure("cannot be written");
        // The numbers are cleared when the commit fails, so a caller is never given numbers that
        // were not kept.
        result.numbers.clear();
        return result;
    }
    result.ok = true;
    return result;
}

std::string SerialLedger::Settle(
    const std::string& series, std::uint32_t number, SerialState state, const std::string& chip)
{
    // Only a row still 'reserved' changes, so a number is settled once; a second Settle changes
    // nothing.
    Statement update(db_, "UPDATE serials SET state = ?, chip = ? WHERE series = ? AND number = ? AND state = 'reserved'");
    update.Text(1, SerialStateName(state)).Text(2, chip).Text(3, series).Int(4, number);
    if (!update.Done())
        return Failure("cannot be written");
    // sqlite3_changes counts the rows changed by the UPDATE just run.
    if (sqlite3_changes(db_) > 0)
        return {};
    Statement query(db_, "SELECT state FROM serials WHERE series = ? AND number = ?");
    query.Text(1, series).Int(2, number);
    // DONE means there is no row for that number; the current state, or its absence, goes to
    // UnchangedSettle with a label showing the number as 8 hex digits (255 becomes 0x000000ff).
    const int step = query.Step();
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return Failure("cannot be read");
    return UnchangedSettle(core::Format("Serial number 0x%0.8x of \"%s\"", number, series.c_str()),
        step == SQLITE_ROW ? std::optional<std::string>(query.ColumnText(0)) : std::nullopt,
        SerialStateName(state));
}

std::vector<SerialEntry> SerialLedger::List(const std::optional<std::string>& series, std::string& error)
{
    // Rows come sorted by series and then number; an address of NULL (a legacy row) becomes
    // nullopt.
    Statement query(db_, series ? "SELECT series, number, state, host, slot, port, time, chip, address FROM serials "
                                  "WHERE series = ? ORDER BY series, number"
                                : "SELECT series, number, state, host, slot, port, time, chip, address FROM serials "
                                  "ORDER BY series, number");
    if (series)
        query.Text(1, *series);
    std::vector<SerialEntry> entries;
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW)
        entries.push_back({ query.ColumnText(0), static_cast<std::uint32_t>(query.ColumnInt(1)), query.ColumnText(2),
            query.ColumnText(3), static_cast<int>(query.ColumnInt(4)), query.ColumnText(5), query.ColumnText(6),
            query.ColumnText(7),
            query.ColumnNull(8) ? std::nullopt
                                : std::optional<std::uint32_t>(static_cast<std::uint32_t>(query.ColumnInt(8))) });
    // On a read error, the rows read so far are returned with error set.
    if (step != SQLITE_DONE)
        error = Failure("cannot be read");
    return entries;
}

PartReservation SerialLedger::ReserveRows(const std::string& job, const std::vector<SerialClaim>& claims,
    const std::string& host, const std::string& time,
    const std::function<std::vector<std::uint64_t>(std::uint64_t counted)>& rows)
{
    PartReservation result;
    // IMMEDIATE: the count read inside stays the count until the commit, so
    // a second process sharing the file waits and then sees these parts.
    Transaction transaction(db_);
    // Reserved and kept parts count toward the job, returned ones do not; COALESCE makes a job
    // without rows count 0.
    Statement count(db_,
        "SELECT COALESCE(SUM(parts), 0) FROM job_parts WHERE job = ? AND state IN ('reserved', "
        "'kept')");
    count.Text(1, job);
    if (!transaction.open() || count.Step() != SQLITE_ROW) {
        result.error = Failure("cannot be written");
        return result;
    }
    result.counted = static_cast<std::uint64_t>(count.ColumnInt(0));
    // rows gets the current count and returns the parts per claim, index for index; an entry of 0
    // writes no row, and each entry is read with claims[i], so there must be no more entries than
    // claims.
    const std::vector<std::uint64_t> parts = rows(result.counted);
    Statement insert(db_,
        "INSERT INTO job_parts (job, state, host, slot, port, time, parts) VALUES (?, "
        "'reserved', ?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == 0)
            continue;
        insert.Text(1, job)
            .Text(2, host)
            .Int(3, claims[i].slot + 1)
            .Text(4, claims[i].port)
            .Text(5, time)
            .Int(6, static_cast<std::int64_t>(parts[i]));
        if (!insert.Done()) {
            result.error = Failure("cannot be written");
            result.parts.clear();
            return result;
        }
        insert.Reset();
        // result.parts holds the row id of each row written; that id is what SettlePart takes.
        result.parts.push_back(sqlite3_last_insert_rowid(db_));
    }
    if (!transaction.Commit()) {
        result.error = Failure("cannot be written");
        result.parts.clear();
        return result;
    }
    result.ok = true;
    return result;
}

std::string SerialLedger::SettlePart(std::int64_t part, PartState state)
{
    // As with Settle, only a part still 'reserved' changes state; otherwise its current state, or
    // none for an unknown id, goes to UnchangedSettle.
    Statement update(db_, "UPDATE job_parts SET state = ? WHERE id = ? AND state = 'reserved'");
    update.Text(1, PartStateName(state)).Int(2, part);
    if (!update.Done())
        return Failure("cannot be written");
    if (sqlite3_changes(db_) > 0)
        return {};
    Statement query(db_, "SELECT state FROM job_parts WHERE id = ?");
    query.Int(1, part);
    const int step = query.Step();
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return Failure("cannot be read");
    return UnchangedSettle(core::Format("Part %lld of the sealed job's count", static_cast<long long>(part)),
        step == SQLITE_ROW ? std::optional<std::string>(query.ColumnText(0)) : std::nullopt,
        PartStateName(state));
}

std::vector<JobCount> SerialLedger::Counts(std::string& error)
{
    // A comparison is 1 or 0 in SQLite, so each SUM adds the parts of one state. Example: rows
    // kept 3, reserved 2 and kept 1 give kept 4, reserved 2, returned 0.
    Statement query(db_,
        "SELECT job, SUM((state = 'kept') * parts), SUM((state = 'reserved') * parts), "
        "SUM((state = 'returned') * parts) FROM job_parts GROUP BY job ORDER BY job");
    std::vector<JobCount> counts;
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW)
        counts.push_back({ query.ColumnText(0), static_cast<std::uint64_t>(query.ColumnInt(1)),
            static_cast<std::uint64_t>(query.ColumnInt(2)),
            static_cast<std::uint64_t>(query.ColumnInt(3)) });
    if (step != SQLITE_DONE)
        error = Failure("cannot be read");
    return counts;
}

UnlockTries SerialLedger::CountUnlock(const std::string& job, UnlockEvent event, std::int64_t at)
{
    UnlockTries result;
    // The change and the read-back share one transaction, so the count returned is the one this
    // call left.
    Transaction transaction(db_);
    if (!transaction.open()) {
        result.error = Failure("cannot be written");
        return result;
    }
    // Wrong adds one to the job's count, creating the row at 1, and stores at; Right deletes the
    // job's row; any other event only reads.
    const char* sql = event == UnlockEvent::Wrong
        ? "INSERT INTO unlock_tries (job, wrong, last_wrong) VALUES (?, 1, ?) ON CONFLICT (job) DO "
          "UPDATE SET wrong = wrong + 1, last_wrong = excluded.last_wrong"
        : event == UnlockEvent::Right ? "DELETE FROM unlock_tries WHERE job = ?"
                                      : nullptr;
    if (sql) {
        Statement change(db_, sql);
        change.Text(1, job);
        if (event == UnlockEvent::Wrong)
            change.Int(2, at);
        if (!change.Done()) {
            result.error = Failure("cannot be written");
            return result;
        }
    }
    Statement query(db_, "SELECT wrong, last_wrong FROM unlock_tries WHERE job = ?");
    query.Text(1, job);
    const int step = query.Step();
    // With no row, wrong and lastWrong keep the values the result started with.
    if (step == SQLITE_ROW) {
        result.wrong = static_cast<std::uint32_t>(query.ColumnInt(0));
        result.lastWrong = query.ColumnInt(1);
    }
    // A failed read or commit returns the error with ok unset.
    if ((step != SQLITE_ROW && step != SQLITE_DONE) || !transaction.Commit()) {
        result.error = Failure("cannot be written");
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace vk::records
