/*
 * Writes and checks the seal trailer that follows a project file and its job settings. SealJob and
 * WithSeries first open the bytes with OpenJobFile and an empty key set. NotSealable therefore
 * turns away any file that already ends in a seal, even a cut-short one. SealJob then fills
 * SealFields, and AppendSeal adds the magic, the JSON line from SealJsonLine, an Ed25519 signature
 * over everything before it, the trailer size and the end marker. OpenJobFile reads that layout
 * backwards from the end marker, parses the line with ParseSealJson and verifies the signature
 * with the trusted key named by the seal's key id. ToSealedJob copies the result into the
 * station's record.
 */
#include "seal/JobSeal.h"

#include "core/ByteOrder.h"
#include "core/Format.h"
#include "seal/UnlockPassword.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vk::seal {

namespace {

constexpr char kSealMagic[] = "VKSEAL1\n";
constexpr std::size_t kSealMagicSize = 8;
constexpr char kSealEnd[] = "VKSEALED";
constexpr std::size_t kSealEndSize = 8;
// With the 8-byte magic and end marker, a 200-byte JSON line gives a trailer of 8 + 200 + 64 + 4 +
// 8 = 284 bytes, the size AppendSeal stores.
constexpr std::size_t kSealLengthSize = 4;
// The smallest trailer: magic, "{}\n", signature, length, end marker.
constexpr std::size_t kSmallestTrailer
    = kSealMagicSize + 3 + kSealSignatureSize + kSealLengthSize + kSealEndSize;
// SNFlags in the project's configuration block; bit 0 is "添加序列号功能".
constexpr std::size_t kConfigSerialFlags = 84;

using OrderedJson = nlohmann::ordered_json;

// ordered_json keeps the keys in this fixed order, and dump(-1) writes them compactly on one line.
// JSON escapes any newline inside a string, so the appended newline is the only raw one, which is
// what OpenJobFile requires.
std::string SealJsonLine(const SealFields& f)
{
    const OrderedJson json = {
        { "sealed_by", f.sealedBy },
        { "sealed_at", f.sealedAt },
        { "key_id", f.keyId },
        { "password_hash", f.passwordHash },
        { "ask_checksum", f.askChecksum },
        { "checksum", core::Format("%0.8x", f.checksum) },
        { "serial_numbers", f.serialNumbers },
    };
    // A name that is no valid UTF-8 is stored with replacement characters
    // rather than refused.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Parsing runs without exceptions: invalid JSON yields a discarded value, which fails the object
// test. Unknown extra keys are ignored.
std::optional<SealFields> ParseSealJson(std::string_view line)
{
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    // Points at a member's string value, or null when the key is absent or not a string, so one
    // test below covers both cases.
    const auto text = [&](const char* key) -> const std::string* {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* by = text("sealed_by");
    const std::string* at = text("sealed_at");
    const std::string* keyId = text("key_id");
    const std::string* hash = text("password_hash");
    const std::string* checksum = text("checksum");
    const auto ask = json.find("ask_checksum");
    // Absent in seals written before it existed: the switch was off.
    const auto serialNumbers = json.find("serial_numbers");
    // A serial_numbers of any other type rejects the whole seal rather than reading as off.
    if (serialNumbers != json.end() && !serialNumbers->is_boolean())
        return std::nullopt;
    // Every string field and ask_checksum must be present with the right type. The checksum must
    // be exactly 8 hex digits, so std::stoul always gets a value that fits 32 bits; for example
    // "0001a2f3" becomes 0x1a2f3.
    if (!by || !at || !keyId || !hash || !checksum || ask == json.end() || !ask->is_boolean()
        || checksum->size() != 8 || !std::all_of(checksum->begin(), checksum->end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           }))
        return std::nullopt;
    SealFields fields;
    fields.sealedBy = *by;
    fields.sealedAt = *at;
    fields.keyId = *keyId;
    fields.passwordHash = *hash;
    fields.askChecksum = ask->get<bool>();
    fields.checksum = static_cast<std::uint32_t>(std::stoul(*checksum, nullptr, 16));
    fields.serialNumbers = serialNumbers != json.end() && serialNumbers->get<bool>();
    return fields;
}

// sodium_bin2hex writes a terminating NUL, so the buffer gets one extra byte, which pop_back
// removes; 64 signature bytes give 128 digits.
std::string Hex(std::span<const std::uint8_t> bytes)
{
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();
    return text;
}

bool EndsWithSealEnd(const std::vector<std::uint8_t>& file)
{
    return file.size() >= kSealEndSize
        && std::memcmp(file.data() + file.size() - kSealEndSize, kSealEnd, kSealEndSize) == 0;
}

// Whether the bytes after a project's end start a seal's magic, even one cut
// short: a sealed file that lost the end of its trailer.
bool StartsSeal(const std::vector<std::uint8_t>& file, std::size_t projectEnd)
{
    // When projectEnd is at or past the file's end, nothing follows the settings and the file is
    // plainly unsealed. Otherwise up to 8 bytes are compared, so a trailer cut after "VKS" gives n
    // = 3 and still counts as a seal start.
    if (projectEnd >= file.size())
        return false;
    const std::size_t n = std::min(kSealMagicSize, file.size() - projectEnd);
    return std::memcmp(file.data() + projectEnd, kSealMagic, n) == 0;
}

// Takes the job by value, so a refused job still carries its decoded project, its settings and any
// seal fields read so far.
OpenedJob Refuse(OpenedJob job, std::string message)
{
    job.verdict = SealVerdict::Refused;
    job.message = std::move(message);
    return job;
}

} // namespace

std::string SealTime(std::time_t when)
{
    std::tm local {};
    // localtime_r fills a local tm instead of the C library's shared static one.
    localtime_r(&when, &local);
    char text[40];
    // strftime returns 0 when the text does not fit, which leaves an empty string that the size
    // test skips. Otherwise the colon goes two characters from the end, turning "...09:15:00+0100"
    // into "...09:15:00+01:00".
    std::string time(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local));
    // "+0100" as "+01:00", as the trace writes its times.
    if (time.size() >= 5)
        time.insert(time.size() - 2, ":");
    return time;
}

