#pragma once

#include "core/JobSettings.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vk::data {

// The job settings trailer: the job's settings that the project file has no
// field for, right after the project's bytes (and before a seal, whose
// signature covers it). The project reader stops at the project's sum and
// filler, so it never reaches the trailer:
//
//   "VKJOBS1\n"
//   one line of JSON (an object) with the settings, ending in "\n"
//   the trailer's size in bytes, from the magic to the end marker (4, LE)
//   "VKJOBEND"
//
// docs/sealed-jobs.md describes the fields. Fields a station does not know
// are kept when it writes the job again, and otherwise ignored.

// The longest series name the engineer may give.
constexpr std::size_t kSeriesNameMaxLength = 64;

// Why name cannot name a series (empty, longer than kSeriesNameMaxLength
// bytes, not UTF-8, or holding a control character or a leading or
// trailing blank); empty when it can.
std::string SeriesNameProblem(const std::string& name);

// The trailer for settings; no bytes when they hold nothing (a job without
// settings has no trailer, so its file is the project file alone).
std::vector<std::uint8_t> EncodeJobSettings(const core::JobSettings& settings);

// What follows a project's bytes.
struct JobSettingsTrailer
{
    enum class Found {
        None, // no trailer: the bytes after the project do not begin with its magic
        Read, // a whole trailer: settings, and end where it ends
        Broken, // the magic, but the trailer is cut short or malformed: problem says how
    };
    Found found = Found::None;
    core::JobSettings settings;
    std::size_t end = 0; // where the trailer ends; the project's end without one
    std::string problem;
};

// Reads the trailer that begins at projectEnd (the project's end,
// EncodedProjectSize) in a job file's bytes.
JobSettingsTrailer ReadJobSettings(std::span<const std::uint8_t> file, std::size_t projectEnd);

} // namespace vk::data
