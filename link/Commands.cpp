/*
 * Builds and sends the programmer's command packets for one slot. Each sender writes an 8-byte
 * header (command, 16-bit param, the chip's model code, series and variant, payload length) into
 * the slot's packetBuffer. It then fills the payload from the selected chip, the shared operation
 * settings and the images, and calls SendPacket with the payload length. Every command reuses the
 * same per-slot buffer, so bytes a command does not set would keep the previous packet's contents;
 * unused regions are therefore zeroed. Random bytes and params come from station.random, so a
 * given seed gives the same packets.
 */
#include "link/Commands.h"

#include "core/ByteOrder.h"
#include "link/Framing.h"
#include "link/ProtocolKeys.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>

namespace vk::link {

namespace {

// 80 + 512 + 512 = 1104 bytes: the operation block, the first 512 option-image bytes and 512
// zeroed bytes.
constexpr std::uint16_t kWriteOptionPayload = kOperationBlockSize + 512 + 512;
// This is shorter than the 80-byte operation block, so only its first 64 bytes go out. The address
// and length placed at payload offsets 48..53 overwrite the checksums BuildOperationBlock put
// there.
constexpr std::uint16_t kReadAtAddressPayload = 64;

// The range is 0..254, so the byte is never 0xFF.
std::uint8_t RandomByte(core::Station& station)
{
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 254)(station.random));
}

std::uint8_t* Packet(core::Station& station, int slot) { return station.shared.slots[slot].packetBuffer.data(); }

// Header with the selected chip's bytes 3..5.
void WriteHeader(core::Station& station, int slot, std::uint8_t command, std::uint16_t param,
    std::uint16_t payloadLength)
{
    std::uint8_t* packet = Packet(station, slot);
    packet[0] = command;
    core::PutU16(packet + 1, param);
    packet[3] = station.chip.modelCode;
    packet[4] = station.chip.chipSeries;
    packet[5] = station.chip.chipVariant;
    core::PutU16(packet + 6, payloadLength);
}

// Copies a text up to its first zero into a fixed field: "?" when empty,
// cut to the field, zero-filled.
void WriteName(std::uint8_t* field, std::size_t width, std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    if (text.empty())
        text = "?";
    std::memset(field, 0, width);
    // Example: "firmware.hex" in the 16-byte field copies 12 bytes followed by 4 zeros. A
    // 20-character name keeps its first 16 bytes and has no terminating zero.
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

void CopyFlashBlock(core::Station& station, std::uint8_t* to, std::uint16_t blockPos, std::int32_t flashBase)
{
    const auto& flash = station.images.FlashImage;
    std::memcpy(to, flash.data() + FlashBlockSource(flashBase, blockPos), kDataBlockSize);
}

// EEP blocks start at blockPos KiB with 16-bit offset arithmetic: the
// offsets wrap inside the 64 KiB EEP image.
void CopyEepBlock(core::Station& station, std::uint8_t* to, std::uint16_t blockPos)
{
    const auto& eep = station.images.EepImage;
    // The product wraps at 64 KiB: blockPos 70 gives 71680, which becomes 6144. With start 64512,
    // index i = 1024 wraps back to EEP offset 0.
    const std::uint16_t start = static_cast<std::uint16_t>(blockPos * 1024u);
    for (std::size_t i = 0; i < kDataBlockSize; ++i)
        to[i] = eep[static_cast<std::uint16_t>(start + i)];
}

} // namespace

std::uint16_t RandomParam(core::Station& station)
{
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(station.random));
}

std::size_t FlashBlockSource(std::int32_t flashBase, std::uint16_t blockPos)
{
    // flashBase is taken in 16-byte units (the division truncates toward zero), plus 64 units per
    // KiB block. The uint16 cast wraps at 65536 units, which is 1 MiB. Example: base 0x1008, block
    // 2 gives 256 + 128 = 384 units, which is offset 0x1800.
    return 16 * std::size_t { static_cast<std::uint16_t>(flashBase / 16 + blockPos * 64) };
}