std::uint32_t ImageChecksum(const data::ProjectContents& contents)
{
    // Sums the image bytes into 32 bits and lets the sum wrap. It runs over the smaller of the
    // flash buffer's size and flashBytes, so the loop stays within the buffer.
    const std::size_t size = std::min<std::size_t>(contents.flash.size(), contents.flashBytes);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += contents.flash[i];
    return sum;
}

std::vector<std::uint8_t> AppendSeal(
    std::span<const std::uint8_t> project, const SealFields& fields, const SigningKey& key)
{
    // The seal key keeps only the seed, so the full secret key is derived here. It signs every
    // byte written so far (project, settings, magic and JSON line) in one detached signature and
    // is then zeroed at once.
    std::vector<std::uint8_t> out(project.begin(), project.end());
    const std::size_t trailerStart = out.size();
    out.insert(out.end(), kSealMagic, kSealMagic + kSealMagicSize);
    const std::string line = SealJsonLine(fields);
    out.insert(out.end(), line.begin(), line.end());
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey {};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret {};
    crypto_sign_seed_keypair(publicKey.data(), secret.data(), key.seed.data());
    std::array<std::uint8_t, kSealSignatureSize> signature {};
    crypto_sign_detached(signature.data(), nullptr, out.data(), out.size(), secret.data());
    sodium_memzero(secret.data(), secret.size());
    out.insert(out.end(), signature.begin(), signature.end());
    // The size counts from the magic through the end marker, so the length field and end marker
    // are added before they are written. Its four bytes are pushed least significant first.
    const std::size_t trailerSize = out.size() - trailerStart + kSealLengthSize + kSealEndSize;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(trailerSize >> (8 * i)));
    out.insert(out.end(), kSealEnd, kSealEnd + kSealEndSize);
    return out;
}

namespace {

// Why the job file cannot be sealed as it is, else empty; opened is the
// file as read.
std::string NotSealable(const std::vector<std::uint8_t>& job, const OpenedJob& opened)
{
    // The checks run in order. Any verdict other than NotSealed, including a refused or cut-short
    // seal, means trailer bytes are present. After that the project must decode, its settings
    // trailer must read, and the file must end exactly where the settings end.
    if (opened.verdict != SealVerdict::NotSealed)
        return "the job is sealed already";
    if (opened.projectResult != data::kProjectOk)
        return data::ProjectResultMessage(opened.projectResult) + " (code "
            + std::to_string(opened.projectResult) + ")";
    if (!opened.settingsProblem.empty())
        return opened.settingsProblem;
    const std::size_t projectEnd = data::EncodedProjectSize(opened.contents);
    // ReadJobSettings' end equals projectEnd when no settings follow, and that picks the wording.
    // For example, 10 stray bytes after a project with settings read "...holds 10 bytes after the
    // project's end and its job settings...".
    if (const std::size_t end = data::ReadJobSettings(job, projectEnd).end; job.size() != end)
        return core::Format("the file holds %zu bytes after the project's end%s; only a project "
                            "file as saved can be sealed",
            job.size() - end, end == projectEnd ? "" : " and its job settings");
    return {};
}

} // namespace

