#include "app/JobFileCheck.h"

namespace vk::app {

CheckedJob CheckJobFile(const std::string& appDir, const std::string& path)
{
    CheckedJob job;
    job.path = path;
    std::vector<std::uint8_t> bytes;
    if (!data::ReadWholeFile(path, bytes)) {
        job.message = "Cannot open project file \"" + path + "\"!";
        return job;
    }
    job.opened = seal::OpenJobFile(bytes, seal::LoadTrustedKeys(appDir + seal::kTrustedKeysFolder));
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
    job.result = job.opened.projectResult;
    job.message = data::ProjectResultMessage(job.result);
    return job;
}

} // namespace vk::app
