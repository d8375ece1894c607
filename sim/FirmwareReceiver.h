#pragma once

#include "sim/FirmwareImage.h"
#include "sim/Packets.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vk::sim {

// The programmer's side of a firmware upgrade: undoes the masking of each
// FirmwareBlock into the image buffer and, at FirmwareEnd, takes on the
// version the received image names.
class FirmwareReceiver
{
public:
    // Decodes one block; returns the code to answer: 6 when taken, 0x20 when
    // a byte that must be 0 is not (the packet was garbled), 0x45 when the
    // block number in header byte 1 is not the one expected next. A block
    // tagged 0 in the middle of an upgrade starts a new upgrade.
    std::uint8_t OnBlock(const Request& request);

    // Ends the upgrade; returns the new version when blocks were received
    // and the image names one.
    std::optional<std::string> Finish();

    const Bytes& Image() const { return image_; }
    // Blocks of the upgrade under way, and of the last one that ended.
    std::uint32_t BlocksReceived() const { return blocks_; }
    std::uint32_t BlocksOfLastUpgrade() const { return blocksOfLastUpgrade_; }

private:
    Bytes image_ = Bytes(kFirmwareImageLimit, 0);
    std::uint32_t blocks_ = 0;
    std::uint32_t blocksOfLastUpgrade_ = 0;
};

} // namespace vk::sim
