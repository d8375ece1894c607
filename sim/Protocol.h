#pragma once

#include "core/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vk::sim {

using Bytes = std::vector<std::uint8_t>;

// Command codes of the requests a programmer receives (byte 0).
namespace command {
constexpr std::uint8_t DownloadConfig = 0x53;
constexpr std::uint8_t DownloadFlashBlock = 0x55;
constexpr std::uint8_t DownloadEepBlock = 0x5A;
constexpr std::uint8_t RunOperation = 0x93;
constexpr std::uint8_t ProgramFlashBlock = 0x95;
constexpr std::uint8_t ProgramEepBlock = 0x99;
constexpr std::uint8_t ReadFlashBlock = 0x9B;
constexpr std::uint8_t ReadEepBlock = 0x9D;
constexpr std::uint8_t OfflineStart = 0x8A;
constexpr std::uint8_t FirmwareBlock = 0xB7;
constexpr std::uint8_t FirmwareEnd = 0xBD;
// Byte 0 of a stand-alone status report.
constexpr std::uint8_t Report = 0xFD;
} // namespace command

// The parameter of RunOperation selects what the programmer does.
namespace subfunction {
constexpr std::uint16_t Erase = 0x03;
constexpr std::uint16_t BlankCheck = 0x05;
constexpr std::uint16_t ReadChecksum = 0x30;
constexpr std::uint16_t ReadOption = 0x33;
constexpr std::uint16_t WriteOption = 0x35;
constexpr std::uint16_t ReadChipInfo = 0x3C;
constexpr std::uint16_t ReadAtAddress = 0x79;
} // namespace subfunction

// Result codes the stand-in answers with (byte 8 of a short answer).
namespace result {
constexpr std::uint8_t Ok = 0x00;
constexpr std::uint8_t Acknowledge = 0x06;
constexpr std::uint8_t WriteProtected = 0x10;
constexpr std::uint8_t NotBlank = 0x15;
constexpr std::uint8_t BadPacket = 0x20;
constexpr std::uint8_t UnknownCommand = 0x25;
// A block position outside the chip's memory gets the same code as a
// command the programmer does not know ("命令不正确或不认识!"): the request
// itself is wrong, nothing was done, and no chip or memory fault is to be
// looked for.
constexpr std::uint8_t OutsideChip = 0x25;
constexpr std::uint8_t VerifyError = 0x31;
// The downloaded job disagrees with the checksums or the size its
// configuration gives ("芯片校验和不正确！").
constexpr std::uint8_t JobChecksumWrong = 0x34;
constexpr std::uint8_t WrongChip = 0x36;
constexpr std::uint8_t WrongVendor = 0x38;
constexpr std::uint8_t CommandError = 0x45;
} // namespace result

// Stand-alone report phases (byte 1 of a report).
namespace phase {
constexpr std::uint8_t Interface = 0x10;
constexpr std::uint8_t BlankCheck = 0x20;
constexpr std::uint8_t Erase = 0x30;
constexpr std::uint8_t FlashProgram = 0x40;
constexpr std::uint8_t EepProgram = 0x50;
constexpr std::uint8_t FlashVerify = 0x70;
constexpr std::uint8_t EepVerify = 0x80;
constexpr std::uint8_t OptionProgram = 0xA0;
constexpr std::uint8_t Completed = 0xF0;
// Sub-codes of the interface phase.
constexpr std::uint8_t InterfaceReady = 0x00;
constexpr std::uint8_t ChipIdRead = 0x13;
} // namespace phase

// The programmer model code every request carries in header byte 3.
constexpr std::uint8_t kModelCode = 0x53;

constexpr std::size_t kBlockSize = 4096;
constexpr std::size_t kOperationBlockSize = 80;
constexpr std::size_t kConfigBlockSize = 512;
constexpr std::size_t kOptionWriteBytes = 512;
constexpr std::size_t kReportSize = 8;

// Payload lengths of the fixed-size requests.
constexpr std::uint16_t kDownloadConfigLength = 2 * kConfigBlockSize;
constexpr std::uint16_t kProgramBlockLength = kOperationBlockSize + kBlockSize;
constexpr std::uint16_t kWriteOptionLength = kOperationBlockSize + 2 * kOptionWriteBytes;
constexpr std::uint16_t kReadAtAddressLength = 64;
constexpr std::uint16_t kShortRequestLength = 2;
constexpr std::uint16_t kFirmwareBlockLength = 4128;

