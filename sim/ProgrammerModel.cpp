/*
 * Serves the station's requests as a programmer does. OnFrame answers the raw probe directly. Any
 * other frame is decoded into packet_, its check and length are verified, and the resulting
 * Request goes to Handle. Handle checks the payload length for the command, carries out
 * OfflineStart and FirmwareEnd without answering, applies the configured overrides, and then
 * dispatches. DownloadConfig and DownloadBlock fill job_, and the chip operations act on chip_
 * once CheckRequestChip accepts the operation block at the start of the payload. Request spans
 * point into packet_, so a Request is valid only until the next frame.
 */
#include "sim/ProgrammerModel.h"

#include "data/Checksum.h"
#include "link/Framing.h"
#include "link/ProtocolKeys.h"

#include <algorithm>

namespace vk::sim {

namespace {

// Compared with header bytes 1..5, where the parameter and chip bytes normally sit.
constexpr std::uint8_t kOfflineStartTag[5] = { 'R', 'E', 'S', 'T', 0xA8 };
constexpr std::uint8_t kFirmwareEndTag[5] = { 0x00, 'R', 'S', 0x00, 0x00 };
constexpr char kIdentityName[] = "VelkorGengX-KFX";
// Option reads answer at least this many bytes: the option displays read up
// to payload byte 67, and fewer than 3 bytes would read as a result code.
constexpr std::uint32_t kMinOptionAnswer = 128;
// Data answers carry at most one block.
constexpr std::uint32_t kMaxAnswerData = kBlockSize;
// Chip information for the SinOne series is a fixed 272 bytes: the number block at 16, and part of
// the option data at 144.
constexpr std::size_t kSinOneInfoSize = 272;
constexpr std::size_t kSinOneNumberBlock = 16;
constexpr std::size_t kSinOneOptionBlock = 144;

// The payload length each request must carry; nothing for unknown commands.
std::optional<std::uint16_t> ExpectedLength(const Request& request)
{
    // Handle answers BadPacket on any mismatch with this length, and UnknownCommand when no length
    // is given.
    switch (request.command) {
    case command::DownloadConfig:
        return kDownloadConfigLength;
    case command::DownloadFlashBlock:
    case command::DownloadEepBlock:
        return static_cast<std::uint16_t>(kBlockSize);
    // Only RunOperation's length depends on the parameter. WriteOption and ReadAtAddress carry
    // their own lengths, and every other sub-function carries just the operation block.
    case command::RunOperation:
        if (request.param == subfunction::WriteOption)
            return kWriteOptionLength;
        if (request.param == subfunction::ReadAtAddress)
            return kReadAtAddressLength;
        return static_cast<std::uint16_t>(kOperationBlockSize);
    case command::ProgramFlashBlock:
    case command::ProgramEepBlock:
        return kProgramBlockLength;
    case command::ReadFlashBlock:
    case command::ReadEepBlock:
        return static_cast<std::uint16_t>(kOperationBlockSize);
    case command::OfflineStart:
    case command::FirmwareEnd:
        return kShortRequestLength;
    case command::FirmwareBlock:
        return kFirmwareBlockLength;
    default:
        return std::nullopt;
    }
}

bool HeaderTagIs(const Request& request, const std::uint8_t (&tag)[5])
{
    // OnFrame has already made sure the packet holds at least a header, so bytes 1..5 exist.
    return std::equal(std::begin(tag), std::end(tag), request.packet.begin() + 1);
}

Answer Result(const Request& request, std::uint8_t code)
{
    return Answer { ResultAnswer(request, code) };
}

bool ReadBlocked(std::uint8_t protection)
{
    // A write-protected chip can still be read.
    return protection != 0 && protection != result::WriteProtected;
}

// How many bytes of its flash (or EEP) the chip holds, by the sizes an
// operation block gives.
std::uint32_t MemoryHeld(const OperationFields& fields, bool flash)
{
    // The size actually held comes from VirtualChip, given the sizes the operation block names.
    return flash ? VirtualChip::FlashHeld(fields.FlashBytes())
                 : VirtualChip::EepHeld(fields.eepSize);
}

// The byte offset of the block at blockPos (1 KB units) in a memory of which
// the chip holds `held` bytes, or nothing when the block starts outside it.
// The first block is always inside: the station sends it even for a memory
// whose size is 0.
std::optional<std::uint32_t> BlockOffset(std::uint16_t blockPos, std::uint32_t held)
{
    // With blockPos 3 the offset is 3072, which is outside when held is 2048. blockPos 0 always
    // passes, even when held is 0.
    const std::uint32_t offset = std::uint32_t { blockPos } * 1024;
    if (offset != 0 && offset >= held)
        return std::nullopt;
    return offset;
}

// The part of a block's data that lies inside the chip's memory.
std::span<const std::uint8_t> InsideChip(
    std::span<const std::uint8_t> data, std::uint32_t offset, std::uint32_t held)
{
    // With offset 1024 and held 1536, only the first 512 bytes of a 1024-byte block are kept. When
    // held is not above offset, which can only happen at offset 0, the result is empty.
    return data.first(std::min<std::size_t>(data.size(), held > offset ? held - offset : 0));
}

} // namespace

// packet_ receives the decoded packet of every frame and is sized once to the largest frame.
ProgrammerModel::ProgrammerModel(ModelSetup setup)
    : setup_(std::move(setup))
    , identity_(setup_.identity)
    , chip_(setup_.chip)
    , packet_(core::kLargestFrame)
{ }

std::optional<Answer> ProgrammerModel::OnFrame(std::span<const std::uint8_t> frame)
{
    // The probe has no header or check, so it is matched byte for byte before any decoding.
    if (std::equal(frame.begin(), frame.end(), kLinkProbeFrame.begin(), kLinkProbeFrame.end()))
        return Answer { IdentityAnswer(identity_) };

    // An undecodable frame has no header to echo, so its answer carries command 0, parameter 0 and
    // the model code as chip bytes.
    Request garbled;
    garbled.chipBytes = { kModelCode, 0, 0 };
    std::uint16_t length = 0;
    if (link::DecodeFrame(frame, packet_, length) != 0
        || length < link::kHeaderSize + link::kCheckSize)
        return Result(garbled, result::BadPacket);

    Request request;
    request.packet = std::span<const std::uint8_t>(packet_.data(), length);
    request.command = packet_[0];
    request.param = core::GetU16(&packet_[1]);
    std::copy_n(&packet_[kChipBytesOffset], 3, request.chipBytes.begin());
    request.payloadLength = core::GetU16(&packet_[link::kPayloadLengthOffset]);
    // The check covers bytes 0..length-3, and the last two bytes hold it.
    if (link::PacketCheck(packet_.data(), 0, length - 3) != core::GetU16(&packet_[length - 2]))
        return Result(request, result::BadPacket);
    // The declared length must equal what is actually there: an 11-byte packet must declare a
    // 1-byte payload.
    if (request.payloadLength != length - link::kHeaderSize - link::kCheckSize)
        return Result(request, result::BadPacket);
    request.payload = request.packet.subspan(link::kHeaderSize, request.payloadLength);
    return Handle(request);
}

std::optional<Answer> ProgrammerModel::Handle(const Request& request)
{
    const std::optional<std::uint16_t> expected = ExpectedLength(request);
    if (!expected)
        return Result(request, result::UnknownCommand);
    if (request.payloadLength != *expected)
        return Result(request, result::BadPacket);

    // OfflineStart is never answered. With the wrong tag it changes nothing at all, not even
    // standaloneActive_.
    if (request.command == command::OfflineStart) {
        if (HeaderTagIs(request, kOfflineStartTag))
            StartStandalone();
        return std::nullopt;
    }
    // Any other request means the station has taken over again.
    standaloneActive_ = false;
    // FirmwareEnd is never answered. With the wrong tag, Finish is not called, so the block count
    // of the upgrade carries on. A version found becomes the identity as the name, a blank and the
    // version.
    if (request.command == command::FirmwareEnd) {
        if (HeaderTagIs(request, kFirmwareEndTag)) {
            if (const auto version = firmware_.Finish())
                identity_ = std::string(kIdentityName) + " " + *version;
        }
        return std::nullopt;
    }

    // Overrides apply only after the length check, so a faulted command still needs its right
    // length. OfflineStart and FirmwareEnd are handled before this point and cannot be overridden.
    if (auto overridden = Overridden(request))
        return overridden;

    switch (request.command) {
    case command::DownloadConfig:
        return DownloadConfig(request);
    case command::DownloadFlashBlock:
    case command::DownloadEepBlock:
        return DownloadBlock(request);
    case command::RunOperation:
        return RunOperation(request);
    case command::ProgramFlashBlock:
    case command::ProgramEepBlock:
        return ProgramBlock(request);
    case command::ReadFlashBlock:
    case command::ReadEepBlock:
        return ReadBlock(request);
    case command::FirmwareBlock:
        return Result(request, firmware_.OnBlock(request));
    default:
        return Result(request, result::UnknownCommand);
    }
}

std::optional<Answer> ProgrammerModel::Overridden(const Request& request) const
{
    for (const ResultOverride& rule : setup_.overrides) {
        // The first matching rule wins, and a rule without a parameter matches every parameter.
        if (rule.command == request.command && (!rule.param || *rule.param == request.param))
            return Result(request, rule.code);
    }
    return std::nullopt;
}

std::uint8_t ProgrammerModel::CheckRequestChip(
    const Request& request, const OperationFields& block) const
{
    // The order decides which code is answered: the vendor byte first, then the request against
    // the block, then the block against the configured series and variant when they are set.
    if (request.chipBytes[0] != kModelCode)
        return result::WrongVendor;
    if (block.modelCode != request.chipBytes[0] || block.chipSeries != request.chipBytes[1]
        || block.chipVariant != request.chipBytes[2])
        return result::WrongChip;
    if ((setup_.chip.series && *setup_.chip.series != block.chipSeries)
        || (setup_.chip.variant && *setup_.chip.variant != block.chipVariant))
        return result::WrongChip;
    return result::Ok;
}

Answer ProgrammerModel::DownloadConfig(const Request& request)
{
    Bytes payload(request.payload.begin(), request.payload.end());
    // The masks depend on both the keys and the request parameter; even payload bytes take one
    // mask and odd bytes the other.
    const std::uint8_t even = link::ConfigMaskEven(setup_.protocol, request.param);
    const std::uint8_t odd = link::ConfigMaskOdd(setup_.protocol, request.param);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= (i % 2 == 0) ? even : odd;

    const std::uint8_t* block = payload.data();
    // The payload carries the configuration block twice, back to back, and both copies must match.
    const bool copiesAgree = std::equal(block, block + kConfigBlockSize, block + kConfigBlockSize);
    const bool magicHolds = std::equal(std::begin(config::kMagic), std::end(config::kMagic), block);
    // The check covers the bytes before kCheck and is stored at kCheck. The sum covers the bytes
    // before kSum and is stored at kSum.
    const bool checkHolds
        = link::PacketCheck(block, 0, config::kCheck - 1) == core::GetU16(block + config::kCheck);
    const bool sumHolds = link::BlockSum(block, config::kSum) == core::GetU16(block + config::kSum);
    if (!copiesAgree || !magicHolds || !checkHolds || !sumHolds)
        return Result(request, result::BadPacket);

    const OperationFields operation = OperationFields::Parse(block + config::kOperationBlock);
    // Any nonzero code from CheckRequestChip is answered as is.
    if (const std::uint8_t refused = CheckRequestChip(request, operation))
        return Result(request, refused);

    // A new configuration starts a new job.
    job_ = JobMemory {};
    // Resetting job_ drops every block downloaded for an earlier configuration. The stand-alone
    // pass and fail counts restart too.
    job_.hasConfig = true;
    std::copy_n(block, kConfigBlockSize, job_.config.begin());
    passes_ = 0;
    fails_ = 0;
    return Result(request, result::Ok);
}

Answer ProgrammerModel::DownloadBlock(const Request& request)
{
    if (request.chipBytes[0] != kModelCode)
        return Result(request, result::WrongVendor);
    // Blocks can be downloaded only into a job that already has its configuration.
    if (!job_.hasConfig)
        return Result(request, result::CommandError);
    const OperationFields job = job_.Operation();
    // Sizes and chip identity come from the stored configuration, not from the request's payload.
    if (job.chipSeries != request.chipBytes[1] || job.chipVariant != request.chipBytes[2])
        return Result(request, result::WrongChip);

    const bool flash = request.command == command::DownloadFlashBlock;
    const std::uint32_t held = MemoryHeld(job, flash);
    const std::optional<std::uint32_t> offset = BlockOffset(request.param, held);
    if (!offset)
        return Result(request, result::OutsideChip);
    const auto data = InsideChip(request.payload, *offset, held);
    // Data goes into job memory only; the chip is untouched until a stand-alone run.
    std::copy(data.begin(), data.end(), (flash ? job_.flash : job_.eep).begin() + *offset);
    // Counts every block received, so a block sent twice for the same position counts twice.
    ++(flash ? job_.flashBlocks : job_.eepBlocks);
    return Result(request, result::Ok);
}

Answer ProgrammerModel::RunOperation(const Request& request)
{
    // For every sub-function the payload starts with the operation block.
    const OperationFields block = OperationFields::Parse(request.payload.data());
    if (const std::uint8_t refused = CheckRequestChip(request, block))
        return Result(request, refused);

    switch (request.param) {
    case subfunction::WriteOption:
        return WriteOption(request);
    case subfunction::ReadAtAddress:
        return ReadAtAddress(request, block);
    case subfunction::ReadChipInfo:
        return ChipInformation(request, block);
    case subfunction::BlankCheck:
        // Any protection refuses a blank check, including write protection.
        if (chip_.protection != 0)
            return Result(request, chip_.protection);
        return Result(request,
            chip_.IsBlank(block.FlashBytes(), block.BlankValue()) ? result::Ok : result::NotBlank);
    case subfunction::Erase:
        chip_.Erase(block.BlankValue());
        // The answer is sent after eraseTime, to model a slow erase.
        return Answer { ResultAnswer(request, result::Ok), setup_.eraseTime };
    case subfunction::ReadChecksum: {
        if (ReadBlocked(chip_.protection))
            return Result(request, chip_.protection);
        // When the chip holds no flash, both sums stay 0. Otherwise bytes 0..1 hold the CRC and
        // bytes 2..3 the low 16 bits of the accumulated sum.
        const std::uint32_t count = VirtualChip::FlashHeld(block.FlashBytes());
        std::uint8_t sums[4] = {};
        if (count > 0) {
            core::PutU16(sums, data::CrcChecksum(chip_.flash, 0, count - 1));
            core::PutU16(
                sums + 2, static_cast<std::uint16_t>(data::AccChecksum(chip_.flash, 0, count - 1)));
        }
        return Answer { DataAnswer(request, sums) };
    }
    case subfunction::ReadOption: {
        if (ReadBlocked(chip_.protection))
            return Result(request, chip_.protection);
        // An optionSize of 16 gives a 128-byte answer, and a size above one block is cut to one
        // block.
        const std::uint32_t count
            = std::clamp<std::uint32_t>(block.optionSize, kMinOptionAnswer, kMaxAnswerData);
        return Answer { DataAnswer(request, std::span(chip_.option).first(count)) };
    }
    default:
        return Result(request, result::UnknownCommand);
    }
}

Answer ProgrammerModel::WriteOption(const Request& request)
{
    if (chip_.protection != 0)
        return Result(request, chip_.protection);
    // The option bytes follow the operation block in the payload.
    const auto options = request.payload.subspan(kOperationBlockSize, kOptionWriteBytes);
    std::copy(options.begin(), options.end(), chip_.option.begin());
    return Result(request, result::Ok);
}

Answer ProgrammerModel::ReadAtAddress(const Request& request, const OperationFields& block)
{
    if (ReadBlocked(chip_.protection))
        return Result(request, chip_.protection);
    // Whole rows of 16 bytes, at least one: the station shows the answer in
    // rows, and fewer than 3 bytes would read as a result code.
    const std::uint32_t rounded = (std::uint32_t { block.readLength } + 15) / 16 * 16;
    // A readLength of 0 gives 16 bytes, and 20 gives 32.
    const std::uint32_t count = std::clamp<std::uint32_t>(rounded, 16, kMaxAnswerData);
    Bytes data(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t address = block.readAddress + i;
        // The subtraction is unsigned, so an address below flashStart wraps to a huge value and
        // fails the test; one comparison checks both bounds. Flash is tried first, then EEP, then
        // option. An address in none of them reads as erased.
        if (address - block.flashStart < VirtualChip::FlashHeld(block.FlashBytes()))
            data[i] = chip_.flash[address - block.flashStart];
        else if (address - block.eepStart < VirtualChip::EepHeld(block.eepSize))
            data[i] = chip_.eep[address - block.eepStart];
        else if (address - block.optionStart < VirtualChip::kOptionSize)
            data[i] = chip_.option[address - block.optionStart];
        else
            data[i] = VirtualChip::kErasedValue;
    }
    return Answer { DataAnswer(request, data) };
}

Answer ProgrammerModel::ChipInformation(const Request& request, const OperationFields& block)
{
    Bytes data;
    // SinOne chips get the fixed layout; other series get a size taken from optionSize.
    if (request.chipBytes[1] == kSinOneSeries) {
        data.assign(kSinOneInfoSize, 0);
        std::copy(
            chip_.numberBlock.begin(), chip_.numberBlock.end(), data.begin() + kSinOneNumberBlock);
        std::copy_n(
            chip_.option.begin(), VirtualChip::kNumberBlockSize, data.begin() + kSinOneOptionBlock);
    } else {
        // Option data then trim data, optionSize bytes each, within one packet.
        const std::size_t size = std::min<std::size_t>(block.optionSize, (kMaxAnswerData - 4) / 2);
        data.assign(4 + 2 * size, 0);
        std::copy_n(chip_.option.begin(), size, data.begin() + 4);
        std::copy_n(chip_.trim.begin(), size, data.begin() + 4 + size);
    }
    // The device ID is sent high byte first, then the revision; byte 3 stays 0.
    data[0] = static_cast<std::uint8_t>(chip_.deviceId >> 8);
    data[1] = static_cast<std::uint8_t>(chip_.deviceId);
    data[2] = chip_.revision;
    return Answer { DataAnswer(request, data) };
}

Answer ProgrammerModel::ProgramBlock(const Request& request)
{
    const OperationFields block = OperationFields::Parse(request.payload.data());
    if (const std::uint8_t refused = CheckRequestChip(request, block))
        return Result(request, refused);
    // Any protection refuses programming, including write protection.
    if (chip_.protection != 0)
        return Result(request, chip_.protection);
    const bool flash = request.command == command::ProgramFlashBlock;
    const std::uint32_t held = MemoryHeld(block, flash);
    const std::optional<std::uint32_t> offset = BlockOffset(request.param, held);
    if (!offset)
        return Result(request, result::OutsideChip);
    // The data block follows the operation block and is cut to the part the chip holds.
    const auto data
        = InsideChip(request.payload.subspan(kOperationBlockSize, kBlockSize), *offset, held);
    if (flash)
        chip_.ProgramFlash(*offset, data);
    else
        chip_.ProgramEep(*offset, data);
    return Result(request, result::Ok);
}

Answer ProgrammerModel::ReadBlock(const Request& request)
{
    const OperationFields block = OperationFields::Parse(request.payload.data());
    if (const std::uint8_t refused = CheckRequestChip(request, block))
        return Result(request, refused);
    if (ReadBlocked(chip_.protection))
        return Result(request, chip_.protection);
    const bool flash = request.command == command::ReadFlashBlock;
    const std::uint32_t held = MemoryHeld(block, flash);
    const std::optional<std::uint32_t> offset = BlockOffset(request.param, held);
    if (!offset)
        return Result(request, result::OutsideChip);
    // A whole block is requested from the chip at the offset, whatever the memory holds beyond it.
    const Bytes data
        = flash ? chip_.ReadFlash(*offset, kBlockSize) : chip_.ReadEep(*offset, kBlockSize);
    return Answer { DataAnswer(request, data) };
}

} // namespace vk::sim
