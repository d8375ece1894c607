/*
 * Reads station.ini and decides whether it can be trusted. ReadStationPolicy first looks for the
 * file without following links, then checks the policy folder, then opens and checks the file
 * itself before reading its [Production] section, and under SealedJobsOnly it checks the
 * trusted-keys/ folder too. Every check compares against one owner uid and rejects group or other
 * write permission, through Untrusted. Any failure after the file is found returns the policy with
 * refusal set rather than a default policy, so a broken policy stops production instead of
 * vanishing.
 */
#include "seal/StationPolicy.h"

#include "core/Format.h"
#include "data/SettingsSection.h"
#include "seal/SealKeys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VK_POLICY_DIR
#error "VK_POLICY_DIR names the policy folder the program is built with"
#endif

namespace vk::seal {

namespace {

// station.ini holds a few lines; anything larger is not one.
constexpr off_t kLargestPolicyFile = 64 * 1024;

// Adds a slash only when the last character is not one, so "/etc/x" and "/etc/x/" both give
// "/etc/x/"; an empty folder gives "/".
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string OwnerName(unsigned owner)
{
    // Names uid 0 as root in messages and any other uid by number.
    return owner == 0 ? std::string("root") : "uid " + std::to_string(owner);
}

// Why what status describes cannot be trusted as part of the policy.
std::string Untrusted(const std::string& path, const struct stat& status, unsigned owner)
{
    // Ownership is checked before permissions, so a path that fails both is reported only as
    // wrongly owned. For example, mode 0664 has the group write bit but not the other one, which
    // gives "can be written by its group (mode 0664)"; the & 07777 drops the file-type bits from
    // st_mode before printing.
    if (status.st_uid != owner)
        return core::Format("\"%s\" belongs to uid %u, not %s", path.c_str(),
            static_cast<unsigned>(status.st_uid), OwnerName(owner).c_str());
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return core::Format("\"%s\" can be written by %s (mode %04o)", path.c_str(),
            (status.st_mode & S_IWOTH) != 0 ? "every user" : "its group",
            static_cast<unsigned>(status.st_mode & 07777));
    return {};
}

// A folder of the policy: it exists, is a folder, and only owner writes it.
std::string FolderProblem(const std::string& folder, unsigned owner)
{
    struct stat status {};
    // stat follows symbolic links, so a folder reached through a link is judged by the folder it
    // points to.
    if (::stat(folder.c_str(), &status) != 0)
        return "cannot check \"" + folder + "\": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return "\"" + folder + "\" is not a folder";
    return Untrusted(folder, status, owner);
}

// Reads station.ini, checked on the very file that is read: not a link, a
// regular file, owner's and written by nobody else.
std::string ReadPolicyText(const std::string& path, unsigned owner, std::string& text)
{
    // O_NOFOLLOW makes opening a link fail with ELOOP, and O_NONBLOCK keeps a FIFO put in the
    // file's place from blocking the open. Every later check runs on this descriptor, so the file
    // that is checked is the file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? "\"" + path + "\" is a symbolic link; the policy is read only from the file itself"
                              : "cannot open \"" + path + "\": " + std::strerror(errno);
    struct stat status {};
    std::string problem;
    if (::fstat(fd, &status) != 0)
        problem = "cannot check \"" + path + "\": " + std::strerror(errno);
    else if (!S_ISREG(status.st_mode) || status.st_size > kLargestPolicyFile)
        problem = "\"" + path + "\" is not a regular file of at most 64 KiB";
    else
        problem = Untrusted(path, status, owner);
    if (problem.empty()) {
        // The buffer is sized once from fstat, and the 64 KiB check has already bounded that size.
        // If the file grows meanwhile, only the first st_size bytes are read; if it shrinks, pread
        // returns 0 before done reaches the size, which ends the loop with an error.
        text.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
            // A read interrupted by a signal is retried at the same offset.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                problem = "cannot read \"" + path + "\": " + (n < 0 ? std::strerror(errno) : "it shrank");
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return problem;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// yes/no (true/false, 1/0, on/off); none for anything else.
std::optional<bool> YesNo(const std::string& value)
{
    // Matching ignores case: "YES", "On" and "TRUE" all give true, while "y" or "2" give none.
    const std::string v = Lower(value);
    if (v == "yes" || v == "true" || v == "1" || v == "on")
        return true;
    if (v == "no" || v == "false" || v == "0" || v == "off")
        return false;
    return std::nullopt;
}

core::StationPolicy Refused(core::StationPolicy policy, const std::string& why)
{
    // Keeps everything the policy already holds (folder, owner, present and any settings read so
    // far) and only adds the reason.
    policy.refusal = why;
    return policy;
}

} // namespace

std::string InstalledPolicyFolder()
{
    return WithSlash(VK_POLICY_DIR);
}

core::StationPolicy ReadStationPolicy(const std::string& folder, unsigned owner)
{
    core::StationPolicy policy;
    policy.folder = WithSlash(folder);
    policy.owner = owner;
    const std::string path = policy.folder + kPolicyFileName;
    struct stat status {};
    // Uses lstat rather than stat, so a station.ini that is a symbolic link still counts as
    // present here. ReadPolicyText then refuses it, instead of reading it or treating it as
    // absent.
    if (::lstat(path.c_str(), &status) != 0) {
        // No policy file: the station works as it always has. One that
        // cannot even be looked at may still be there, so it refuses.
        if (errno == ENOENT)
            return policy;
        return Refused(policy, "cannot check \"" + path + "\": " + std::strerror(errno));
    }
    // From here on the file exists, so every failure refuses production instead of falling back to
    // no policy.
    policy.present = true;
    // The folder is checked before the file, so a writable folder is reported even when
    // station.ini itself passes.
    if (std::string problem = FolderProblem(policy.folder, owner); !problem.empty())
        return Refused(policy, problem);
    std::string text;
    if (std::string problem = ReadPolicyText(path, owner, text); !problem.empty())
        return Refused(policy, problem);
    // Keys are matched only against their lower-case spellings. A key given twice takes its last
    // value, since each entry overwrites the setting.
    for (const data::SettingEntry& entry : data::SectionEntries(text, "Production")) {
        bool* setting = entry.key == "sealedjobsonly" ? &policy.sealedJobsOnly
            : entry.key == "firmwareupgrade"          ? &policy.firmwareUpgrade
                                                      : nullptr;
        // A misspelt key would leave its rule off without a word: refused.
        if (!setting)
            return Refused(policy,
                "\"" + path + "\": [Production] " + entry.key
                    + "= names no setting (SealedJobsOnly, FirmwareUpgrade)");
        const std::optional<bool> value = YesNo(entry.value);
        if (!value)
            return Refused(policy,
                "\"" + path + "\": [Production] " + entry.key + "=" + entry.value
                    + " is neither yes nor no");
        *setting = *value;
    }
    // The policy's trusted-keys/ folder is checked only when sealed jobs are required, because
    // only then does TrustedKeysFolder take keys from the policy folder.
    if (policy.sealedJobsOnly) {
        const std::string keys = policy.folder + kTrustedKeysFolder;
        if (std::string problem = FolderProblem(keys, owner); !problem.empty())
            return Refused(policy, "the policy's trusted keys: " + problem);
    }
    return policy;
}

core::StationPolicy ReadInstalledPolicy()
{
    // With owner 0, the installed policy counts only when root owns it.
    return ReadStationPolicy(InstalledPolicyFolder(), 0);
}

std::string TrustedKeysFolder(const core::StationPolicy& policy, const std::string& appDir)
{
    // appDir is joined as given, so it must already end in '/' for the result to name its
    // subfolder.
    return (policy.sealedJobsOnly ? policy.folder : appDir) + kTrustedKeysFolder;
}

} // namespace vk::seal
