/*
 * Converts trace records to and from JSON objects, appends single JSON lines to files with a flush
 * to the disk, and reads JSON-lines files back while skipping lines that are no objects. The Take
 * helpers read fields strictly, so a field of the wrong type or range makes FromJson give false
 * instead of storing a cut-down value. Ledger lines are read back to find a project's highest
 * serial, and trace records are grouped into yield rows per slot and result, with a count of all
 * and passed parts per slot. The time helpers format local time stamps and daily trace file names.
 */
#include "data/Trace.h"

#include "core/Format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <type_traits>
#include <utility>
#include <unistd.h>

namespace vk::data {

namespace {

std::tm LocalTm(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    return local;
}

// A missing key gives false. bool is kept out of the integral branch, so it is read by get<bool>;
// for integers 3.5 fails because it is neither unsigned nor integer, and 300 into a uint8_t fails
// the range check.
template <class T> bool Take(const Json& json, const char* key, T& into)
{
    const auto it = json.find(key);
    if (it == json.end())
        return false;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        // Whole numbers only, and only those the field holds: a fraction or
        // a number out of range makes the record unreadable, not wrong (the
        // library's own conversion would cut it down silently).
        const auto takeInRange = [&into](auto value) {
            if (!std::in_range<T>(value))
                return false;
            into = static_cast<T>(value);
            return true;
        };
        // Unsigned is tested first because the JSON library counts unsigned numbers as integers
        // too, and reading one above the int64 range as int64_t would wrap it.
        if (it->is_number_unsigned())
            return takeInRange(it->template get<std::uint64_t>());
        if (it->is_number_integer())
            return takeInRange(it->template get<std::int64_t>());
        return false;
    } else {
        try {
            into = it->template get<T>();
        } catch (const nlohmann::json::exception&) {
            return false;
        }
        return true;
    }
}

// The key must be there, but null is accepted and empties the optional; Take looks the key up
// again for the value.
template <class T> bool TakeOptional(const Json& json, const char* key, std::optional<T>& into)
{
    const auto it = json.find(key);
    if (it == json.end())
        return false;
    if (it->is_null()) {
        into.reset();
        return true;
    }
    T value {};
    if (!Take(json, key, value))
        return false;
    into = value;
    return true;
}

// "0x1234" / "0x0012ABCD" as the memo shows checksums; no larger than largest.
bool TakeHex(const Json& json, const char* key, std::uint32_t& into, std::uint32_t largest)
{
    std::string text;
    if (!Take(json, key, text) || !text.starts_with("0x") || text.size() < 3 || text.size() > 10
        || !std::isxdigit(static_cast<unsigned char>(text[2])))
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
    // end must reach the string's end, so trailing text such as "0x12G" makes the field
    // unreadable.
    if (*end != '\0' || value > largest)
        return false;
    into = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

// Optionals are written as null rather than left out, since FromJson needs every one of these keys
// to be present; sums are written as "0x" strings of four or eight digits, the form TakeHex reads
// back.
Json ToJson(const TraceRecord& r)
{
    Json json = Json::object();
    json["time"] = r.time;
    json["host"] = r.host;
    json["slot"] = r.slot;
    json["port"] = r.port;
    json["adapter"] = r.adapter ? Json(*r.adapter) : Json(nullptr);
    json["programmer"] = r.programmer;
    json["chip"] = r.chip;
    json["project"] = r.project;
    json["file"] = r.file;
    json["crc"] = core::Format("0x%0.4x", r.crc);
    json["acc32"] = core::Format("0x%0.8x", r.acc32);
    json["image_crc"] = core::Format("0x%0.4x", r.imageCrc);
    json["image_acc32"] = core::Format("0x%0.8x", r.imageAcc32);
    json["project_sum"] = r.projectSum ? Json(core::Format("0x%0.8x", *r.projectSum)) : Json(nullptr);
    json["serial"] = r.serial ? Json(*r.serial) : Json(nullptr);
    json["operation"] = r.operation;
    json["ok"] = r.ok;
    json["code"] = r.code ? Json(*r.code) : Json(nullptr);
    json["end"] = r.end;
    json["result"] = r.result;
    json["ms"] = r.ms;
    json["pass"] = r.pass;
    json["fail"] = r.fail;
    return json;
}

// The chain stops at the first unreadable field, so on false r may be partly filled, with the
// later fields keeping their old values; ms must not be negative. crc goes through a 32-bit local
// whose limit of 0xFFFF makes the narrowing exact.
bool FromJson(const Json& json, TraceRecord& r)
{
    if (!json.is_object())
        return false;
    std::uint32_t crc = 0;
    const bool ok = Take(json, "time", r.time) && Take(json, "host", r.host) && Take(json, "slot", r.slot)
        && Take(json, "port", r.port) && TakeOptional(json, "adapter", r.adapter)
        && Take(json, "programmer", r.programmer) && Take(json, "chip", r.chip)
        && Take(json, "project", r.project) && Take(json, "file", r.file) && TakeHex(json, "crc", crc, 0xFFFF)
        && TakeHex(json, "acc32", r.acc32, 0xFFFFFFFF) && TakeOptional(json, "serial", r.serial)
        && Take(json, "operation", r.operation) && Take(json, "ok", r.ok) && TakeOptional(json, "code", r.code)
        && Take(json, "end", r.end) && Take(json, "result", r.result) && Take(json, "ms", r.ms)
        && Take(json, "pass", r.pass) && Take(json, "fail", r.fail) && r.ms >= 0;
    r.crc = static_cast<std::uint16_t>(crc);
    // Records written before the image and project sums were kept lack them.
    std::uint32_t imageCrc = 0;
    // The image sums come as a pair: once image_crc is present, image_acc32 is required too;
    // without it imageCrc becomes 0 and imageAcc32 is left as it was.
    const bool sums = json.contains("image_crc")
        ? TakeHex(json, "image_crc", imageCrc, 0xFFFF) && TakeHex(json, "image_acc32", r.imageAcc32, 0xFFFFFFFF)
        : true;
    r.imageCrc = static_cast<std::uint16_t>(imageCrc);
    // Reset first, so a missing or null project_sum never leaves a value from a record read
    // earlier into r.
    r.projectSum.reset();
    bool project = true;
    if (const auto it = json.find("project_sum"); it != json.end() && !it->is_null()) {
        std::uint32_t sum = 0;
        project = TakeHex(json, "project_sum", sum, 0xFFFFFFFF);
        r.projectSum = sum;
    }
    return ok && sums && project;
}

// %z gives "+0200", which is cut into "+02" and "0200"'s rest to form "+02:00"; the milliseconds
// are the time since the epoch modulo 1000.
std::string IsoLocalTime(std::chrono::system_clock::time_point when)
{
    const std::tm local = LocalTm(when);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local); // +0200
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    const std::string offset(zone);
    return core::Format("%s.%03d", stamp, static_cast<int>(ms)) + offset.substr(0, 3) + ":" + offset.substr(3);
}

std::string LocalDate(std::chrono::system_clock::time_point when)
{
    const std::tm local = LocalTm(when);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

std::string TraceFileName(const std::string& date) { return "trace-" + date + ".jsonl"; }

// Errors from creating the folder are ignored, since open then fails and reports the path.
// O_APPEND lets the kernel put each write at the current end of the file.
FileResult AppendLineDurably(const std::string& folder, const std::string& fileName, const std::string& line)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (std::filesystem::path(folder) / fileName).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return OpenFailure(path);
    const std::string text = line + "\n";
    // One write: the kernel appends it whole, so lines of two writers never
    // interleave and a crash can only cut the last line.
    const ssize_t written = ::write(fd, text.data(), text.size());
    // errno is saved right away because fdatasync and close may change it before the message is
    // built.
    const int writeErrno = errno;
    // The line counts as written only once fdatasync has moved its data to the disk.
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size()))
        return FileResult::Failed("Cannot write file \"" + path
            + "\": " + (written < 0 ? std::strerror(writeErrno) : "the disk took only part of the line"));
    if (!synced)
        return FileResult::Failed("Cannot flush file \"" + path + "\" to the disk: " + std::strerror(errno));
    return {};
}

