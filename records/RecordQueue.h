#pragma once

#include "records/LineLedger.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace vk::records {

// "record-queue.sqlite" in the log folder: production records on their way
// to the server of a line, kept on the disk until the server has taken
// them, so that a server that is down or unreachable loses none. Each
// record carries an id of its own; the server keeps the first record of an
// id, so a batch that is sent again after a crash is not stored twice.
constexpr const char* kRecordQueueDatabase = "record-queue.sqlite";

// A new record id: 128 random bits as a UUID (version 4).
std::string NewRecordId();

class RecordQueue
{
public:
    // Opens the queue of the folder, creating it when there is none. Null
    // when it cannot be opened; error says why.
    static std::unique_ptr<RecordQueue> Open(const std::string& folder, std::string& error);
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    const std::string& Path() const { return path_; }

    // Appends a record; it has reached the disk when this returns. Empty on
    // success, else the reason.
    std::string Add(const std::string& id, const TraceRecord& record);
    // How many records wait.
    int Count(std::string& error);

    // Hands the waiting records to send in the order they were added, at
    // most batch at a time; the records of a batch that send took (it
    // returned an empty text) leave the queue. Stops at the first batch
    // send refuses, whose reason error receives. Returns how many were sent.
    using Send = std::function<std::string(const std::vector<LineLedger::IdentifiedRecord>&)>;
    int Upload(const Send& send, std::size_t batch, std::string& error);

private:
    RecordQueue(sqlite3* db, std::string path);
    std::string Failure(const std::string& what) const;

    sqlite3* db_;
    std::string path_;
};

} // namespace vk::records
