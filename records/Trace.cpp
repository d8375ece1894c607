#include "records/Trace.h"

#include "core/Format.h"
#include "data/OwnFiles.h"
#include "records/FlatJson.h"
#include "records/TraceFields.h"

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

// A record's fields from a parsed JSON object.
class JsonFields final : public FieldSource
{
public:
    explicit JsonFields(const Json& json)
        : json_(json)
    { }
    bool Has(const char* key) const override { return json_.contains(key); }
    bool IsNull(const char* key) const override
    {
        const auto it = json_.find(key);
        return it != json_.end() && it->is_null();
    }
    bool Text(const char* key, std::string& into) const override
    {
        const auto it = json_.find(key);
        if (it == json_.end() || !it->is_string())
            return false;
        into = it->get_ref<const std::string&>();
        return true;
    }
    bool Flag(const char* key, bool& into) const override
    {
        const auto it = json_.find(key);
        if (it == json_.end() || !it->is_boolean())
            return false;
        into = it->get<bool>();
        return true;
    }
    bool Whole(const char* key, std::optional<std::uint64_t>& positive, std::int64_t& signedValue) const override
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

// A record's fields from the flat scan of its line.
class FlatFields final : public FieldSource
{
public:
    explicit FlatFields(const FlatObject& members)
        : members_(members)
    { }
    bool Has(const char* key) const override { return Find(key) != nullptr; }
    bool IsNull(const char* key) const override
    {
        const FlatValue* value = Find(key);
        return value && value->kind == FlatValue::Kind::Null;
    }
    bool Text(const char* key, std::string& into) const override
    {
        const FlatValue* value = Find(key);
        if (!value || value->kind != FlatValue::Kind::String)
            return false;
        into.assign(value->text);
        return true;
    }
    bool Flag(const char* key, bool& into) const override
    {
        const FlatValue* value = Find(key);
        if (!value || (value->kind != FlatValue::Kind::True && value->kind != FlatValue::Kind::False))
            return false;
        into = value->kind == FlatValue::Kind::True;
        return true;
    }
    bool Whole(const char* key, std::optional<std::uint64_t>& positive, std::int64_t& signedValue) const override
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

// Every field of the record from the line, by the same rules whichever
// way the line was read.
bool FromFields(const FieldSource& source, TraceRecord& r)
{
    for (const TraceField& field : TraceFields()) {
        const bool lacked = field.lackedWith && !source.Has(field.lackedWith);
        if (!field.read(lacked ? nullptr : &source, field.name, r))
            return false;
    }
    return true;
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
    for (const TraceField& field : TraceFields())
        if (std::optional<Json> value = field.write(r))
            json[field.name] = std::move(*value);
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
    // A link planted in the folder is refused, not followed.
    std::string refused;
    const int fd = data::OpenOwnFile(path, O_RDWR | O_APPEND | O_CREAT, 0644, refused);
    if (fd < 0)
        return data::FileResult::Failed(refused);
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
