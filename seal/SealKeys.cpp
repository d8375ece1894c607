/*
 * Creates, stores and loads the Ed25519 keys that sign and check job seals. A signing key is kept
 * as a name and a seed. WriteKeyPair stores it as a secret file and a .pub file, each a format
 * line followed by name= and key= lines of lowercase hex. ReadSigningKey derives the public key
 * from the seed again. LoadTrustedKeys reads every .pub file in a folder through ReadKeyFileSafely
 * and records a problem for each file it skips; TrustedKeys::Find then picks a key by KeyId, the
 * first 8 bytes of the public key in hex.
 */
#include "seal/SealKeys.h"

#include "data/FileResult.h"
#include "seal/UnlockPassword.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vk::seal {

namespace {

namespace fs = std::filesystem;

std::string Hex(const std::uint8_t* bytes, std::size_t size)
{
    // Lowercase, two digits per byte, high nibble first: 0x3A gives "3a".
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Exactly 2 * N hex digits of either case into out.
template <std::size_t N> bool FromHex(const std::string& text, std::array<std::uint8_t, N>& out)
{
    // With N = 32, exactly 64 digits are accepted. No characters are ignored, so a space fails,
    // and written must reach N so that every byte of out is set.
    if (text.size() != 2 * N)
        return false;
    size_t written = 0;
    return sodium_hex2bin(out.data(), N, text.data(), text.size(), nullptr, &written, nullptr) == 0
        && written == N;
}

std::string KeyFileText(const char* format, const std::string& name, const std::string& hex)
{
    // Lines end in CRLF. ParseKeyText drops the CR again, so files edited to LF line endings still
    // read.
    return std::string(format) + "\r\nname=" + name + "\r\nkey=" + hex + "\r\n";
}

// Creates path with the given mode and writes text; never replaces a file.
std::string CreateNewFile(const std::string& path, const std::string& text, mode_t mode)
{
    // O_EXCL makes creation fail when anything already exists at path, so an existing key is never
    // replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return "cannot create \"" + path + "\": " + std::strerror(errno);
    // The umask may have taken bits away; the secret key must still be the
    // owner's alone, and fchmod sets exactly the mode asked for.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    // Loops because write may store fewer bytes than asked. EINTR retries, and a return of 0
    // counts as failure so the loop cannot spin.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    const int error = errno;
    // fsync runs even after a failed write. A failure of either step removes the file, so no
    // partial key is left behind.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return "cannot write \"" + path + "\": " + std::strerror(error);
    }
    return {};
}

// The format line and the name=/key= fields of a key file's text.
bool ParseKeyText(const std::string& path, const std::string& text, const char* format,
    std::string& name, std::string& hex, std::string& error)
{
    // Lines without '=' are ignored, and a key repeated later overrides the earlier value.
    // Everything after the first '=' is kept, so a name may contain '='.
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            if (line != format) {
                error = "\"" + path + "\" is no key file of this kind (its first line is not \""
                    + format + "\")";
                return false;
            }
            first = false;
            continue;
        }
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // first still being true means getline found no line at all.
    if (first) {
        error = "\"" + path + "\" is empty";
        return false;
    }
    // A missing field reads as empty. FromHex later rejects an empty key=, but an empty name is
    // accepted.
    name = fields["name"];
    hex = fields["key"];
    return true;
}

// The format line and the name=/key= fields of a key file.
bool ParseKeyFile(const std::string& path, const char* format, std::string& name, std::string& hex,
    std::string& error)
{
    std::string text;
    if (const data::FileResult read = data::ReadWholeFile(path, text); !read.ok) {
        error = read.error;
        return false;
    }
    return ParseKeyText(path, text, format, name, hex, error);
}

// A trusted key file's text: opened without following a link and without
// waiting, and read only when it is a regular file small enough to be a
// key file (with owner, one of that user's that nobody else may write).
bool ReadKeyFileSafely(
    const std::string& path, std::optional<unsigned> owner, std::string& text, std::string& error)
{
    // O_NOFOLLOW turns a symbolic link into ELOOP, and O_NONBLOCK keeps a FIFO in the folder from
    // blocking the open. fstat on the open descriptor checks the same file that is then read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP
            ? "\"" + path + "\" is a symbolic link; a trusted key is read only from a file in the folder"
            : "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        error = "cannot check \"" + path + "\": " + std::strerror(errno);
    else if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > kLargestKeyFile)
        error = "\"" + path + "\" is not a regular file of at most 4 KiB; skipped";
    else if (owner && status.st_uid != *owner)
        error = "\"" + path + "\" belongs to uid " + std::to_string(status.st_uid) + ", not "
            + (*owner == 0 ? std::string("root") : "uid " + std::to_string(*owner)) + "; skipped";
    else if (owner && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        error = "\"" + path + "\" can be written by other users; skipped";
    if (error.empty()) {
        // Asks for one byte more than kLargestKeyFile, so a file that grew past the limit after
        // fstat is still caught.
        text.resize(kLargestKeyFile + 1);
        ssize_t n = 0;
        while ((n = ::read(fd, text.data(), text.size())) < 0 && errno == EINTR) { }
        if (n < 0)
            error = "cannot read \"" + path + "\": " + std::strerror(errno);
        else
            text.resize(static_cast<std::size_t>(n));
        if (error.empty() && text.size() > kLargestKeyFile)
            error = "\"" + path + "\" is not a regular file of at most 4 KiB; skipped";
    }
    ::close(fd);
    return error.empty();
}

} // namespace