void BuildOperationBlock(core::Station& station, std::size_t offset, std::uint16_t blockParam, int slot)
{
    std::uint8_t* b = Packet(station, slot) + offset;
    const core::SelectedChip& chip = station.chip;
    const core::OperationSettings& settings = station.shared.settings;
    const core::Images& images = station.images;
    // Clearing first leaves bytes 0, 12..15 and 74..79 zero, since no field below writes them.
    std::memset(b, 0, kOperationBlockSize);
    b[1] = chip.optionKind;
    b[2] = chip.deviceAddress;
    b[3] = chip.modelCode;
    b[4] = chip.chipSeries;
    b[5] = chip.chipVariant;
    // This is a fresh random byte on every call, so two blocks built back to back differ here.
    b[6] = RandomByte(station);
    b[7] = settings.autoDetectCode;
    b[8] = chip.reservedParam0;
    b[9] = chip.reservedParam1;
    // Callers in this file pass 0, except the config block, which passes a random param.
    core::PutU16(b + 10, blockParam);
    core::PutU16(b + 16, chip.flashSizeKB);
    core::PutU16(b + 18, chip.pageCount);
    core::PutU16(b + 20, chip.eepSize);
    core::PutU16(b + 22, chip.chipParamWord);
    core::PutU32(b + 24, chip.flashStart);
    core::PutU32(b + 28, chip.eepStart);
    b[32] = chip.modeFlags;
    b[33] = chip.supplyFlags;
    b[34] = chip.signalFlags;
    b[35] = chip.functionFlags;
    b[36] = chip.featureFlags;
    b[37] = chip.chipFlags1;
    b[38] = chip.pageClass;
    b[39] = chip.chipFlags2;
    b[40] = settings.powerOnDelayCode;
    b[41] = settings.resetDelayCode;
    b[42] = settings.chipInStableCode;
    b[43] = settings.chipOutStableCode;
    core::PutU16(b + 44, chip.optionSize);
    core::PutU16(b + 46, chip.chipSubId);
    core::PutU16(b + 48, images.FlashCrc);
    core::PutU16(b + 50, images.FlashAcc16);
    core::PutU16(b + 52, images.EepCrc);
    core::PutU16(b + 54, images.EepAcc);
    core::PutU16(b + 56, images.OptionCrc);
    core::PutU16(b + 58, images.OptionAcc);
    core::PutU32(b + 60, chip.OptionStartAddr);
    b[64] = chip.optionCode0;
    b[65] = chip.optionCode1;
    core::PutU16(b + 66, chip.chipId);
    b[68] = chip.eraseKeyValue;
    b[69] = chip.programTiming1;
    b[70] = chip.programTiming2;
    b[71] = chip.reservedTopWords;
    core::PutU16(b + 72, chip.flashTiming);
}

void BuildConfigBlock(core::Station& station, int slot)
{
    constexpr std::size_t kStart = kHeaderSize;
    std::uint8_t* b = Packet(station, slot) + kStart;
    const core::SerialNumberSettings& serial = station.shared.serial;
    const auto& option = station.images.OptionImage;

    // "ZWLP" occupies config bytes 0..3, and the operation block follows at 4..83.
    std::memcpy(b, "ZWLP", 4);
    BuildOperationBlock(station, kStart + 4, RandomParam(station), slot);
    b[84] = serial.SNFlags;
    b[85] = serial.SNWidth;
    // When the slot has no countShare of its own, the global countLimit is sent instead.
    core::PutU32(b + 86,
        station.shared.slots[slot].countShare.value_or(station.shared.settings.countLimit));
    // Every slot advances by the step times the slot count, and slot k starts k steps further on.
    // Example: value 100, step 1, three slots start at 100, 101 and 102 and each advances by 3.
    // The product is cut to 16 bits.
    core::PutU16(b + 90, static_cast<std::uint16_t>(serial.SNStep * station.shared.slotCount));
    core::PutU32(b + 92, serial.SNAddress);
    core::PutU32(b + 96, serial.SNValue + static_cast<std::uint32_t>(slot) * serial.SNStep);
    core::PutU16(b + 100, station.images.FlashAcc16);
    core::PutU32(b + 102, station.images.FileSum);
    // No setting lives here; zero, so that the block does not carry bytes
    // of whatever packet the slot assembled before (a firmware block, say).
    std::memset(b + 106, 0, 6);
    // Option bytes 0..127 go here and bytes 128..331 go at 304..507, so the two checks can take
    // the last four bytes.
    std::memcpy(b + 112, option.data(), 128);
    WriteName(b + 240, 16, station.chip.modelName);
    WriteName(b + 256, 48, station.images.LoadedFileName);
    std::memcpy(b + 304, option.data() + 128, 204);
    // The check covers bytes 0..507 and must be written before BlockSum, because the sum over
    // 0..509 includes it.
    core::PutU16(b + 508, PacketCheck(b, 0, 507));
    core::PutU16(b + 510, BlockSum(b, 510));
}

bool SendLinkProbe(core::Station& station, int slot)
{
    core::SlotChannel* channel = station.channels[slot];
    // The probe is sent raw, without header, check or SendPacket. It fails when the slot has no
    // channel.
    return channel != nullptr && channel->SendData(kLinkProbeFrame, sizeof kLinkProbeFrame);
}

