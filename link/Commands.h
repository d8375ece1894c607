#pragma once

#include "core/Station.h"

#include <cstddef>
#include <cstdint>

namespace vk::link {

// Command codes.
constexpr std::uint8_t kCmdDownloadConfig = 0x53;
constexpr std::uint8_t kCmdDownloadFlashBlock = 0x55;
constexpr std::uint8_t kCmdDownloadEepBlock = 0x5A;
constexpr std::uint8_t kCmdRunOperation = 0x93;
constexpr std::uint8_t kCmdProgramFlashBlock = 0x95;
constexpr std::uint8_t kCmdProgramEepBlock = 0x99;
constexpr std::uint8_t kCmdReadFlashBlock = 0x9B;
constexpr std::uint8_t kCmdReadEepBlock = 0x9D;
constexpr std::uint8_t kCmdOfflineStart = 0x8A;

// RunOperation sub-functions (the packet's param).
constexpr std::uint16_t kOpErase = 0x0003;
constexpr std::uint16_t kOpBlankCheck = 0x0005;
constexpr std::uint16_t kOpReadChecksum = 0x0030;
constexpr std::uint16_t kOpReadOption = 0x0033;
constexpr std::uint16_t kOpWriteOption = 0x0035;
constexpr std::uint16_t kOpReadChipId = 0x003C;
constexpr std::uint16_t kOpReadAtAddress = 0x0079;

constexpr std::size_t kOperationBlockSize = 80;
constexpr std::size_t kConfigBlockSize = 512;
constexpr std::size_t kDataBlockSize = 4096;

// The raw probe frame: no header, no check.
constexpr std::uint8_t kLinkProbeFrame[] = { 0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

// A fresh random packet parameter, 0..65534.
std::uint16_t RandomParam(core::Station& station);

// Image offset of the 4096 main-flash bytes of block blockPos: flashBase
// rounded down to 16 plus blockPos KiB, within the first MiB of the image.
std::size_t FlashBlockSource(std::int32_t flashBase, std::uint16_t blockPos);

// Fills the 80-byte operation block at the given packetBuffer offset from
// the selected chip, the copied settings and the checksums.
void BuildOperationBlock(core::Station& station, std::size_t offset, std::uint16_t blockParam, int slot);

// Fills the 512-byte download configuration at packetBuffer offset 8.
void BuildConfigBlock(core::Station& station, int slot);

// The transmitters: each assembles its packet in the slot's packetBuffer,
// frames it and queues it on the slot's channel; the result is the
// channel's write result (false when the channel is closed).
bool SendLinkProbe(core::Station& station, int slot);
bool SendDownloadConfig(core::Station& station, std::uint16_t param, int slot);
bool SendDownloadFlashBlock(core::Station& station, std::uint16_t blockPos, std::int32_t flashBase, int slot);
bool SendDownloadEepBlock(core::Station& station, std::uint16_t blockPos, int slot);
bool SendRunOperation(core::Station& station, std::uint8_t command, std::uint16_t param, int slot);
bool SendWriteOption(core::Station& station, int slot);
bool SendReadAtAddress(core::Station& station, int slot);
bool SendProgramFlashBlock(core::Station& station, std::uint16_t blockPos, std::int32_t flashBase, int slot);
bool SendProgramEepBlock(core::Station& station, std::uint16_t blockPos, int slot);
bool SendOfflineStart(core::Station& station, int slot);

} // namespace vk::link