std::string KeyId(const PublicKeyBytes& key)
{
    // The key id is the first 8 bytes of the public key as 16 hex digits, and Find compares
    // against this text.
    return Hex(key.data(), 8);
}

std::optional<SigningKey> GenerateSigningKey(const std::string& name)
{
    if (!SodiumReady())
        return std::nullopt;
    SigningKey key;
    key.name = name;
    // Only the random seed and the public key are kept. The expanded secret key is zeroed as soon
    // as the public key is derived.
    randombytes_buf(key.seed.data(), key.seed.size());
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret {};
    crypto_sign_seed_keypair(key.publicKey.data(), secret.data(), key.seed.data());
    sodium_memzero(secret.data(), secret.size());
    return key;
}

std::string WriteKeyPair(const std::string& path, const SigningKey& key)
{
    const std::string pubPath = path + ".pub";
    std::error_code ec;
    // symlink_status also detects a dangling link at either path, so neither file is created
    // through a link.
    for (const std::string& p : { path, pubPath })
        if (fs::exists(fs::symlink_status(p, ec)))
            return "\"" + p + "\" exists already: a key file is never overwritten";
    if (std::string error = CreateNewFile(path,
            KeyFileText(kSecretKeyFormat, key.name, Hex(key.seed.data(), key.seed.size())), 0600);
        !error.empty())
        return error;
    // The secret file is written first, with mode 0600. If the public file then fails, the secret
    // one is removed, so a pair is either complete or absent.
    if (std::string error = CreateNewFile(pubPath,
            KeyFileText(
                kPublicKeyFormat, key.name, Hex(key.publicKey.data(), key.publicKey.size())),
            0644);
        !error.empty()) {
        ::unlink(path.c_str());
        return error;
    }
    return {};
}

std::optional<SigningKey> ReadSigningKey(const std::string& path, std::string& error)
{
    std::string name;
    std::string hex;
    if (!ParseKeyFile(path, kSecretKeyFormat, name, hex, error))
        return std::nullopt;
    if (!SodiumReady()) {
        error = "the signing library cannot be started";
        return std::nullopt;
    }
    SigningKey key;
    key.name = name;
    // A key= line of the wrong length or with non-hex characters is refused before the seed is
    // used.
    if (!FromHex(hex, key.seed)) {
        error = "\"" + path + "\": its key= line does not hold 64 hex digits";
        return std::nullopt;
    }
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret {};
    crypto_sign_seed_keypair(key.publicKey.data(), secret.data(), key.seed.data());
    sodium_memzero(secret.data(), secret.size());
    return key;
}

std::optional<PublicKey> ReadPublicKey(const std::string& path, std::string& error)
{
    PublicKey key;
    std::string hex;
    if (!ParseKeyFile(path, kPublicKeyFormat, key.name, hex, error))
        return std::nullopt;
    if (!FromHex(hex, key.key)) {
        error = "\"" + path + "\": its key= line does not hold 64 hex digits";
        return std::nullopt;
    }
    key.file = path;
    return key;
}

const PublicKey* TrustedKeys::Find(const std::string& keyId) const
{
    // A linear search in load order; the first key with a matching id wins.
    for (const PublicKey& key : keys)
        if (KeyId(key.key) == keyId)
            return &key;
    return nullptr;
}

TrustedKeys LoadTrustedKeys(const std::string& folder, std::optional<unsigned> owner)
{
    TrustedKeys trusted;
    trusted.folder = folder;
    std::error_code ec;
    std::vector<fs::path> files;
    // Directory errors end the scan silently, so a missing folder gives no keys and no problems.
    // Only the extension is tested here; ReadKeyFileSafely decides whether the entry is a regular
    // file.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".pub")
            files.push_back(it->path());
    // Sorting makes the load order, and so Find's choice among keys with the same id, independent
    // of directory order.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string path = file.string();
        std::string text;
        std::string error;
        PublicKey key;
        std::string hex;
        // A file that fails any step adds one problem, and the scan goes on with the next file.
        if (!ReadKeyFileSafely(path, owner, text, error)
            || !ParseKeyText(path, text, kPublicKeyFormat, key.name, hex, error))
            trusted.problems.push_back(error);
        else if (!FromHex(hex, key.key))
            trusted.problems.push_back("\"" + path + "\": its key= line does not hold 64 hex digits");
        else {
            key.file = path;
            trusted.keys.push_back(std::move(key));
        }
    }
    return trusted;
}

} // namespace vk::seal
