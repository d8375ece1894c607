/*
 * Makes engineers' signing key pairs, seals a project file with one of them, and prints a job's
 * seal. Seal reads the project and the secret key, gets the unlock password from a file or typed
 * twice on the terminal, and can rewrite the project's series first. It then signs the bytes and
 * opens them again with only that key trusted, writing the output only if they verify. PrintSeal
 * reports the verdict and the seal's fields on the key=value lines that "project show" uses.
 */
#include "tools/JobSeal.h"

#include "core/Format.h"
#include "data/FileResult.h"
#include "seal/JobSeal.h"
#include "seal/SealKeys.h"
#include "tools/JobArguments.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace vk::tools {

namespace {

// Returns kExitFailed so that callers can write return Error(...).
int Error(const std::string& text)
{
    std::cerr << "vkgen-job: error: " << text << '\n';
    return kExitFailed;
}

// The password file's text less one final line end ("\n" or "\r\n"), so
// that a file written by an editor or echo holds the password it shows.
std::optional<std::string> PasswordFromFile(const std::string& path, std::string& error)
{
    std::string text;
    // The read's error text becomes the caller's message.
    if (const data::FileResult read = data::ReadWholeFile(path, text); !read.ok) {
        error = read.error;
        return std::nullopt;
    }
    // Only one line end is removed. For example, "pw\r\n" gives "pw", "pw\n\n" gives "pw\n", and a
    // lone "\r" with no "\n" is kept.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    // A file that is empty, or holds only a line end, is refused.
    if (text.empty()) {
        error = "the password file \"" + path + "\" holds no password";
        return std::nullopt;
    }
    return text;
}

// One line typed on the terminal with echo off.
std::optional<std::string> AskOnTerminal(int tty, const std::string& prompt)
{
    // The saved settings are restored after the read, so the terminal gets its echo back whatever
    // was typed.
    termios saved {};
    if (::tcgetattr(tty, &saved) != 0)
        return std::nullopt;
    termios quiet = saved;
    // Echo is turned off, but ECHONL still echoes the final newline, so the next prompt starts on
    // a new line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH discards input typed before the prompt, so earlier keystrokes do not become part
    // of the password.
    if (::write(tty, prompt.data(), prompt.size()) < 0 || ::tcsetattr(tty, TCSAFLUSH, &quiet) != 0)
        return std::nullopt;
    std::string line;
    char c = 0;
    ssize_t n = 0;
    // One byte at a time, up to the newline. End of input (read returning 0) ends the line, and
    // whatever was typed is returned.
    while ((n = ::read(tty, &c, 1)) == 1 && c != '\n')
        line += c;
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    // Only a read error gives no password. Restoring the settings has already happened by this
    // point.
    if (n < 0)
        return std::nullopt;
    // A carriage return left by a terminal in raw CR/LF mode is dropped.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The unlock password typed twice on /dev/tty; error says why there is none.
std::optional<std::string> PasswordFromTerminal(std::string& error)
{
    // /dev/tty is opened instead of stdin, so the prompt works even when stdin or stdout is
    // redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        error = "no terminal to ask for the unlock password on ("
            + std::string(std::strerror(errno)) + "): give --password-file F";
        return std::nullopt;
    }
    // The second prompt is shown only if the first read succeeded.
    std::optional<std::string> first = AskOnTerminal(tty, "Unlock password: ");
    std::optional<std::string> second
        = first ? AskOnTerminal(tty, "Unlock password again: ") : std::nullopt;
    ::close(tty);
    if (!first || !second) {
        error = "the unlock password could not be read from the terminal";
        return std::nullopt;
    }
    // The two entries are compared before the empty check, so a mismatch is reported first.
    if (*first != *second) {
        error = "the two passwords differ; nothing was written";
        return std::nullopt;
    }
    if (first->empty()) {
        error = "an empty unlock password is refused";
        return std::nullopt;
    }
    return first;
}

} // namespace

// The owner name defaults to the file name of -o. For example, "-o keys/eng1" gives "eng1", and
// the public key goes to "keys/eng1.pub".
int KeygenCommand(const std::vector<std::string>& args)
{
    CLI::App app;
    SetUpCommand(app, "keygen",
        "Makes an engineer's key pair for sealing production jobs.\n\n"
        "Writes NAME, the secret key (readable by its owner only: keep it), and\n"
        "NAME.pub, the public key: stations trust the jobs it seals once NAME.pub\n"
        "is in the trusted-keys/ folder of their program directory. Existing files\n"
        "are never overwritten.\n");
    std::string out;
    std::string name;
    app.add_option("-o", out, "the secret key file to write (NAME.pub beside it)")
        ->type_name("NAME")
        ->required();
    app.add_option(
           "--name", name, "who owns the key, as sealed jobs show it (default: NAME's file name)")
        ->type_name("WHO");
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    if (name.empty())
        name = std::filesystem::path(out).filename().string();
    const std::optional<seal::SigningKey> key = seal::GenerateSigningKey(name);
    if (!key)
        return Error("the signing library cannot be started");
    // WriteKeyPair returns an empty string on success.
    if (const std::string error = seal::WriteKeyPair(out, *key); !error.empty())
        return Error(error);
    std::cout << "secret key: " << out << '\n'
              << "public key: " << out << ".pub\n"
              << "keyId=" << seal::KeyId(key->publicKey) << '\n';
    return kExitOk;
}

