#pragma once

#include "data/FileResult.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::records {

// JSON objects that keep their fields in the order written.
using Json = nlohmann::ordered_json;

// One traceability record: a finished on-line operation or a stand-alone
// report of one programmer. docs/trace.md describes every field.
struct TraceRecord
{
    std::string time; // ISO 8601 local time with offset, milliseconds
    std::string host;
    int slot = 1; // counted from 1, as the operator sees it
    std::string port;
    std::optional<std::string> adapter; // USB serial adapter's serial number
    std::string programmer; // identity and version the programmer answered
    std::string chip;
    std::string project;
    std::string file;
    std::uint16_t crc = 0;
    std::uint32_t acc32 = 0;
    // The flash image the operation sent or compared, with the slot's own
    // serial number in it: what that chip holds.
    std::uint16_t imageCrc = 0;
    std::uint32_t imageAcc32 = 0;
    std::optional<std::uint32_t> projectSum; // integrity sum of the project file
    std::optional<std::uint32_t> serial; // serial number written
    std::string operation;
    bool ok = false;
    std::optional<int> code; // result code; none for a time-out or hang-up
    std::string end; // "answer", "timeout", "hangup" or "report"
    std::string result; // the operator's text of the outcome
    std::int64_t ms = 0;
    int pass = 0;
    int fail = 0;
    // The signature (128 hex digits) of the sealed job the operation ran
    // with; none for a job that is not sealed. Written as "sealed": true
    // and "job_signature".
    std::optional<std::string> jobSignature;
    // The key that sealed that job (its 16-hex-digit id) and the name the
    // station's trusted .pub file gives it; only with jobSignature.
    std::optional<std::string> sealKey;
    std::optional<std::string> sealKeyName;
};

// Whether text is a sealed job's signature: 128 hex digits.
bool IsJobSignature(std::string_view text);

Json ToJson(const TraceRecord& record);

// The one-line text of a JSON object, as every JSON writer (trace, ledger,
// vkgen-job's output) writes it. Names come from the operator's files and
// ports and need not be UTF-8: a byte sequence that is not becomes U+FFFD
// instead of an exception.
std::string JsonText(const Json& json);
// False when a field is missing or has the wrong type.
bool FromJson(const Json& json, TraceRecord& record);
// One line of a trace as a record, by the same rules; the line is read
// without building a JSON object where it is as the station writes it (the
// long readers' way). False for a line that is no record.
bool RecordFromLine(std::string_view line, TraceRecord& record);

// "2024-05-01T10:22:33.123+02:00" in the local time zone.
std::string IsoLocalTime(std::chrono::system_clock::time_point when);
// "2024-05-01" in the local time zone.
std::string LocalDate(std::chrono::system_clock::time_point when);
// "trace-2024-05-01.jsonl".
std::string TraceFileName(const std::string& date);

// Appends one line (a newline is added) with a single write on a file
// opened with O_APPEND and locked (flock) against other writers, then
// flushes it to the disk: a crash or power cut loses at most the line being
// written. A file whose last line was torn gets a newline before the new
// line; a write the disk takes only in part is cut off again. Creates the
// folder when needed.
data::FileResult AppendLineDurably(const std::string& folder, const std::string& fileName, const std::string& line);

// Hands each JSON object of a JSON-lines file to take, in order, reading a
// line at a time. A line that is no JSON object (a torn line, a stray edit)
// is skipped and counted; a missing file gives no lines and is not an
// error; a file that cannot be read to its end (a directory, a disk error)
// is.
struct JsonLinesRead
{
    int skipped = 0;
    data::FileResult read;
};
// Hands each line of a file to take, without its line end, empty lines
// left out, reading a line at a time. A missing file gives no lines and is
// not an error; a file that cannot be read to its end is.
data::FileResult ForEachLine(const std::string& path, const std::function<void(std::string_view)>& take);
JsonLinesRead ForEachJsonLine(const std::string& path, const std::function<void(Json&&)>& take);

// The same, gathered: the JSON objects of a JSON-lines file, in order.
struct JsonLines
{
    std::vector<Json> objects;
    int skipped = 0;
    data::FileResult read;
};
JsonLines ReadJsonLines(const std::string& path);

// A line of the older JSON-lines serial-number ledger, which the SQLite
// ledger imports (data/SerialLedger.h).
struct LedgerEntry
{
    std::string time;
    std::string project;
    int slot = 1;
    std::uint32_t serial = 0;
};
std::string LedgerLine(const LedgerEntry& entry);

} // namespace vk::records
