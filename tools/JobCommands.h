#pragma once

#include "data/SaveCommands.h"

#include <optional>
#include <string>
#include <vector>

namespace vk::tools {

// The data-side commands of vkgen-job; args[0] is the command's name. Each
// prints to stdout and stderr and returns the exit code (JobArguments.h).

// "vkgen-job chips [--family NAME]": the catalogue's model names.
int ChipsCommand(const std::vector<std::string>& args);
// "vkgen-job chip NAME": the descriptor that selecting NAME gives.
int ChipCommand(const std::vector<std::string>& args);
// "vkgen-job load --chip NAME ... FILE": the station's load reports.
int LoadCommand(const std::vector<std::string>& args);
// "vkgen-job convert --chip NAME ... IN OUT": IN's flash image into OUT.
int ConvertCommand(const std::vector<std::string>& args);

// The image format a file is written in: format ("hex", "srec", "bin") when
// given, else the path's extension (.hex; .s19, .s28, .s37, .srec, .mot;
// .bin); none when neither tells.
std::optional<data::SaveFormat> FormatOf(const std::string& format, const std::string& path);

} // namespace vk::tools
