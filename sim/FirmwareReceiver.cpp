/*
 * Decodes firmware blocks into a 64 KB image and ends an upgrade by reading the version that image
 * names. OnBlock keeps the count of blocks in blocks_. That count sets both the tag expected next
 * and where the block lands. Finish moves the count to blocksOfLastUpgrade_ and resets it for the
 * next upgrade.
 */
#include "sim/FirmwareReceiver.h"

namespace vk::sim {

namespace {

constexpr std::size_t kPadOffset = kFirmwareBlockImageBytes;
constexpr std::size_t kPadLength = 2080;

} // namespace

std::uint8_t FirmwareReceiver::OnBlock(const Request& request)
{
    const std::uint8_t tag = request.packet[1];
    // After 64 blocks the expected tag wraps to 0 by itself, because 64 * 4 = 256 becomes 0 as a
    // byte. So only a tag 0 elsewhere restarts the count.
    if (tag == 0 && blocks_ % 64 != 0)
        blocks_ = 0;
    if (tag != static_cast<std::uint8_t>(blocks_ * 4))
        return result::CommandError;

    const auto& payload = request.payload;
    // Checks bytes 3, 7, … 4127 across both the data and the pad.
    for (std::size_t i = 3; i < kPadOffset + kPadLength; i += 4) {
        if (payload[i] != 0)
            return result::BadPacket;
    }

    const std::uint8_t keyLow = request.packet[2];
    const std::uint8_t keyHigh = request.packet[3];
    // Block 32 lands at 65536 % 65536 = 0, so a longer upgrade overwrites the image from its
    // start.
    const std::size_t base
        = (std::size_t { blocks_ } * kFirmwareBlockImageBytes) % kFirmwareImageLimit;
    for (std::size_t i = 0; i < kFirmwareBlockImageBytes; ++i) {
        // Each byte is XORed with the pad byte 2048 places on. Bytes 0 and 2 of each word are then
        // XORed with keyLow and byte 1 with keyHigh; byte 3 keeps only the pad.
        std::uint8_t byte = payload[i] ^ payload[kPadOffset + i];
        switch (i % 4) {
        case 0:
        case 2:
            byte ^= keyLow;
            break;
        case 1:
            byte ^= keyHigh;
            break;
        default:
            break;
        }
        image_[base + i] = byte;
    }
    ++blocks_;
    return result::Acknowledge;
}

std::optional<std::string> FirmwareReceiver::Finish()
{
    blocksOfLastUpgrade_ = blocks_;
    blocks_ = 0;
    // Ending with no block received gives no version, even when an earlier upgrade left an image
    // behind.
    if (blocksOfLastUpgrade_ == 0)
        return std::nullopt;
    return FirmwareImageVersion(image_);
}

} // namespace vk::sim
