#include "records/Trace.h"

#include "core/Format.h"
#include "records/FlatJson.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace vk::records {

namespace {

std::tm LocalTm(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    return local;
}

// A record's fields, read from a parsed JSON object or from the flat scan
// of its line: FromFields below applies the same rules to either.
class JsonFields
{
public:
    explicit JsonFields(const Json& json)
        : json_(json)
    { }
    bool Has(const char* key) const { return json_.contains(key); }
    bool IsNull(const char* key) const
    {
        const auto it = json_.find(key);
        return it != json_.end() && it->is_null();
    }
    bool Text(const char* key, std::string& into) const
    {
        const auto it = json_.find(key);
        if (it == json_.end() || !it->is_string())
            return false;
        into = it->get_ref<const std::string&>();
        return true;
    }
    bool Flag(const char* key, bool& into) const
    {
        const auto it = json_.find(key);
        if (it == json_.end() || !it->is_boolean())
            return false;
        into = it->get<bool>();
        return true;
    }
    // A whole number, as unsigned or as signed; false for anything else.
    bool Whole(const char* key, std::optional<std::uint64_t>& positive, std::int64_t& signedValue) const
    {
        const auto it = json_.find(key);
        if (it == json_.end())
            return false;
        if (it->is_number_unsigned()) {
            positive = it->get<std::uint64_t>();
            return true;
        }
        if (it->is_number_integer()) {
            signedValue = it->get<std::int64_t>();
            return true;
        }
        return false;
    }

private:
    const Json& json_;
};

class FlatFields
{
public:
    explicit FlatFields(const FlatObject& members)
        : members_(members)
    { }
    bool Has(const char* key) const { return Find(key) != nullptr; }
    bool IsNull(const char* key) const
    {
        const FlatValue* value = Find(key);
        return value && value->kind == FlatValue::Kind::Null;
    }
    bool Text(const char* key, std::string& into) const
    {
        const FlatValue* value = Find(key);
        if (!value || value->kind != FlatValue::Kind::String)
            return false;
        into.assign(value->text);
        return true;
    }
    bool Flag(const char* key, bool& into) const
    {
        const FlatValue* value = Find(key);
        if (!value || (value->kind != FlatValue::Kind::True && value->kind != FlatValue::Kind::False))
            return false;
        into = value->kind == FlatValue::Kind::True;
        return true;
    }
    bool Whole(const char* key, std::optional<std::uint64_t>& positive, std::int64_t& signedValue) const
    {
        const FlatValue* value = Find(key);
        if (!value)
            return false;
        if (value->kind == FlatValue::Kind::Unsigned) {
            positive = value->magnitude;
            return true;
        }
        if (value->kind == FlatValue::Kind::Negative) {
            // At most 18 digits: the negation cannot overflow.
            signedValue = -static_cast<std::int64_t>(value->magnitude);
            return true;
        }
        return false;
    }

private:
    const FlatValue* Find(const char* key) const
    {
        for (const auto& [name, value] : members_)
            if (name == key)
                return &value;
        return nullptr;
    }
    const FlatObject& members_;
};

template <class Fields, class T> bool Take(const Fields& fields, const char* key, T& into)
{
    if constexpr (std::is_same_v<T, bool>) {
        return fields.Flag(key, into);
    } else if constexpr (std::is_integral_v<T>) {
        // Whole numbers only, and only those the field holds: a fraction or
        // a number out of range makes the record unreadable, not wrong.
        std::optional<std::uint64_t> positive;
        std::int64_t signedValue = 0;
        if (!fields.Whole(key, positive, signedValue))
            return false;
        if (positive ? !std::in_range<T>(*positive) : !std::in_range<T>(signedValue))
            return false;
        into = positive ? static_cast<T>(*positive) : static_cast<T>(signedValue);
        return true;
    } else {
        return fields.Text(key, into);
    }
}

template <class Fields, class T> bool TakeOptional(const Fields& fields, const char* key, std::optional<T>& into)
{
    if (!fields.Has(key))
        return false;
    if (fields.IsNull(key)) {
        into.reset();
        return true;
    }
    T value {};
    if (!Take(fields, key, value))
        return false;
    into = value;
    return true;
}

// "0x1234" / "0x0012ABCD" as the memo shows checksums; no larger than largest.
template <class Fields>
bool TakeHex(const Fields& fields, const char* key, std::uint32_t& into, std::uint32_t largest)
{
    std::string text;
    if (!Take(fields, key, text) || !text.starts_with("0x") || text.size() < 3 || text.size() > 10
        || !std::isxdigit(static_cast<unsigned char>(text[2])))
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
    if (*end != '\0' || value > largest)
        return false;
    into = static_cast<std::uint32_t>(value);
    return true;
}

template <class Fields> bool FromFields(const Fields& fields, TraceRecord& r)
{
    std::uint32_t crc = 0;
    const bool ok = Take(fields, "time", r.time) && Take(fields, "host", r.host) && Take(fields, "slot", r.slot)
        && Take(fields, "port", r.port) && TakeOptional(fields, "adapter", r.adapter)
        && Take(fields, "programmer", r.programmer) && Take(fields, "chip", r.chip)
        && Take(fields, "project", r.project) && Take(fields, "file", r.file) && TakeHex(fields, "crc", crc, 0xFFFF)
        && TakeHex(fields, "acc32", r.acc32, 0xFFFFFFFF) && TakeOptional(fields, "serial", r.serial)
        && Take(fields, "operation", r.operation) && Take(fields, "ok", r.ok) && TakeOptional(fields, "code", r.code)
        && Take(fields, "end", r.end) && Take(fields, "result", r.result) && Take(fields, "ms", r.ms)
        && Take(fields, "pass", r.pass) && Take(fields, "fail", r.fail) && r.ms >= 0;
    r.crc = static_cast<std::uint16_t>(crc);
    // Records written before the image and project sums were kept lack them.
    std::uint32_t imageCrc = 0;
    r.imageAcc32 = 0;
    const bool sums = fields.Has("image_crc")
        ? TakeHex(fields, "image_crc", imageCrc, 0xFFFF) && TakeHex(fields, "image_acc32", r.imageAcc32, 0xFFFFFFFF)
        : true;
    r.imageCrc = static_cast<std::uint16_t>(imageCrc);
    // A sealed job's record carries "sealed": true and its signature, an
    // unsealed one neither (or "sealed": false); a signature without the
    // flag, or one that is no signature, makes the record unreadable.
    r.jobSignature.reset();
    bool job = true;
    if (fields.Has("sealed") || fields.Has("job_signature")) {
        bool sealed = false;
        job = Take(fields, "sealed", sealed);
        std::string signature;
        if (job && sealed) {
            job = Take(fields, "job_signature", signature) && IsJobSignature(signature);
            r.jobSignature = std::move(signature);
        } else if (job) {
            job = !fields.Has("job_signature");
        }
    }
    r.projectSum.reset();
    bool project = true;
    if (fields.Has("project_sum") && !fields.IsNull("project_sum")) {
        std::uint32_t sum = 0;
        project = TakeHex(fields, "project_sum", sum, 0xFFFFFFFF);
        r.projectSum = sum;
    }
    return ok && sums && job && project;
}

// Appends text + "\n" to the locked file fd. A last line that a crash or a
// full disk cut short gets its newline first, so the new line stays a line
// of its own instead of merging into the torn one. A write the disk takes
// only part of is cut off again, leaving the file as it was.
data::FileResult AppendLocked(int fd, const std::string& path, const std::string& line)
{
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return data::ReadFailure(path);
    std::string text;
    if (status.st_size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, status.st_size - 1) != 1)
            return data::ReadFailure(path);
        if (last != '\n')
            text = "\n";
    }
    text += line;
    text += '\n';
    // One write: the kernel appends it whole, so a crash can only cut the
    // last line.
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
        const std::string reason
            = written < 0 ? std::strerror(errno) : "the disk took only part of the line";
        if (written > 0 && ::ftruncate(fd, status.st_size) == 0)
            ::fdatasync(fd);
        return data::FileResult::Failed("Cannot write file \"" + path + "\": " + reason);
    }
    if (::fdatasync(fd) != 0)
        return data::FileResult::Failed(
            "Cannot flush file \"" + path + "\" to the disk: " + std::strerror(errno));
    return {};
}

} // namespace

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
    if (r.jobSignature) {
        json["sealed"] = true;
        json["job_signature"] = *r.jobSignature;
    }
    return json;
}

