#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vk::core {

// The sealed job the station holds: an engineer signed it, so operators may
// run it but not change what it programs. The station keeps it from the
// moment its signature was verified until another job is opened.
struct SealedJob
{
    std::string name; // the job's file name, as the operator sees it
    std::string sealedBy; // the name the signer wrote into the seal (a claim)
    std::string sealedAt; // ISO 8601 local time of the sealing
    std::string keyId; // the signing key's fingerprint (16 hex digits)
    std::string signature; // the job signature: 128 hex digits
    // The Argon2id hash of the unlock password, in libsodium's string form.
    std::string passwordHash;
    // FlashAcc32 of the sealed image: the checksum on the work order.
    std::uint32_t checksum = 0;
    // The operator types the checksum before the first part.
    bool askChecksum = false;
    // "允许联机序列号" as sealed: production mode keeps it so, and every part
    // gets its own serial number.
    bool serialNumbers = false;
    // The key's name in the station's trusted .pub file: who sealed the job,
    // as the station's administrator named them.
    std::string keyName {};
};

// Production mode: a sealed job is open and the engineer has not unlocked
// it. Every control that changes what is programmed is refused.
struct SealedJobLock
{
    std::optional<SealedJob> job;
    bool unlocked = false;
    bool Active() const { return job.has_value() && !unlocked; }
    // An Unlock waits for the ledger, which counts the wrong passwords.
    bool unlockAsking = false;
    // The operator typed the job's checksum (or a controller gave it): the
    // question before the first part is not asked again for this job.
    bool checksumConfirmed = false;
};

} // namespace vk::core