std::string WithSeries(
    const std::vector<std::uint8_t>& job, const std::string& series, std::vector<std::uint8_t>& renamed)
{
    // The series name is checked before the file is opened. OpenJobFile gets no trusted keys, so
    // any seal is refused and NotSealable rejects the file. A file that takes a new series
    // therefore never holds a seal.
    if (std::string problem = data::SeriesNameProblem(series); !problem.empty())
        return problem;
    const OpenedJob opened = OpenJobFile(job, TrustedKeys {});
    if (std::string problem = NotSealable(job, opened); !problem.empty())
        return problem;
    core::JobSettings settings = opened.settings;
    settings.series = series;
    // The new file is the project's own bytes followed by a freshly encoded settings trailer,
    // which replaces the old one. renamed is written only after every check has passed.
    const std::vector<std::uint8_t> trailer = data::EncodeJobSettings(settings);
    renamed.assign(job.begin(),
        job.begin() + static_cast<std::ptrdiff_t>(data::EncodedProjectSize(opened.contents)));
    renamed.insert(renamed.end(), trailer.begin(), trailer.end());
    return {};
}

std::string SealJob(const std::vector<std::uint8_t>& project, const SigningKey& key,
    const SealRequest& request, std::vector<std::uint8_t>& sealed)
{
    // The password is checked before anything is opened or hashed. sealed is assigned only in the
    // last step, so every refusal leaves it untouched.
    if (std::string problem = UnlockPasswordProblem(request.password); !problem.empty())
        return problem;
    if (!SodiumReady())
        return "the signing library cannot be started";
    const OpenedJob opened = OpenJobFile(project, TrustedKeys {});
    if (std::string problem = NotSealable(project, opened); !problem.empty())
        return problem;
    // On-line serial numbers need bit 0 of config byte kConfigSerialFlags to be set.
    if (request.serialNumbers && (opened.contents.config[kConfigSerialFlags] & 1) == 0)
        return "on-line serial numbers (\"允许联机序列号\") need the project's serial numbers "
               "(\"添加序列号功能\"), which are off";
    SealFields fields;
    fields.sealedBy = key.name;
    fields.sealedAt = request.sealedAt;
    fields.keyId = KeyId(key.publicKey);
    // A hash supplied by the caller is reused as it is. Only an empty one costs a fresh
    // HashUnlockPassword call, and an empty result from that call is treated as failure.
    fields.passwordHash
        = request.passwordHash.empty() ? HashUnlockPassword(request.password) : request.passwordHash;
    if (fields.passwordHash.empty())
        return "the unlock password could not be hashed (not enough memory)";
    fields.askChecksum = request.askChecksum;
    fields.checksum = ImageChecksum(opened.contents);
    fields.serialNumbers = request.serialNumbers;
    sealed = AppendSeal(project, fields, key);
    return {};
}