bool IsJobSignature(std::string_view text)
{
    return text.size() == 128 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
}

bool FromJson(const Json& json, TraceRecord& r)
{
    return json.is_object() && FromFields(JsonFields(json), r);
}

bool RecordFromLine(std::string_view line, TraceRecord& record)
{
    // Lines as the station writes them take the quick reading; the full
    // parser decides the rest.
    FlatObject members;
    members.reserve(26);
    if (ScanFlatObject(line, members))
        return FromFields(FlatFields(members), record);
    const Json json = Json::parse(line, nullptr, false);
    return !json.is_discarded() && FromJson(json, record);
}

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

data::FileResult AppendLineDurably(const std::string& folder, const std::string& fileName, const std::string& line)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (std::filesystem::path(folder) / fileName).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return data::OpenFailure(path);
    // Writers sharing the folder (a second station, a vkgen-job) take turns,
    // so the look at the file's end and the write that follows it belong
    // together. A file system without locks still gets the line.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    const data::FileResult appended = AppendLocked(fd, path, line);
    ::close(fd);
    return appended;
}

data::FileResult ForEachLine(const std::string& path, const std::function<void(std::string_view)>& take)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return errno == ENOENT ? data::FileResult {} : data::OpenFailure(path);
    // One line at a time through one buffer: memory does not grow with the
    // file, only with its longest line.
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    while ((length = ::getline(&buffer, &capacity, file)) >= 0) {
        std::string_view text(buffer, static_cast<std::size_t>(length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        if (!text.empty())
            take(text);
    }
    // A directory, a disk error: the file was not read to its end, which is
    // not the same as a file with nothing in it.
    data::FileResult read;
    if (std::ferror(file))
        read = data::ReadFailure(path);
    std::free(buffer);
    std::fclose(file);
    return read;
}

JsonLinesRead ForEachJsonLine(const std::string& path, const std::function<void(Json&&)>& take)
{
    JsonLinesRead read;
    read.read = ForEachLine(path, [&](std::string_view text) {
        // Lines as the station writes them take the quick reading; the full
        // parser decides the rest.
        std::optional<Json> quick = ParseFlatObject(text);
        Json json = quick ? std::move(*quick) : Json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            ++read.skipped;
            return;
        }
        take(std::move(json));
    });
    return read;
}

JsonLines ReadJsonLines(const std::string& path)
{
    JsonLines lines;
    const JsonLinesRead read = ForEachJsonLine(
        path, [&lines](Json&& json) { lines.objects.push_back(std::move(json)); });
    lines.skipped = read.skipped;
    lines.read = read.read;
    return lines;
}

std::string JsonText(const Json& json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string LedgerLine(const LedgerEntry& e)
{
    return JsonText(Json {
        { "time", e.time }, { "project", e.project }, { "slot", e.slot }, { "serial", e.serial } });
}

} // namespace vk::records
