/*
 * Checks, hashes and verifies unlock passwords in libsodium's Argon2id string form, and each
 * library call is preceded by SodiumReady.
 */
#include "seal/UnlockPassword.h"

#include <sodium.h>

namespace vk::seal {

bool SodiumReady()
{
    // The function-local static runs sodium_init once, even when several threads call this, and
    // remembers whether it succeeded.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string UnlockPasswordProblem(const std::string& password)
{
    // UTF-8: every byte but a continuation byte starts a character.
    std::size_t characters = 0;
    for (const char c : password)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters >= kMinUnlockPasswordLength)
        return {};
    return "the unlock password must have at least " + std::to_string(kMinUnlockPasswordLength)
        + " characters (it has " + std::to_string(characters) + ")";
}

std::string HashUnlockPassword(const std::string& password)
{
    if (!SodiumReady())
        return {};
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MODERATE,
            crypto_pwhash_MEMLIMIT_MODERATE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    return hash;
}

bool UnlockPasswordMatches(const std::string& hash, const std::string& password)
{
    // A hash of crypto_pwhash_STRBYTES bytes or more is rejected, so the zero-filled stored buffer
    // still ends in a NUL after the copy. The rfind at position 0 tests for the $argon2id$ prefix.
    if (!SodiumReady() || hash.size() >= crypto_pwhash_STRBYTES || hash.rfind("$argon2id$", 0) != 0)
        return false;
    char stored[crypto_pwhash_STRBYTES] {};
    hash.copy(stored, hash.size());
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

} // namespace vk::seal
