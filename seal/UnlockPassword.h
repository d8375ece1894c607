#pragma once

#include <cstddef>
#include <string>

namespace vk::seal {

// The unlock password of a sealed job is kept only as an Argon2id hash
// (libsodium's crypto_pwhash_str form, salt and costs included), never as
// the password itself.

// The shortest unlock password a seal takes, in characters.
constexpr std::size_t kMinUnlockPasswordLength = 8;

// Why the password cannot be a seal's unlock password (too short), empty
// when it can. Characters are counted, not bytes: "生产线三号工程师" has 8.
std::string UnlockPasswordProblem(const std::string& password);

// The hash of a password, at libsodium's moderate costs: the sealed file
// carries the hash, so whoever holds the file can guess offline, and each
// guess has to cost that much (a second or more, 256 MiB). Empty when the
// library could not be started or the memory for the hash is lacking.
std::string HashUnlockPassword(const std::string& password);

// Whether the password matches the hash, at the costs the hash names (a
// hash made at the earlier interactive costs still matches). False for a
// hash that is no Argon2id hash in libsodium's form.
bool UnlockPasswordMatches(const std::string& hash, const std::string& password);

// Starts libsodium once; false when it cannot be started (no source of
// randomness). Every use of the library goes through this first.
bool SodiumReady();

} // namespace vk::seal
