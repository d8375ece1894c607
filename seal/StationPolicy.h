#pragma once

#include "core/StationPolicy.h"

#include <string>

namespace vk::seal {

// The station policy: station.ini in the policy folder, which is fixed when
// the program is built (VK_POLICY_DIR, /etc/velkorgenkfx) so that nothing
// an operator controls (the environment, an option, the program directory)
// can move it:
//
//   [Production]
//   SealedJobsOnly=yes     only jobs sealed with a key of trusted-keys/ here
//   FirmwareUpgrade=yes    a sealed batch run may upgrade the programmers
//
// The file, its folder and (under SealedJobsOnly) the trusted-keys/ folder
// count only when owner owns them and neither group nor others may write
// them; a policy that fails that, or holds a line it cannot read, refuses
// production with the reason rather than being ignored.

constexpr const char* kPolicyFileName = "station.ini";

// The policy folder this program was built with, with a trailing '/'.
std::string InstalledPolicyFolder();

// Reads folder's station.ini, expecting owner to own it. No station.ini:
// no policy, the station works as without one.
core::StationPolicy ReadStationPolicy(const std::string& folder, unsigned owner);

// The installed policy: InstalledPolicyFolder(), owned by root.
core::StationPolicy ReadInstalledPolicy();

// The folder whose *.pub files the station trusts, with a trailing '/':
// the policy's trusted-keys/ under SealedJobsOnly (the program directory's
// is then ignored), else trusted-keys/ of appDir.
std::string TrustedKeysFolder(const core::StationPolicy& policy, const std::string& appDir);

} // namespace vk::seal
