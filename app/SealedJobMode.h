#pragma once

#include "core/Station.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::app {

// Production mode from the operator's side: the sealed job's checksum
// typed before the first part, and what the window's production panel
// shows (leaving the mode with the engineer's password is SealedJobUnlock).
// Which commands the mode locks is decided in core/CommandGate.h.

// A checksum as the work order shows it: "0x%08X".
std::string ChecksumText(std::uint32_t checksum);

// 8 hex digits, with or without "0x", either case; none for anything else.
std::optional<std::uint32_t> ParseChecksum(const std::string& text);

// The sealed job asks for its checksum before the first part, and nobody
// has given it yet.
bool ChecksumNeeded(const core::Station& station);

// A checksum given for the sealed job (typed, or sent by a controller or
// on vkgen-job's command line): true when it is the job's, and then it is
// not asked again for this job. The memo says either way.
bool ConfirmChecksum(core::Station& station, const std::string& given);

// A checksum given on a command line (vkgen-job's and the batch mode's
// --checksum) for the job now open from path: empty when the job may go to
// the programmers, else why not. A given checksum must be the sealed job's
// (it is then confirmed); a sealed job that asks for its checksum needs
// one; an unsealed job has none to give.
std::string GivenChecksumProblem(
    core::Station& station, const std::optional<std::string>& given, const std::string& path);

// Before a command that programs chips: true when it may start. While the
// checksum is needed the operator is asked to type it; a mismatch or a
// cancel refuses the command, with the reason in the memo and a box.
bool ChecksumConfirmedFor(core::Station& station, const std::string& command);

// What the production panel shows while a sealed job is open: the mode (or
// that it was unlocked) and the job's name, checksum, sealing and on-line
// serial numbers. A job that asks for its checksum does not show it until
// it was given: the operator reads it from the work order, not from the
// screen. Not shown without a sealed job.
struct SealedJobBand
{
    bool shown = false;
    bool locked = false;
    std::string title;
    std::vector<std::string> lines;
};
SealedJobBand SealedJobBandOf(const core::Station& station);

} // namespace vk::app