void AddSealOptions(CLI::App& seal, SealOptions& o)
{
    seal.add_option("JOB.pmw", o.job, "the project file to seal")->required();
    seal.add_option("--key", o.key, "the engineer's secret key (from keygen)")
        ->type_name("KEY")
        ->required();
    seal.add_option("-o", o.out, "the sealed job to write")->type_name("SEALED.pmw")->required();
    seal.add_option("--password-file", o.passwordFile,
            "read the unlock password from F (one final line end is not part of it) instead of "
            "asking twice on the terminal")
        ->type_name("F");
    seal.add_flag("--ask-checksum", o.askChecksum,
        "the operator must type the job's checksum before the first part");
    seal.add_flag("--serial-numbers", o.serialNumbers,
        "every part gets its own serial number (\"允许联机序列号\"), reserved in the ledger; the "
        "project's serial numbers must be on (project create --sn on)");
    seal.add_option("--series", o.series,
           "the serial-number series the sealed job's numbers belong to (default: the job's own, "
           "as project create --series gave it, else chip@address)")
        ->type_name("NAME");
}

// Each step returns kExitFailed with its reason, and nothing is written until the sealed bytes
// have verified.
int Seal(const SealOptions& o)
{
    std::vector<std::uint8_t> project;
    if (!data::ReadWholeFile(o.job, project))
        return Error("cannot read \"" + o.job + "\"");
    std::string error;
    const std::optional<seal::SigningKey> key = seal::ReadSigningKey(o.key, error);
    if (!key)
        return Error(error);
    const std::optional<std::string> password = o.passwordFile.empty()
        ? PasswordFromTerminal(error)
        : PasswordFromFile(o.passwordFile, error);
    if (!password)
        return Error(error);
    // The series is set only when --series was given. The bytes are then replaced by a copy
    // carrying that name, and that copy is what gets signed.
    if (o.series) {
        std::vector<std::uint8_t> renamed;
        if (error = seal::WithSeries(project, *o.series, renamed); !error.empty())
            return Error("\"" + o.job + "\" not sealed: " + error);
        project = std::move(renamed);
    }
    std::vector<std::uint8_t> sealed;
    // The seal holds the password, the checksum-prompt flag, the current time and the
    // serial-number flag. The trailing member is left empty.
    error = seal::SealJob(
        project, *key,
        { *password, o.askChecksum, seal::SealTime(std::time(nullptr)), o.serialNumbers, {} },
        sealed);
    if (!error.empty())
        return Error("\"" + o.job + "\" not sealed: " + error);
    // The sealed bytes are checked as a station will check them before they
    // are written.
    const seal::OpenedJob opened = seal::OpenJobFile(
        sealed, { { seal::PublicKey { key->name, key->publicKey, o.key } }, {} });
    if (opened.verdict != seal::SealVerdict::Verified)
        return Error("the sealed job does not verify: " + opened.message + "; nothing was written");
    if (error = data::WriteFileReplacing(o.out, sealed); !error.empty())
        return Error(error);
    // The checksum and key id come from the reopened seal, so they match what a station will read.
    std::cout << "Created Sealed Project File : " << o.out << '\n'
              << core::Format("checksum=%0.8x", opened.seal->checksum) << '\n'
              << "keyId=" << opened.seal->keyId << '\n'
              << "serialNumbers=" << (opened.seal->serialNumbers ? "on" : "off") << '\n';
    return kExitOk;
}

// An unsealed job prints only sealed=no. A sealed one prints its fields when they could be read,
// and always ends with the verdict and, when refused, its message.
void PrintSeal(const app::CheckedJob& job, std::ostream& out)
{
    const seal::OpenedJob& opened = job.opened;
    if (opened.verdict == seal::SealVerdict::NotSealed) {
        out << "sealed=no\n";
        return;
    }
    out << "sealed=yes\n";
    // The field lines are printed only when the seal's fields were read; otherwise only the
    // verdict line follows sealed=yes.
    if (const std::optional<seal::SealFields>& seal = opened.seal) {
        // Who sealed it is the name the station's trusted .pub file gives
        // the key; the name in the seal is only the signer's claim.
        if (opened.verdict == seal::SealVerdict::Verified)
            out << "sealedBy=" << opened.keyName << '\n';
        out << "signerClaims=" << seal->sealedBy << '\n'
            << "sealedAt=" << seal->sealedAt << '\n'
            << "keyId=" << seal->keyId << '\n'
            << "askChecksum=" << (seal->askChecksum ? "on" : "off") << '\n'
            << "serialNumbers=" << (seal->serialNumbers ? "on" : "off") << '\n'
            << core::Format("checksum=%0.8x", seal->checksum) << '\n';
    }
    if (opened.verdict == seal::SealVerdict::Verified)
        out << "seal=verified\n";
    else
        out << "seal=refused: " << opened.message << '\n';
}

} // namespace vk::tools
