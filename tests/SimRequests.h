/*
 * Request builders for the simulator tests and a parser for its answers. Most requests go through
 * MakeRequest, which wraps a payload with MakePacket and the chip's three header bytes, and
 * usually starts that payload with the OperationBlock laid out from a ChipSpec. The ChipSpec
 * checksum fields must be filled by WithChecksumsOf before building a block that should carry
 * them. ConfigBlock embeds an operation block, is sealed last, and DownloadConfig masks it for
 * sending. OfflineStart, FirmwareEnd and FirmwareBlock lay out their packets by hand and write the
 * packet check over the preceding bytes into the last two.
 */
#pragma once

// Builds programmer requests the way the station lays them out, for the
// stand-in's tests, and takes its answers apart.

#include "core/ByteOrder.h"
#include "data/Checksum.h"
#include "link/Framing.h"
#include "link/ProtocolKeys.h"
#include "sim/Packets.h"
#include "sim/Protocol.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace vk::sim::test {

// The chip and settings an operation block describes.
struct ChipSpec
{
    std::uint8_t series = 0x04;
    std::uint8_t variant = 0x10;
    // Flash size is counted in KB, while eepSize and optionSize are in bytes.
    std::uint16_t flashSizeKB = 16;
    std::uint16_t eepSize = 0;
    std::uint16_t optionSize = 64;
    std::uint32_t flashStart = 0;
    std::uint32_t eepStart = 0x00F00000;
    std::uint32_t optionStart = 0x1FFFF800;
    std::uint8_t supplyFlags = 0x81;
    std::uint8_t functionFlags = 0x17;
    // The station's checksums of its images (see WithChecksumsOf).
    std::uint16_t flashCrc = 0;
    std::uint16_t flashAcc16 = 0;
    std::uint16_t eepCrc = 0;
    std::uint16_t eepAcc = 0;
};

// The chip with the checksums the station computes for these images: over
// flashSizeKB KB of flash and eepSize bytes of EEP, blank 0xFF beyond the
// bytes given.
inline ChipSpec WithChecksumsOf(ChipSpec chip, Bytes flash, Bytes eep = {})
{
    // Images are padded with blank 0xFF to the chip size. The default 16 KB chip with 4096 given
    // bytes gets 12288 bytes of fill, while a 4 KB chip gets none.
    flash.resize(std::size_t { chip.flashSizeKB } * 1024, 0xFF);
    eep.resize(chip.eepSize, 0xFF);
    // Both checksums run over the inclusive range 0 to size − 1; a zero-sized area keeps zero
    // checksums.
    if (!flash.empty()) {
        chip.flashCrc = data::CrcChecksum(flash, 0, static_cast<std::uint32_t>(flash.size() - 1));
        // The accumulated sum is cut to its low 16 bits.
        chip.flashAcc16 = static_cast<std::uint16_t>(
            data::AccChecksum(flash, 0, static_cast<std::uint32_t>(flash.size() - 1)));
    }
    if (!eep.empty()) {
        chip.eepCrc = data::CrcChecksum(eep, 0, static_cast<std::uint32_t>(eep.size() - 1));
        chip.eepAcc = static_cast<std::uint16_t>(
            data::AccChecksum(eep, 0, static_cast<std::uint32_t>(eep.size() - 1)));
    }
    return chip;
}

inline Bytes OperationBlock(const ChipSpec& chip)
{
    // Fields sit at fixed offsets, and every byte not written stays zero.
    Bytes block(kOperationBlockSize, 0);
    block[3] = kModelCode;
    block[4] = chip.series;
    block[5] = chip.variant;
    block[6] = 0x37;
    core::PutU16(&block[16], chip.flashSizeKB);
    core::PutU16(&block[20], chip.eepSize);
    core::PutU32(&block[24], chip.flashStart);
    core::PutU32(&block[28], chip.eepStart);
    block[33] = chip.supplyFlags;
    block[35] = chip.functionFlags;
    core::PutU16(&block[44], chip.optionSize);
    core::PutU16(&block[48], chip.flashCrc);
    core::PutU16(&block[50], chip.flashAcc16);
    core::PutU16(&block[52], chip.eepCrc);
    core::PutU16(&block[54], chip.eepAcc);
    core::PutU32(&block[60], chip.optionStart);
    return block;
}

