#pragma once

#include <string>

namespace vk::seal {

// The unlock password of a sealed job is kept only as an Argon2id hash
// (libsodium's crypto_pwhash_str form, salt and costs included), never as
// the password itself.

// The hash of a password, at libsodium's interactive costs. Empty when the
// library could not be started or the memory for the hash is lacking.
std::string HashUnlockPassword(const std::string& password);

// Whether the password matches the hash. False for a hash that is no
// Argon2id hash in libsodium's form.
bool UnlockPasswordMatches(const std::string& hash, const std::string& password);

// Starts libsodium once; false when it cannot be started (no source of
// randomness). Every use of the library goes through this first.
bool SodiumReady();

} // namespace vk::seal
