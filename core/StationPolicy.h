#pragma once

#include <string>

namespace vk::core {

// What the administrator of a production station fixed in station.ini of
// the policy folder (seal/StationPolicy.h reads it), and why the station
// may not produce at all.
struct StationPolicy
{
    // Where station.ini was looked for, with a trailing '/'; empty until the
    // policy has been read.
    std::string folder;
    // The user that must own the policy's files and folders: root (0) on a
    // station.
    unsigned owner = 0;
    // station.ini exists there.
    bool present = false;
    // [Production] SealedJobsOnly=yes: only a job sealed with a key of the
    // policy's trusted-keys/ opens, and nothing else programs a chip.
    bool sealedJobsOnly = false;
    // [Production] FirmwareUpgrade=yes: a sealed batch run may upgrade the
    // programmers' firmware.
    bool firmwareUpgrade = false;
    // Why the policy cannot be trusted (a file another user could have
    // written, an unreadable line); empty when it can. A policy that cannot
    // be trusted stops production, as a broken lock keeps a door shut.
    std::string refusal;
};

} // namespace vk::core