inline Bytes MakeRequest(
    std::uint8_t command, std::uint16_t param, const ChipSpec& chip, const Bytes& payload)
{
    // The header bytes after the command and param are the model code, the series and the variant.
    return MakePacket(command, param, { kModelCode, chip.series, chip.variant }, payload);
}

// The first argument is taken by value, so the caller's bytes are left as they were.
inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes RunOperation(std::uint16_t sub, const ChipSpec& chip)
{
    return MakeRequest(command::RunOperation, sub, chip, OperationBlock(chip));
}

inline Bytes ProgramBlock(
    std::uint8_t command, std::uint16_t blockPos, const ChipSpec& chip, const Bytes& data)
{
    return MakeRequest(command, blockPos, chip, Concat(OperationBlock(chip), data));
}

inline Bytes WriteOption(const ChipSpec& chip, const Bytes& options512)
{
    // The payload is the operation block, the caller's options, then 512 bytes of 0xEE; the
    // options are not checked to be 512 bytes.
    return MakeRequest(command::RunOperation, subfunction::WriteOption, chip,
        Concat(Concat(OperationBlock(chip), options512), Bytes(512, 0xEE)));
}

inline Bytes ReadAtAddress(const ChipSpec& chip, std::uint32_t address, std::uint16_t length)
{
    Bytes payload = OperationBlock(chip);
    // The block is resized to the request's length. The address and length then take the bytes
    // where the flash and EEP checksums sat.
    payload.resize(kReadAtAddressLength);
    core::PutU32(&payload[48], address);
    core::PutU16(&payload[52], length);
    return MakeRequest(command::RunOperation, subfunction::ReadAtAddress, chip, payload);
}

// Serial-number and limit settings of a configuration block.
struct JobSpec
{
    std::uint8_t flags = 0;
    std::uint32_t countLimit = 0;
    std::uint16_t serialStep = 1;
    std::uint32_t serialAddress = 0xFFF0;
    std::uint32_t firstSerial = 0;
    // 332 option bytes: ConfigBlock writes the first 128 to the low area and the next 204 to the
    // high area.
    Bytes options = Bytes(332, 0xA5);
};

// Writes a configuration block's check value and byte sum over its content.
inline void Seal(Bytes& block)
{
    // The check covers the bytes before its own field and is written first. The byte sum over the
    // first kSum bytes therefore sees the final check if its range reaches that field.
    core::PutU16(&block[config::kCheck], link::PacketCheck(block.data(), 0, config::kCheck - 1));
    core::PutU16(&block[config::kSum], link::BlockSum(block.data(), config::kSum));
}

inline Bytes ConfigBlock(const ChipSpec& chip, const JobSpec& job)
{
    Bytes block(kConfigBlockSize, 0);
    std::copy(std::begin(config::kMagic), std::end(config::kMagic), block.begin());
    const Bytes operation = OperationBlock(chip);
    std::copy(operation.begin(), operation.end(), block.begin() + config::kOperationBlock);
    block[config::kFlags] = job.flags;
    block[85] = 4;
    core::PutU32(&block[config::kCountLimit], job.countLimit);
    core::PutU16(&block[config::kSerialStep], job.serialStep);
    core::PutU32(&block[config::kSerialAddress], job.serialAddress);
    core::PutU32(&block[config::kFirstSerial], job.firstSerial);
    core::PutU16(&block[config::kFlashAcc16], chip.flashAcc16);
    std::copy_n(job.options.begin(), 128, block.begin() + config::kOptionLow);
    std::copy_n(job.options.begin() + 128, 204, block.begin() + config::kOptionHigh);
    const std::string name = "KF8F3156";
    std::copy(name.begin(), name.end(), block.begin() + 240);
    // Sealed last so that both values cover the finished content.
    Seal(block);
    return block;
}