// The fields of an operation block the programmer acts on. The block of a
// ReadAtAddress request has only its first 64 bytes, so nothing beyond them
// is read here.
struct OperationFields
{
    std::uint8_t modelCode = 0;
    std::uint8_t chipSeries = 0;
    std::uint8_t chipVariant = 0;
    std::uint16_t flashSizeKB = 0;
    std::uint16_t eepSize = 0;
    std::uint32_t flashStart = 0;
    std::uint32_t eepStart = 0;
    std::uint8_t supplyFlags = 0;
    std::uint8_t functionFlags = 0;
    std::uint16_t optionSize = 0;
    std::uint32_t optionStart = 0;
    // The station's checksums of its images (flash range, EEP data).
    std::uint16_t flashCrc = 0;
    std::uint16_t flashAcc16 = 0;
    std::uint16_t eepCrc = 0;
    std::uint16_t eepAcc = 0;
    // ReadAtAddress only: bytes 48..53 carry the address and length
    // instead of checksums.
    std::uint32_t readAddress = 0;
    std::uint16_t readLength = 0;

    static OperationFields Parse(const std::uint8_t* block)
    {
        OperationFields f;
        f.modelCode = block[3];
        f.chipSeries = block[4];
        f.chipVariant = block[5];
        f.flashSizeKB = core::GetU16(block + 16);
        f.eepSize = core::GetU16(block + 20);
        f.flashStart = core::GetU32(block + 24);
        f.eepStart = core::GetU32(block + 28);
        f.supplyFlags = block[33];
        f.functionFlags = block[35];
        f.optionSize = core::GetU16(block + 44);
        f.optionStart = core::GetU32(block + 60);
        f.flashCrc = core::GetU16(block + 48);
        f.flashAcc16 = core::GetU16(block + 50);
        f.eepCrc = core::GetU16(block + 52);
        f.eepAcc = core::GetU16(block + 54);
        f.readAddress = core::GetU32(block + 48);
        f.readLength = core::GetU16(block + 52);
        return f;
    }

    std::uint32_t FlashBytes() const { return std::uint32_t { flashSizeKB } * 1024; }
    // supplyFlags bit 4 asks for chips whose erased state reads 0x00.
    std::uint8_t BlankValue() const { return (supplyFlags & 0x10) ? 0x00 : 0xFF; }
    bool WithEep() const { return (functionFlags & 0x28) == 0x28; }
    bool WithOption() const { return (functionFlags & 0x40) != 0; }
    // supplyFlags bit 3: a chip that is not blank is an error, not erased.
    bool StopWhenNotBlank() const { return (supplyFlags & 0x08) != 0; }
};

// Header bytes 3..5 (model code, chip series, chip variant) name the chip.
constexpr std::size_t kChipBytesOffset = 3;
// Chip series of the SinOne family, whose chip information has its own layout.
constexpr std::uint8_t kSinOneSeries = 0x20;

// Configuration block fields (offsets within the 512-byte block).
namespace config {
constexpr std::uint8_t kMagic[4] = { 0x5A, 0x57, 0x4C, 0x50 }; // "ZWLP"
constexpr std::size_t kOperationBlock = 4;
constexpr std::size_t kFlags = 84;
constexpr std::size_t kCountLimit = 86;
constexpr std::size_t kSerialStep = 90;
constexpr std::size_t kSerialAddress = 92;
constexpr std::size_t kFirstSerial = 96;
constexpr std::size_t kFlashAcc16 = 100;
constexpr std::size_t kOptionLow = 112; // OptionImage bytes 0..127
constexpr std::size_t kOptionHigh = 304; // OptionImage bytes 128..331
constexpr std::size_t kCheck = 508;
constexpr std::size_t kSum = 510;
constexpr std::uint8_t kSerialOn = 0x01;
constexpr std::uint8_t kSerialBigEndian = 0x04;
constexpr std::uint8_t kCountLimitOn = 0x40;
} // namespace config

} // namespace vk::sim
