/*
 * Writes and reads the job settings trailer that follows a project's bytes. EncodeJobSettings
 * emits the magic, one JSON line holding series first and then any preserved unknown fields, a
 * 4-byte size with its low byte first, and the end marker. ReadJobSettings checks the same parts
 * in that order, then checks that the line is a JSON object and that its series passes
 * SeriesNameProblem. Unknown fields travel as JSON text in otherFields, so encoding settings that
 * were read puts those fields back.
 */
#include "data/JobSettings.h"

#include "core/ByteOrder.h"
#include "core/Format.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace vk::data {

namespace {

constexpr char kMagic[] = "VKJOBS1\n";
constexpr std::size_t kMagicSize = 8;
constexpr char kEnd[] = "VKJOBEND";
constexpr std::size_t kEndSize = 8;
constexpr std::size_t kLengthSize = 4;
// A settings line longer than this is no settings line.
constexpr std::size_t kMaxJsonLine = 64 * 1024;

constexpr const char* kSeriesField = "series";

using OrderedJson = nlohmann::ordered_json;

// A broken trailer keeps end at projectEnd, as if no trailer bytes were consumed.
JobSettingsTrailer Broken(std::size_t projectEnd, std::string problem)
{
    JobSettingsTrailer trailer;
    trailer.found = JobSettingsTrailer::Found::Broken;
    trailer.end = projectEnd;
    trailer.problem = std::move(problem);
    return trailer;
}

} // namespace

std::string SeriesNameProblem(const std::string& name)
{
    if (name.empty())
        return "a series name cannot be empty";
    // Length is counted in bytes, not characters: 22 three-byte characters make 66 bytes and are
    // refused.
    if (name.size() > kSeriesNameMaxLength)
        return core::Format(
            "the series name \"%s\" is longer than %zu bytes", name.c_str(), kSeriesNameMaxLength);
    if (!core::IsUtf8(name))
        return "the series name is not UTF-8 text";
    if (std::any_of(name.begin(), name.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "the series name holds a control character";
    // This check comes after the emptiness check, so front and back always exist here.
    if (name.front() == ' ' || name.back() == ' ')
        return "the series name \"" + name + "\" begins or ends with a blank";
    return {};
}

std::vector<std::uint8_t> EncodeJobSettings(const core::JobSettings& settings)
{
    // Empty settings give no bytes at all rather than an empty trailer.
    if (settings.Empty())
        return {};
    OrderedJson json = OrderedJson::object();
    if (!settings.series.empty())
        json[kSeriesField] = settings.series;
    // Fields of a newer station go back as they came, after the known ones.
    const OrderedJson other = OrderedJson::parse(settings.otherFields, nullptr, false);
    if (other.is_object())
        for (const auto& [key, value] : other.items())
            if (key != kSeriesField)
                json[key] = value;
    const std::string line
        = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::vector<std::uint8_t> out(kMagic, kMagic + kMagicSize);
    out.insert(out.end(), line.begin(), line.end());
    // The size covers the magic, the line, the length field and the end marker: a 20-byte line
    // gives 8 + 20 + 4 + 8 = 40.
    const std::size_t size = out.size() + kLengthSize + kEndSize;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), kEnd, kEnd + kEndSize);
    return out;
}

JobSettingsTrailer ReadJobSettings(std::span<const std::uint8_t> file, std::size_t projectEnd)
{
    JobSettingsTrailer trailer;
    trailer.end = projectEnd;
    // Nothing after the project means there is no trailer.
    if (projectEnd >= file.size())
        return trailer;
    const std::span<const std::uint8_t> rest = file.subspan(projectEnd);
    const char* cutShort
        = "the job settings after the project are cut short: the file was truncated";
    const char* malformed = "the job settings after the project are malformed";
    // Only the bytes that exist are compared, so a short tail matching the start of the magic
    // counts as a cut-short trailer, not as none.
    if (std::memcmp(rest.data(), kMagic, std::min(kMagicSize, rest.size())) != 0)
        return trailer;
    if (rest.size() < kMagicSize)
        return Broken(projectEnd, cutShort);
    const auto* json = reinterpret_cast<const char*>(rest.data() + kMagicSize);
    const std::size_t room = std::min(rest.size() - kMagicSize, kMaxJsonLine);
    const auto* newline = static_cast<const char*>(std::memchr(json, '\n', room));
    if (!newline)
        return Broken(projectEnd, room == kMaxJsonLine ? malformed : cutShort);
    const std::size_t lineSize = static_cast<std::size_t>(newline - json) + 1;
    const std::size_t size = kMagicSize + lineSize + kLengthSize + kEndSize;
    // Finding the newline is not enough: the length field and the end marker must also fit in what
    // remains.
    if (rest.size() < size)
        return Broken(projectEnd, cutShort);
    // The stored size must equal the computed layout size and the end marker must close the
    // trailer; either mismatch is malformed.
    if (core::GetU32(rest.data() + kMagicSize + lineSize) != size
        || std::memcmp(rest.data() + size - kEndSize, kEnd, kEndSize) != 0)
        return Broken(projectEnd, malformed);
    // The line is parsed without its newline; a parse failure gives a discarded value, which the
    // next check rejects.
    OrderedJson fields = OrderedJson::parse(std::string_view(json, lineSize - 1), nullptr, false);
    if (!fields.is_object())
        return Broken(projectEnd, std::string(malformed) + " (its line is no JSON object)");
    if (const auto series = fields.find(kSeriesField); series != fields.end()) {
        if (!series->is_string())
            return Broken(projectEnd, std::string(malformed) + " (its series is no text)");
        trailer.settings.series = series->get<std::string>();
        if (const std::string problem = SeriesNameProblem(trailer.settings.series);
            !problem.empty())
            return Broken(projectEnd, std::string(malformed) + " (" + problem + ")");
        // series is removed, so only unknown fields remain for otherFields.
        fields.erase(series);
    }
    if (!fields.empty())
        trailer.settings.otherFields = fields.dump();
    trailer.found = JobSettingsTrailer::Found::Read;
    // end moves past the trailer only when the whole trailer was read.
    trailer.end = projectEnd + size;
    return trailer;
}

} // namespace vk::data