// The DownloadConfig request: the block twice, masked with param and K1, K2.
inline Bytes DownloadConfig(std::uint16_t param, const ChipSpec& chip, const Bytes& block,
    const Bytes& copy, const core::ProtocolKeys& keys = {})
{
    Bytes payload = Concat(block, copy);
    // The index runs over both copies together, so the copy's even and odd masks continue from the
    // block's length.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= (i % 2 == 0) ? link::ConfigMaskEven(keys, param) : link::ConfigMaskOdd(keys, param);
    return MakeRequest(command::DownloadConfig, param, chip, payload);
}

inline Bytes OfflineStart()
{
    // Overwriting bytes 1 to 5 with the tag voids MakePacket's check, so it is recomputed over
    // bytes 0 to 9 into bytes 10 and 11.
    Bytes packet = MakePacket(command::OfflineStart, 0, {}, Bytes { 0, 0 });
    const std::uint8_t tag[5] = { 'R', 'E', 'S', 'T', 0xA8 };
    std::copy(std::begin(tag), std::end(tag), packet.begin() + 1);
    core::PutU16(&packet[10], link::PacketCheck(packet.data(), 0, 9));
    return packet;
}

inline Bytes FirmwareEnd()
{
    Bytes packet = { 0xBD, 0x00, 0x52, 0x53, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0, 0 };
    core::PutU16(&packet[10], link::PacketCheck(packet.data(), 0, 9));
    return packet;
}

// FirmwareBlock k of an image, masked with key and a seeded pad.
inline Bytes FirmwareBlock(
    std::uint32_t k, const Bytes& image, std::uint16_t key, std::uint32_t seed)
{
    // An 8-byte header, 4128 payload bytes (2048 masked data plus a 2080-byte pad), then the
    // 2-byte check.
    Bytes packet(8 + 4128 + 2, 0);
    packet[0] = command::FirmwareBlock;
    // The block index is stored times four, cut to one byte.
    packet[1] = static_cast<std::uint8_t>(k * 4);
    core::PutU16(&packet[2], key);
    packet[4] = 0x12;
    packet[5] = 0x34;
    core::PutU16(&packet[6], 4128);
    std::mt19937 random(seed);
    std::uint8_t* data = &packet[8];
    std::uint8_t* pad = &packet[8 + 2048];
    for (std::size_t i = 0; i < 2080; ++i)
        pad[i] = (i % 4 == 3) ? 0 : static_cast<std::uint8_t>(random() % 255);
    for (std::size_t i = 0; i < 2048; ++i) {
        // The image index wraps at 65536. In lanes 0 and 2 the byte is masked with the key's low
        // byte, in lane 1 with its high byte, and lane 3 is sent as zero. For key 977 (0x03D1)
        // this means 0xD1 and 0x03. Only the first 2048 pad bytes mask data.
        std::uint8_t byte = image[(k * 2048 + i) % 65536];
        const std::size_t lane = i % 4;
        if (lane == 0 || lane == 2)
            byte ^= static_cast<std::uint8_t>(key);
        else if (lane == 1)
            byte ^= static_cast<std::uint8_t>(key >> 8);
        else
            byte = 0;
        data[i] = byte ^ pad[i];
    }
    core::PutU16(&packet[8 + 4128], link::PacketCheck(packet.data(), 0, 8 + 4128 - 1));
    return packet;
}

// A value-initialised T changed by edit: named settings without designated
// initialisers, which would warn about every field left out.
template <class T, class Edit> T With(Edit edit)
{
    T value {};
    edit(value);
    return value;
}

// An answer taken apart: the station's result code and the payload.
struct Reply
{
    // The result of VerifyPacket on the whole answer.
    std::uint8_t code = 0;
    Bytes packet;
    Bytes payload;
};

inline Reply Parse(const Bytes& packet)
{
    Reply reply;
    reply.packet = packet;
    reply.code = link::VerifyPacket(packet.data(), static_cast<std::uint16_t>(packet.size()));
    // The payload starts at byte 8 and is clipped to the packet size minus the 8 header and 2
    // check bytes. A 12-byte answer declaring 2 payload bytes yields bytes 8 and 9.
    const std::uint16_t length = core::GetU16(&packet[link::kPayloadLengthOffset]);
    reply.payload.assign(
        packet.begin() + 8, packet.begin() + 8 + std::min<std::size_t>(length, packet.size() - 10));
    return reply;
}

} // namespace vk::sim::test
