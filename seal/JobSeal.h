#pragma once

#include "core/SealedJob.h"
#include "data/JobSettings.h"
#include "data/ProjectFile.h"
#include "seal/SealKeys.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vk::seal {

// A sealed job is a project file exactly as saved (the project's bytes and,
// when the job has settings, their trailer: data/JobSettings), followed by
// a seal trailer that the project reader never reaches (it stops at
// ProjectSum):
//
//   "VKSEAL1\n"
//   one line of JSON with the seal's fields, ending in "\n"
//   64-byte Ed25519 signature over every byte before it
//   the trailer's size in bytes, from the magic to the end marker (4, LE)
//   "VKSEALED"
//
// A reader finds the seal from the end of the file. docs/sealed-jobs.md
// describes the fields.

constexpr std::size_t kSealSignatureSize = 64;

// The seal's fields as they stand in its JSON line.
struct SealFields
{
    std::string sealedBy; // the signing key's name
    std::string sealedAt; // ISO 8601 local time
    std::string keyId; // KeyId of the signing key
    std::string passwordHash; // HashUnlockPassword of the unlock password
    bool askChecksum = false; // the operator types the checksum before the first part
    std::uint32_t checksum = 0; // ImageChecksum of the sealed job
    // "允许联机序列号" at sealing: every part gets its own serial number.
    // A seal written before the field existed has it off.
    bool serialNumbers = false;
};

// The job's checksum for the work order: FlashAcc32 of the image over the
// chip's flash size, as a project load reports it.
std::uint32_t ImageChecksum(const data::ProjectContents& contents);

// A seal's time: ISO 8601 local time with the UTC offset,
// "2026-12-13T09:15:00+01:00".
std::string SealTime(std::time_t when);

// What the engineer chooses when sealing.
struct SealRequest
{
    std::string password; // the unlock password (never stored, only its hash)
    bool askChecksum = false;
    std::string sealedAt;
    // "允许联机序列号": the station writes each part's own serial number.
    bool serialNumbers = false;
    // HashUnlockPassword(password) when the caller has made it already:
    // at its costs a hash takes seconds, and several jobs sealed with one
    // password need it once. Empty: SealJob makes it.
    std::string passwordHash;
};

// Seals a project file's bytes with key into sealed. Refuses (and returns
// the reason, sealed untouched) a file that does not read as a project (its
// message), that is sealed already, whose job settings are broken, or that
// carries data after the project's end and its job settings, a password
// shorter than kMinUnlockPasswordLength characters, and on-line serial
// numbers for a project whose serial numbers are off. Returns empty on
// success.
std::string SealJob(const std::vector<std::uint8_t>& project, const SigningKey& key,
    const SealRequest& request, std::vector<std::uint8_t>& sealed);

// A job file that can be sealed (as SealJob checks it) with its job
// settings' series set to series, their other fields kept, into renamed.
// Returns the reason it cannot (as SealJob's, or a series that names none:
// data::SeriesNameProblem), else empty.
std::string WithSeries(
    const std::vector<std::uint8_t>& job, const std::string& series, std::vector<std::uint8_t>& renamed);

// The bytes of project with a trailer of exactly these fields, signed by
// key. SealJob fills the fields; this is the layout alone.
std::vector<std::uint8_t> AppendSeal(
    std::span<const std::uint8_t> project, const SealFields& fields, const SigningKey& key);

enum class SealVerdict {
    NotSealed, // a plain project file
    Verified, // the seal holds: signed by a trusted key over these very bytes
    Refused, // a seal that does not hold; message says why
};

// A job file as opened: the project decoded from the bytes that were
// checked, the seal when there is one.
struct OpenedJob
{
    SealVerdict verdict = SealVerdict::NotSealed;
    std::string message; // why a seal was refused
    int projectResult = data::kProjectBadMagic; // data::DecodeProject's result
    data::ProjectContents contents;
    std::optional<SealFields> seal; // as read, also when refused (when readable)
    std::string signature; // 128 hex digits, when the trailer was readable
    // The job settings after the project (empty without a trailer), and
    // why a trailer there cannot be read (cut short or malformed): such a
    // job is not opened, as its series would be lost.
    core::JobSettings settings;
    std::string settingsProblem;
    // The trusted key that verified the seal: its name in the station's
    // .pub file (not the seal's sealed_by, which the signer chose).
    std::string keyName;
};

// Checks a job file's bytes against the trusted keys and decodes its
// project. A sealed file is refused when its trailer is malformed or cut
// short, its key is not trusted (the message names the key id, says where
// its .pub file goes and names trusted-keys files that could not be read),
// the signature does not match the bytes, the project does not read, or the
// seal's checksum differs from the image; and when its job settings are
// cut short or malformed.
OpenedJob OpenJobFile(const std::vector<std::uint8_t>& file, const TrustedKeys& trusted);

// The station's record of a verified seal; name is the job file's name.
core::SealedJob ToSealedJob(const OpenedJob& job, const std::string& name);

} // namespace vk::seal
