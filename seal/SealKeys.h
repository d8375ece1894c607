#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::seal {

// The engineer's Ed25519 keys that seal production jobs. Both files are
// text: a first line naming the format, "name=" the key's owner and "key="
// the key in hex (the secret file holds the 32-byte seed, the public file
// the 32-byte public key).

constexpr const char* kSecretKeyFormat = "VKGEN-ED25519-SECRET-KEY 1";
constexpr const char* kPublicKeyFormat = "VKGEN-ED25519-PUBLIC-KEY 1";
// The folder (of the program directory, or of the station policy) whose
// *.pub files a station trusts.
constexpr const char* kTrustedKeysFolder = "trusted-keys/";
// A public key file is a few lines; a larger file is no key file.
constexpr std::size_t kLargestKeyFile = 4096;

using PublicKeyBytes = std::array<std::uint8_t, 32>;

struct SigningKey
{
    std::string name;
    std::array<std::uint8_t, 32> seed {};
    PublicKeyBytes publicKey {};
};

struct PublicKey
{
    // The name=" line of the .pub file: in a trusted folder, the name the
    // station's administrator gave the key (the seal's sealed_by is only
    // what the signer claimed).
    std::string name;
    PublicKeyBytes key {};
    std::string file; // where it was read, for messages
};

// The fingerprint a seal names its key by: the first 16 hex digits
// (lower case) of the public key.
std::string KeyId(const PublicKeyBytes& key);

// A fresh key pair named name; nothing when libsodium cannot be started.
std::optional<SigningKey> GenerateSigningKey(const std::string& name);

// Writes path (the secret key, mode 0600) and path + ".pub". Neither file
// may exist already: nothing is overwritten. Returns an error text, empty
// on success.
std::string WriteKeyPair(const std::string& path, const SigningKey& key);

// Reads a secret key file; on failure error names the file and the fault.
std::optional<SigningKey> ReadSigningKey(const std::string& path, std::string& error);

// Reads a public key file; on failure error names the file and the fault.
std::optional<PublicKey> ReadPublicKey(const std::string& path, std::string& error);

// The keys of every *.pub file in a folder (sorted by file name). A file
// that cannot be read as a public key is not skipped silently: its error
// joins problems. Only a regular file of at most kLargestKeyFile is read,
// never through a symbolic link and without waiting (a FIFO, a device, a
// link out of the folder or a folder named x.pub is a problem, not a
// hang). With owner, a key file must also belong to that user and be
// written by nobody else (the station policy's keys). A missing folder
// holds no keys and is no problem.
struct TrustedKeys
{
    std::vector<PublicKey> keys;
    std::vector<std::string> problems;
    std::string folder {}; // where the keys were read, for messages

    const PublicKey* Find(const std::string& keyId) const;
};
TrustedKeys LoadTrustedKeys(const std::string& folder, std::optional<unsigned> owner = std::nullopt);

} // namespace vk::seal