// A missing file gives an empty result with no error; only a file that exists but cannot be opened
// sets read. Blank lines are passed over without counting, while lines that do not parse or are no
// object add to skipped.
JsonLines ReadJsonLines(const std::string& path)
{
    JsonLines lines;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (std::filesystem::exists(path))
            lines.read = OpenFailure(path);
        return lines;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        Json json = Json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            ++lines.skipped;
            continue;
        }
        lines.objects.push_back(std::move(json));
    }
    return lines;
}

// Compact output with non-ASCII text kept as it is; invalid UTF-8 is replaced instead of making
// the dump throw.
std::string JsonText(const Json& json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string LedgerLine(const LedgerEntry& e)
{
    return JsonText(Json {
        { "time", e.time }, { "project", e.project }, { "slot", e.slot }, { "serial", e.serial } });
}

// Lines of other projects, or without a readable serial, are passed over. The result is empty when
// no line matches, and also when the ledger cannot be read.
std::optional<std::uint32_t> HighestLedgerSerial(const std::string& ledgerPath, const std::string& project)
{
    std::optional<std::uint32_t> highest;
    for (const Json& json : ReadJsonLines(ledgerPath).objects) {
        std::string name;
        std::uint32_t serial = 0;
        if (!Take(json, "project", name) || name != project || !Take(json, "serial", serial))
            continue;
        if (!highest || serial > *highest)
            highest = serial;
    }
    return highest;
}

// timeout and hangup keep their names even when a code is set; other failures show the code as at
// least two hex digits, such as "0x1f", or the end text when there is no code.
std::string ResultKey(const TraceRecord& r)
{
    if (r.ok)
        return "ok";
    if (r.end == "timeout" || r.end == "hangup")
        return r.end;
    return r.code ? core::Format("0x%0.2x", *r.code) : r.end;
}

YieldSummary SummariseTrace(const std::vector<TraceRecord>& records)
{
    std::map<std::pair<int, std::string>, YieldRow> rows;
    std::map<int, std::pair<int, int>> slots;
    for (const TraceRecord& r : records) {
        // "ok" sorts before every failure key ("0x..", "hangup", "timeout").
        const std::string key = ResultKey(r);
        // Stored under its own name, "ok" would sort after "0x1f" and "hangup" ('0' and 'h' come
        // before 'o'); a single NUL character sorts before every key.
        YieldRow& row = rows[{ r.slot, key == "ok" ? std::string(1, '\0') : key }];
        row.slot = r.slot;
        row.result = key;
        ++row.count;
        // A corrupted record may claim an absurd time: the sum stops at the
        // largest it can hold instead of overflowing.
        const std::int64_t ms = std::max<std::int64_t>(r.ms, 0);
        row.totalMs = ms > std::numeric_limits<std::int64_t>::max() - row.totalMs
            ? std::numeric_limits<std::int64_t>::max()
            : row.totalMs + ms;
        auto& [total, ok] = slots[r.slot];
        ++total;
        ok += r.ok ? 1 : 0;
    }
    YieldSummary summary;
    for (auto& [key, row] : rows)
        summary.rows.push_back(row);
    // The map is ordered, so the slots come out in ascending order, each as its total and passed
    // count.
    summary.slots.assign(slots.begin(), slots.end());
    return summary;
}

} // namespace vk::data
