/*
 * Keeps production records in a SQLite file, in the order they were added, until a sender has
 * taken them. Open creates the folder and the file, switches to WAL with full sync and creates the
 * table. Add appends a record's JSON text under the caller's id. Upload reads the oldest rows by
 * seq in batches, hands each batch to the send callback, and deletes the batch only after send
 * returns an empty text. All methods share the one sqlite3 handle, which the destructor closes.
 */
#include "records/RecordQueue.h"

#include "core/Format.h"
#include "records/SqliteStatement.h"

#include <filesystem>
#include <random>

namespace vk::records {

namespace fs = std::filesystem;

namespace {

// seq keeps the order records were added in; AUTOINCREMENT never gives a
// number again, even after the newest rows left.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS queue ("
                                " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                                " id TEXT NOT NULL UNIQUE,"
                                " record TEXT NOT NULL)";

constexpr int kBusyTimeoutMs = 15000;

} // namespace

std::string NewRecordId()
{
    // Each 32-bit draw fills four bytes, lowest byte first, so four draws fill the 16 bytes.
    std::random_device source;
    std::uint8_t bytes[16];
    for (std::size_t i = 0; i < sizeof bytes; i += 4) {
        const std::uint32_t word = source();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // Sets the high nibble of byte 6 to 4 (version 4) and the top two bits of byte 8 to binary 10
    // (the RFC 4122 variant); the other 122 bits stay random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout: 32 hex digits plus 4
        // hyphens, 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += core::Format("%02x", bytes[i]);
    }
    return id;
}

RecordQueue::RecordQueue(sqlite3* db, std::string path)
    : db_(db)
    , path_(std::move(path))
{
}

RecordQueue::~RecordQueue() { sqlite3_close_v2(db_); }

std::string RecordQueue::Failure(const std::string& what) const
{
    return "The queue of production records " + path_ + " " + what + ": " + sqlite3_errmsg(db_);
}

std::unique_ptr<RecordQueue> RecordQueue::Open(const std::string& folder, std::string& error)
{
    const std::string path = (fs::path(folder) / kRecordQueueDatabase).string();
    std::error_code ec;
    // An error here is not reported by itself; opening the file then fails and says why.
    fs::create_directories(folder, ec);
    sqlite3* db = nullptr;
    // Never through a link another user could have planted in the folder.
    const int opened = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Built even when opening failed, so that Failure reads SQLite's message from the handle and
    // the destructor closes it.
    std::unique_ptr<RecordQueue> queue(new RecordQueue(db, path));
    if (opened != SQLITE_OK) {
        error = queue->Failure("cannot be opened");
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A record in the queue is the only copy the line will get: every
    // commit reaches the disk.
    for (const char* sql : { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", kSchema })
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = queue->Failure("cannot be written");
            return nullptr;
        }
    return queue;
}

std::string RecordQueue::Add(const std::string& id, const TraceRecord& record)
{
    Statement insert(db_, "INSERT INTO queue (id, record) VALUES (?, ?)");
    // A duplicate id breaks the UNIQUE constraint, so Done fails and the reason is returned.
    insert.Text(1, id).Text(2, JsonText(ToJson(record)));
    return insert.Done() ? std::string() : Failure("cannot be written");
}

int RecordQueue::Count(std::string& error)
{
    Statement count(db_, "SELECT COUNT(*) FROM queue");
    if (count.Step() != SQLITE_ROW) {
        error = Failure("cannot be read");
        return 0;
    }
    return static_cast<int>(count.ColumnInt(0));
}

int RecordQueue::Upload(const Send& send, std::size_t batch, std::string& error)
{
    int sent = 0;
    for (;;) {
        std::vector<LineLedger::IdentifiedRecord> records;
        std::int64_t lastSeq = 0;
        {
            // Rows come in seq order, so each batch holds the oldest records; a batch of 0 reads
            // nothing, and Upload returns 0.
            Statement oldest(db_, "SELECT seq, id, record FROM queue ORDER BY seq LIMIT ?");
            oldest.Int(1, static_cast<std::int64_t>(batch));
            int step = SQLITE_ROW;
            while ((step = oldest.Step()) == SQLITE_ROW) {
                LineLedger::IdentifiedRecord entry { oldest.ColumnText(1), {} };
                if (!RecordFromLine(oldest.ColumnText(2), entry.record)) {
                    error = core::Format("%s holds a record that cannot be read (id %s); it stays there and the "
                                         "records after it wait",
                        path_.c_str(), entry.id.c_str());
                    return sent;
                }
                // Rows come in rising seq, so lastSeq ends as the highest seq of the batch.
                lastSeq = oldest.ColumnInt(0);
                records.push_back(std::move(entry));
            }
            if (step != SQLITE_DONE) {
                error = Failure("cannot be read");
                return sent;
            }
        }
        if (records.empty())
            return sent;
        if (error = send(records); !error.empty())
            return sent;
        // Taken by the server. A crash before this delete sends the batch
        // again, which the server stores once.
        Statement taken(db_, "DELETE FROM queue WHERE seq <= ?");
        taken.Int(1, lastSeq);
        if (!taken.Done()) {
            error = Failure("cannot be written");
            return sent;
        }
        // Loops until a read finds no rows: with batch 50 and 120 records waiting, the batches
        // hold 50, 50 and 20, and 120 is returned.
        sent += static_cast<int>(records.size());
    }
}

} // namespace vk::records