OpenedJob OpenJobFile(const std::vector<std::uint8_t>& file, const TrustedKeys& trusted)
{
    OpenedJob job;
    // The project is decoded first, and its settings are read only when it decodes, so jobEnd
    // stays 0 for an unreadable project. The seal checks then run from the end of the file either
    // way.
    job.projectResult = data::DecodeProject(file, job.contents);
    // The job settings follow the project; a seal follows them.
    std::size_t jobEnd = 0;
    if (job.projectResult == data::kProjectOk) {
        const data::JobSettingsTrailer settings
            = data::ReadJobSettings(file, data::EncodedProjectSize(job.contents));
        job.settings = settings.settings;
        job.settingsProblem = settings.problem;
        jobEnd = settings.end;
    }
    // Without the end marker, the file counts as unsealed unless seal magic, even partial,
    // directly follows a readable project and settings.
    if (!EndsWithSealEnd(file)) {
        if (job.projectResult == data::kProjectOk && job.settingsProblem.empty()
            && StartsSeal(file, jobEnd))
            return Refuse(std::move(job),
                "the seal at the end of the file is cut short: the file was truncated");
        return job;
    }

    const std::size_t size = file.size();
    const char* malformed = "the seal at the end of the file is malformed";
    // Every bound is checked before the trailer is indexed. The file needs at least
    // kSmallestTrailer bytes, and the stored size must lie between kSmallestTrailer and the file
    // size, so start and the JSON span stay inside the file.
    if (size < kSmallestTrailer)
        return Refuse(std::move(job), malformed);
    const std::size_t trailerSize
        = core::GetU32(file.data() + size - kSealEndSize - kSealLengthSize);
    if (trailerSize < kSmallestTrailer || trailerSize > size)
        return Refuse(std::move(job), malformed);
    // The signature's position comes from the fixed tail widths alone, while start comes from the
    // stored size. The magic test at start ties the two together.
    const std::size_t start = size - trailerSize;
    const std::size_t signatureStart = size - kSealEndSize - kSealLengthSize - kSealSignatureSize;
    if (std::memcmp(file.data() + start, kSealMagic, kSealMagicSize) != 0)
        return Refuse(std::move(job), malformed);
    // The JSON line fills everything between the magic and the signature.
    const std::size_t jsonStart = start + kSealMagicSize;
    const std::string_view json(
        reinterpret_cast<const char*>(file.data() + jsonStart), signatureStart - jsonStart);
    // The line must end in its only newline. SealJsonLine never writes one inside the line, so any
    // other newline makes the trailer malformed.
    if (json.empty() || json.back() != '\n' || json.find('\n') != json.size() - 1)
        return Refuse(std::move(job), malformed);
    job.seal = ParseSealJson(json.substr(0, json.size() - 1));
    if (!job.seal)
        return Refuse(std::move(job), std::string(malformed) + " (its fields cannot be read)");
    const std::span<const std::uint8_t> signature(file.data() + signatureStart, kSealSignatureSize);
    job.signature = Hex(signature);

    // The key is looked up by the seal's own key_id before the signature is checked. For an
    // untrusted key, the message also lists trusted-folder files that could not be read.
    const PublicKey* key = trusted.Find(job.seal->keyId);
    if (!key) {
        std::string message = "the job is sealed with key " + job.seal->keyId + " (\""
            + job.seal->sealedBy
            + "\"), which this station does not trust: put its .pub file in "
            + (trusted.folder.empty() ? std::string("trusted-keys/ of the program directory")
                                      : trusted.folder);
        for (const std::string& problem : trusted.problems)
            message += "; " + problem;
        return Refuse(std::move(job), message);
    }
    if (!SodiumReady())
        return Refuse(std::move(job), "the signing library cannot be started");
    // The signature covers bytes 0 up to signatureStart, the same bytes AppendSeal signed. Project
    // and settings errors are reported only once the signature holds, so a changed file reports
    // the mismatch first.
    if (crypto_sign_verify_detached(signature.data(), file.data(), signatureStart, key->key.data())
        != 0)
        return Refuse(std::move(job),
            "signature does not match: the sealed job was changed after sealing (edited, "
            "truncated, or its seal taken from another job)");
    if (job.projectResult != data::kProjectOk)
        return Refuse(std::move(job), data::ProjectResultMessage(job.projectResult));
    if (!job.settingsProblem.empty())
        return Refuse(std::move(job), job.settingsProblem);
    if (const std::uint32_t image = ImageChecksum(job.contents); image != job.seal->checksum)
        return Refuse(std::move(job),
            core::Format("the seal's checksum %0.8x differs from the image's %0.8x",
                job.seal->checksum, image));
    // The hash must begin with Argon2id's encoded prefix; nothing else about it is checked here.
    if (job.seal->passwordHash.rfind("$argon2id$", 0) != 0)
        return Refuse(std::move(job),
            std::string(malformed) + " (its unlock password hash is no Argon2id hash)");
    // keyName comes from the trusted .pub file, not from sealed_by.
    job.keyName = key->name;
    job.verdict = SealVerdict::Verified;
    return job;
}

core::SealedJob ToSealedJob(const OpenedJob& job, const std::string& name)
{
    core::SealedJob sealed;
    sealed.name = name;
    // Seal fields are copied only when a seal was read. signature and keyName are copied
    // regardless and are empty for an unsealed job.
    if (job.seal) {
        sealed.sealedBy = job.seal->sealedBy;
        sealed.sealedAt = job.seal->sealedAt;
        sealed.keyId = job.seal->keyId;
        sealed.passwordHash = job.seal->passwordHash;
        sealed.checksum = job.seal->checksum;
        sealed.askChecksum = job.seal->askChecksum;
        sealed.serialNumbers = job.seal->serialNumbers;
    }
    sealed.signature = job.signature;
    sealed.keyName = job.keyName;
    return sealed;
}

} // namespace vk::seal
