#include "seal/UnlockPassword.h"

#include <sodium.h>

namespace vk::seal {

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string HashUnlockPassword(const std::string& password)
{
    if (!SodiumReady())
        return {};
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    return hash;
}

bool UnlockPasswordMatches(const std::string& hash, const std::string& password)
{
    if (!SodiumReady() || hash.size() >= crypto_pwhash_STRBYTES || hash.rfind("$argon2id$", 0) != 0)
        return false;
    char stored[crypto_pwhash_STRBYTES] {};
    hash.copy(stored, hash.size());
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

} // namespace vk::seal
