#pragma once

#include "app/JobFileCheck.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace vk::tools {

// "vkgen-job keygen -o NAME [--name WHO]": an engineer's key pair for
// sealing jobs, NAME (secret, mode 0600) and NAME.pub.
int KeygenCommand(const std::vector<std::string>& args);

// "vkgen-job project seal JOB.pmw --key KEY -o SEALED.pmw ...".
struct SealOptions
{
    std::string job;
    std::string key;
    std::string out;
    std::string passwordFile;
    bool askChecksum = false;
    bool serialNumbers = false;
    std::optional<std::string> series;
};
void AddSealOptions(CLI::App& seal, SealOptions& o);
int Seal(const SealOptions& o);

// The seal's lines of "project show": "sealed=no", or its fields and
// "seal=verified" / "seal=refused: <why>".
void PrintSeal(const app::CheckedJob& job, std::ostream& out);

} // namespace vk::tools