bool SendDownloadConfig(core::Station& station, std::uint16_t param, int slot)
{
    // The payload is two 512-byte copies of the configuration, 1024 bytes in all.
    WriteHeader(station, slot, kCmdDownloadConfig, param, 2 * kConfigBlockSize);
    BuildConfigBlock(station, slot);
    std::uint8_t* payload = Packet(station, slot) + kHeaderSize;
    // The duplication must come after the block is built and before masking, so that both halves
    // carry the same masked bytes.
    std::memcpy(payload + kConfigBlockSize, payload, kConfigBlockSize);
    const std::uint8_t even = ConfigMaskEven(station.protocol, param);
    const std::uint8_t odd = ConfigMaskOdd(station.protocol, param);
    // Even payload indices are XOR-ed with one mask and odd indices with the other. Both masks are
    // derived from the protocol state and this packet's param.
    for (std::size_t i = 0; i < 2 * kConfigBlockSize; ++i)
        payload[i] ^= (i % 2 == 0) ? even : odd;
    return SendPacket(station, slot, 2 * kConfigBlockSize);
}

bool SendDownloadFlashBlock(core::Station& station, std::uint16_t blockPos, std::int32_t flashBase, int slot)
{
    WriteHeader(station, slot, kCmdDownloadFlashBlock, blockPos, kDataBlockSize);
    CopyFlashBlock(station, Packet(station, slot) + kHeaderSize, blockPos, flashBase);
    return SendPacket(station, slot, kDataBlockSize);
}

bool SendDownloadEepBlock(core::Station& station, std::uint16_t blockPos, int slot)
{
    WriteHeader(station, slot, kCmdDownloadEepBlock, blockPos, kDataBlockSize);
    CopyEepBlock(station, Packet(station, slot) + kHeaderSize, blockPos);
    return SendPacket(station, slot, kDataBlockSize);
}

bool SendRunOperation(core::Station& station, std::uint8_t command, std::uint16_t param, int slot)
{
    WriteHeader(station, slot, command, param, kOperationBlockSize);
    // blockParam is 0 here, unlike in the download configuration, which uses a random value.
    BuildOperationBlock(station, kHeaderSize, 0, slot);
    return SendPacket(station, slot, kOperationBlockSize);
}

bool SendWriteOption(core::Station& station, int slot)
{
    WriteHeader(station, slot, kCmdRunOperation, kOpWriteOption, kWriteOptionPayload);
    BuildOperationBlock(station, kHeaderSize, 0, slot);
    std::uint8_t* options = Packet(station, slot) + kHeaderSize + kOperationBlockSize;
    std::memcpy(options, station.images.OptionImage.data(), 512);
    // The last 512 payload bytes belong to no setting: zero, so nothing of
    // the slot's previous packet goes out with them.
    std::memset(options + 512, 0, 512);
    return SendPacket(station, slot, kWriteOptionPayload);
}

bool SendReadAtAddress(core::Station& station, int slot)
{
    WriteHeader(station, slot, kCmdRunOperation, kOpReadAtAddress, kReadAtAddressPayload);
    BuildOperationBlock(station, kHeaderSize, 0, slot);
    std::uint8_t* block = Packet(station, slot) + kHeaderSize;
    // These overwrite payload offsets 48..53, inside the 64 bytes that are sent.
    core::PutU32(block + 48, static_cast<std::uint32_t>(station.shared.ReadAddress));
    core::PutU16(block + 52, station.shared.ReadLength);
    // The check goes right after the 64 bytes sent, over the bytes as sent.
    return SendPacket(station, slot, kReadAtAddressPayload);
}

bool SendProgramFlashBlock(core::Station& station, std::uint16_t blockPos, std::int32_t flashBase, int slot)
{
    constexpr std::uint16_t payload = kOperationBlockSize + kDataBlockSize;
    // The payload is the 80-byte operation block followed by the 4096 image bytes of this block,
    // 4176 bytes in all.
    WriteHeader(station, slot, kCmdProgramFlashBlock, blockPos, payload);
    BuildOperationBlock(station, kHeaderSize, 0, slot);
    CopyFlashBlock(station, Packet(station, slot) + kHeaderSize + kOperationBlockSize, blockPos, flashBase);
    return SendPacket(station, slot, payload);
}

bool SendProgramEepBlock(core::Station& station, std::uint16_t blockPos, int slot)
{
    constexpr std::uint16_t payload = kOperationBlockSize + kDataBlockSize;
    WriteHeader(station, slot, kCmdProgramEepBlock, blockPos, payload);
    BuildOperationBlock(station, kHeaderSize, 0, slot);
    CopyEepBlock(station, Packet(station, slot) + kHeaderSize + kOperationBlockSize, blockPos);
    return SendPacket(station, slot, payload);
}

bool SendOfflineStart(core::Station& station, int slot)
{
    std::uint8_t* packet = Packet(station, slot);
    // These ten bytes replace the header WriteHeader would write, with fixed bytes where the param
    // and chip bytes would go. The two zero bytes after the 8-byte header are the payload length
    // passed to SendPacket.
    const std::uint8_t header[] = { kCmdOfflineStart, 'R', 'E', 'S', 'T', 0xA8, 0x02, 0x00, 0x00, 0x00 };
    std::memcpy(packet, header, sizeof header);
    return SendPacket(station, slot, 2);
}

} // namespace vk::link
