/*
 * Checks a job file in a fixed order: the policy's trust, readability, the seal, the job settings,
 * the sealed-only rule, and then the project result. Each refusal returns at once with its result
 * code and message.
 */
#include "app/JobFileCheck.h"

#include "seal/StationPolicy.h"

namespace vk::app {

CheckedJob CheckJobFile(const core::StationPolicy& policy, const std::string& appDir, const std::string& path)
{
    CheckedJob job;
    job.path = path;
    // A policy that cannot be trusted opens nothing: neither the files it
    // would refuse nor the ones it would let through can be told apart.
    if (!policy.refusal.empty()) {
        job.result = kProjectPolicyRefused;
        job.message = "Station policy refused: " + policy.refusal
            + "; no job opens on this station until its administrator mends the policy.";
        return job;
    }
    std::vector<std::uint8_t> bytes;
    // An unreadable file keeps result at its default, kProjectUnreadable.
    if (!data::ReadWholeFile(path, bytes)) {
        job.message = "Cannot open project file \"" + path + "\"!";
        return job;
    }
    const seal::TrustedKeys trusted = seal::LoadTrustedKeys(seal::TrustedKeysFolder(policy, appDir),
        policy.sealedJobsOnly ? std::optional(policy.owner) : std::nullopt);
    job.opened = seal::OpenJobFile(bytes, trusted);
    // Key problems are kept only when the file carries a seal, so an unsealed job logs none.
    if (job.opened.verdict != seal::SealVerdict::NotSealed)
        job.keyProblems = trusted.problems;
    if (job.opened.verdict == seal::SealVerdict::Refused) {
        job.result = kProjectSealRefused;
        job.message = "Sealed job refused: " + job.opened.message;
        return job;
    }
    if (!job.opened.settingsProblem.empty()) {
        job.result = kJobSettingsRefused;
        job.message = "Job settings refused: " + job.opened.settingsProblem;
        return job;
    }
    // This check comes after the seal and settings checks, so under the policy a broken seal is
    // still reported as a seal refusal.
    if (policy.sealedJobsOnly && job.opened.verdict == seal::SealVerdict::NotSealed) {
        job.result = kProjectPolicyRefused;
        job.message = "Station policy refused \"" + path
            + "\": only sealed jobs open on this station (SealedJobsOnly in " + policy.folder
            + seal::kPolicyFileName + "), and this job is not sealed.";
        return job;
    }
    // A result of 0 opens the job; any other project code refuses it with its own message.
    job.result = job.opened.projectResult;
    job.message = data::ProjectResultMessage(job.result);
    return job;
}

} // namespace vk::app
