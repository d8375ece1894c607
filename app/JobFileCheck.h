#pragma once

#include "core/StationPolicy.h"
#include "seal/JobSeal.h"

#include <string>

namespace vk::app {

// A project file that cannot be opened at all.
constexpr int kProjectUnreadable = 1;
// A sealed job whose seal does not hold.
constexpr int kProjectSealRefused = 20;
// A job whose settings after the project are cut short or malformed.
constexpr int kJobSettingsRefused = 21;
// The station policy refuses the job (it is not sealed), or cannot be
// trusted and refuses every job.
constexpr int kProjectPolicyRefused = 22;

// A job file read once and checked: every open of a project (the window,
// the command-line start, remote #LOAD, vkgen-job) decides with CheckJobFile
// and then takes the job from what it holds, never from the file again.
struct CheckedJob
{
    std::string path;
    int result = kProjectUnreadable; // 0, a project result code, or the two above
    std::string message; // the line the open logs
    seal::OpenedJob opened; // the decoded project and its seal
    // The trusted-key files that were skipped (not a regular file of at
    // most 4 KiB, a link, no key file, another owner's), one line each; only
    // for a sealed file, whose open logs them before its message.
    std::vector<std::string> keyProblems;

    bool Ok() const { return result == 0; }
    bool Sealed() const { return opened.verdict == seal::SealVerdict::Verified; }
};

// Reads path, checks its seal against the trusted keys and decodes the
// project. The keys are the *.pub files of trusted-keys/ in appDir (the
// program directory, with its trailing '/'), or under the policy's
// SealedJobsOnly those of the policy folder's trusted-keys/ alone, and a
// job that is not sealed is then refused. A policy that cannot be trusted
// refuses every job. Success gives "Project File Open Success!"; a refused
// seal "Sealed job refused: <why>"; broken job settings "Job settings
// refused: <why>"; the policy "Station policy refused ...".
CheckedJob CheckJobFile(const core::StationPolicy& policy, const std::string& appDir, const std::string& path);

} // namespace vk::app
