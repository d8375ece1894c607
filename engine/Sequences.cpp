// Download and on-line programming: the starters and response handlers that
// chain blank check, erase, program, verify and option write.
#include "engine/OperationEngine.h"

#include "core/Format.h"
#include "engine/Results.h"
#include "link/Commands.h"

#include <algorithm>
#include <cstdint>

namespace vk::engine {

namespace {

// Watchdog ticks passed to Begin for every step except erase, which gets kEraseTicks, four times
// as long.
constexpr std::uint16_t kStepTicks = 500;
constexpr std::uint16_t kEraseTicks = 2000;

} // namespace

void OperationEngine::StartDownload(int slot)
{
    core::SlotLog(station_, "开始下载芯片数据......", slot);
    // Begin's last flag is true exactly for the starters whose handlers then walk blocks with
    // NextBlock; its first flag is the opposite.
    Begin(slot, kStepDownloadStart, true, kStepTicks, station_.chip.flashSizeKB, false);
    // On success, OnDownloadStart continues with StartFlashDownload.
    link::SendDownloadConfig(station_, link::RandomParam(station_), slot);
}

void OperationEngine::StartFlashDownload(int slot)
{
    core::SlotLog(station_, "开始下载Main Flash数据......", slot);
    Begin(slot, kStepFlashDownload, false, kStepTicks, station_.chip.flashSizeKB, true);
    // Block 0 goes first; OnFlashDownload sends each following block at blockPos.
    link::SendDownloadFlashBlock(station_, 0, station_.shared.flashBase, slot);
}

void OperationEngine::StartEepDownload(int slot)
{
    core::SlotLog(station_, "开始下载EEP Data数据......", slot);
    // EEP steps count in EepKiloBytes instead of the flash size.
    Begin(slot, kStepEepDownload, false, kStepTicks, EepKiloBytes(), true);
    link::SendDownloadEepBlock(station_, 0, slot);
}

// Sends the same blank check as StartBlankCheck, and only the log differs. Whether the run then
// chains on is decided by the slot's autoChain flag, which the handlers read.
void OperationEngine::StartAutoProgram(int slot)
{
    core::SlotLog(station_, "开始自动编程，执行芯片查空......", slot);
    Begin(slot, kStepBlankCheck, true, kStepTicks, station_.chip.flashSizeKB, false);
    link::SendRunOperation(station_, link::kCmdRunOperation, link::kOpBlankCheck, slot);
}

void OperationEngine::StartBlankCheck(int slot)
{
    core::SlotLog(station_, "开始芯片查空......", slot);
    Begin(slot, kStepBlankCheck, true, kStepTicks, station_.chip.flashSizeKB, false);
    link::SendRunOperation(station_, link::kCmdRunOperation, link::kOpBlankCheck, slot);
}

void OperationEngine::StartErase(int slot, const std::string& logText)
{
    core::SlotLog(station_, logText, slot);
    Begin(slot, kStepErase, true, kEraseTicks, station_.chip.flashSizeKB, false);
    link::SendRunOperation(station_, link::kCmdRunOperation, link::kOpErase, slot);
}

void OperationEngine::StartProgram(int slot)
{
    core::SlotLog(station_, "开始Main Flash编程......", slot);
    Begin(slot, kStepProgram, false, kStepTicks, station_.chip.flashSizeKB, true);
    // Main flash blocks go through the engine's SendProgramBlock, while EEP blocks go through a
    // link call.
    SendProgramBlock(slot, 0);
}

void OperationEngine::StartEepProgram(int slot)
{
    core::SlotLog(station_, "开始EEP数据编程......", slot);
    Begin(slot, kStepEepProgram, false, kStepTicks, EepKiloBytes(), true);
    link::SendProgramEepBlock(station_, 0, slot);
}

void OperationEngine::StartVerify(int slot)
{
    core::SlotLog(station_, "开始Main Flash数据校验......", slot);
    Begin(slot, kStepVerify, false, kStepTicks, station_.chip.flashSizeKB, true);
    // Block 0 is read back from the chip; OnVerify compares it and requests the next block.
    link::SendRunOperation(station_, link::kCmdReadFlashBlock, 0, slot);
}

void OperationEngine::StartEepVerify(int slot)
{
    core::SlotLog(station_, "开始EEP Data数据校验......", slot);
    Begin(slot, kStepEepVerify, false, kStepTicks, EepKiloBytes(), true);
    link::SendRunOperation(station_, link::kCmdReadEepBlock, 0, slot);
}

void OperationEngine::StartOptionWrite(int slot)
{
    core::SlotLog(station_, "写芯片Option Data......", slot);
    Begin(slot, kStepOptionWrite, true, kStepTicks, station_.chip.flashSizeKB, false);
    link::SendWriteOption(station_, slot);
}

void OperationEngine::FinishDownload(int slot)
{
    // The hook is optional and runs before the slot is marked succeeded.
    if (hooks_.downloadSucceeded)
        hooks_.downloadSucceeded(slot);
    Succeed(slot, "数据下载成功！");
    core::SlotLog(station_, "数据下载成功！", slot);
    // The off-line start is sent only when exitAfterDownload is not set.
    if (!station_.shared.exitAfterDownload)
        link::SendOfflineStart(station_, slot);
}

void OperationEngine::FinishProgram(int slot)
{
    core::SlotLog(station_, "编程操作成功！", slot);
    if (station_.shared.slots[slot].autoChain)
        StartVerify(slot);
    else
        Succeed(slot, "编程操作成功！");
}

void OperationEngine::OnDownloadStart(std::uint8_t result, int slot)
{
    if (!IsSuccess(result)) {
        Report(result, slot);
        // The programmer could not read the configuration it was sent. Its
        // masking depends on K1 and K2, which only the site knows.
        if (result == kResultBadPacket)
            core::SlotLog(station_,
                "The programmer rejected the download configuration as a bad packet. If every download stops "
                "here, K1 and K2 in the [Protocol] section of ConfigVkg.ini do not match the programmers' "
                "firmware.",
                slot);
        return;
    }
    StartFlashDownload(slot);
}

void OperationEngine::OnFlashDownload(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    // While NextBlock(slot, 1) reports another block, the block at blockPos, read after that call,
    // is sent.
    if (NextBlock(slot, 1))
        link::SendDownloadFlashBlock(station_, station_.shared.slots[slot].blockPos, station_.shared.flashBase, slot);
    else if (station_.shared.withEep)
        StartEepDownload(slot);
    else
        FinishDownload(slot);
}

void OperationEngine::OnEepDownload(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    if (NextBlock(slot, 1))
        link::SendDownloadEepBlock(station_, station_.shared.slots[slot].blockPos, slot);
    else
        FinishDownload(slot);
}

void OperationEngine::OnBlankCheck(std::uint8_t result, int slot)
{
    const bool chain = station_.shared.slots[slot].autoChain;
    if (IsSuccess(result)) {
        core::SlotLog(station_, "芯片为空！", slot);
        if (chain)
            StartProgram(slot);
        else
            Succeed(slot, "芯片为空！");
    } else if (result == 0x15) {
        if (chain) {
            StartErase(slot, "芯片不为空! 擦除芯片...");
        } else {
            core::SlotLog(station_, "芯片不为空！", slot);
            Finish(slot, true, result, "芯片不为空！");
        }
    } else if (result == 0x10 || result == 0x13 || result == 0x5A) {
        if (chain) {
            StartErase(slot, "芯片已保护，擦除芯片...");
        } else {
            core::SlotLog(station_, "芯片已保护！", slot);
            Report(result, slot);
        }
    } else {
        // Any other failure ends the step with the code's message, whether or not autoChain is
        // set.
        Report(result, slot);
    }
}

void OperationEngine::OnErase(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    core::SlotLog(station_, "擦除芯片操作成功！", slot);
    if (station_.shared.slots[slot].autoChain)
        StartProgram(slot);
    else
        Succeed(slot, "擦除芯片操作成功！");
}

void OperationEngine::OnProgram(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    // This is set on every accepted block, and nothing here clears it, so a later failure still
    // leaves it true.
    flashWritten_[slot] = true;
    if (NextBlock(slot, 1))
        SendProgramBlock(slot, station_.shared.slots[slot].blockPos);
    else if (station_.shared.withEep)
        StartEepProgram(slot);
    else
        FinishProgram(slot);
}

void OperationEngine::OnEepProgram(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    if (NextBlock(slot, 1))
        return void(link::SendProgramEepBlock(station_, station_.shared.slots[slot].blockPos, slot));
    core::SlotLog(station_, "EEP数据编程操作成功！", slot);
    // The automatic run verifies main flash first, then EEP (the flash
    // verify chains into the EEP verify): a chip passes only when both hold
    // the images.
    if (station_.shared.slots[slot].autoChain)
        StartVerify(slot);
    else
        Succeed(slot, "EEP数据编程操作成功！");
}

void OperationEngine::OnVerify(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    // A response without a full data block is ignored: the step stays open and nothing is logged.
    if (!HasPayload(slot, link::kDataBlockSize))
        return;
    const core::SelectedChip& chip = station_.chip;
    const std::uint16_t blockPos = station_.shared.slots[slot].blockPos;
    // ChipON parts keep reserved words at the top of flash out of the compare.
    std::int64_t limit = chip.flashEnd;
    if (chip.chipFamily == core::kFamilyChipOn)
        limit -= 2 * chip.reservedTopWords;
    const std::size_t source = link::FlashBlockSource(station_.shared.flashBase, blockPos);
    const std::uint8_t* chipBytes = Payload(slot);
    for (std::size_t i = 0; i < link::kDataBlockSize; ++i) {
        // Each block covers 1 KiB of address space from flashStart: block 3, byte 10 is flashStart
        // + 3082.
        const std::int64_t address = std::int64_t { blockPos } * 1024 + chip.flashStart + std::int64_t(i);
        if (address > limit)
            break;
        // Bytes that TakeChipSerialByte claims are left out of the compare.
        if (TakeChipSerialByte(slot, source + i, chipBytes[i]))
            continue;
        const std::uint8_t image = FlashByteFor(slot, source + i);
        if (image != chipBytes[i]) {
            // The first differing byte ends the step, so the rest of the block is not checked.
            return ReportDifference(slot, static_cast<std::uint32_t>(address), image, chipBytes[i]);
        }
    }
    if (NextBlock(slot, 1))
        return void(link::SendRunOperation(station_, link::kCmdReadFlashBlock, station_.shared.slots[slot].blockPos, slot));
    core::SlotLog(station_, "Flash数据校验成功！", slot);
    // After the last flash block, EEP is verified only when withEep is set.
    if (station_.shared.withEep)
        StartEepVerify(slot);
    else
        AfterLastVerify(slot);
}

void OperationEngine::OnEepVerify(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    if (!HasPayload(slot, link::kDataBlockSize))
        return;
    const core::SelectedChip& chip = station_.chip;
    const std::uint16_t blockPos = station_.shared.slots[slot].blockPos;
    const std::uint8_t* chipBytes = Payload(slot);
    // The block covers EEP addresses eepStart + blockPos KiB onwards; the
    // compare ends with eepEnd, so bytes past the chip's EEP never count.
    for (std::size_t i = 0; i < link::kDataBlockSize; ++i) {
        // Example: eepStart 0, block 1, byte 5 gives address 1029.
        const std::uint64_t address = std::uint64_t { chip.eepStart } + std::uint64_t { blockPos } * 1024 + i;
        if (address > chip.eepEnd)
            break;
        const std::uint8_t image = station_.images.EepImage[static_cast<std::uint16_t>(blockPos * 1024u + i)];
        if (image != chipBytes[i]) {
            return ReportDifference(slot, static_cast<std::uint32_t>(address), image, chipBytes[i]);
        }
    }
    if (NextBlock(slot, 3))
        return void(link::SendRunOperation(station_, link::kCmdReadEepBlock, station_.shared.slots[slot].blockPos, slot));
    core::SlotLog(station_, "EEP数据校验成功！", slot);
    AfterLastVerify(slot);
}

void OperationEngine::AfterLastVerify(int slot)
{
    // Without autoChain the run ends with the last verify's own text, chosen by withEep.
    if (!station_.shared.slots[slot].autoChain)
        return Succeed(slot, station_.shared.withEep ? "EEP数据校验成功！" : "Flash数据校验成功！");
    // An automatic run writes the option bytes last when withOption is set; otherwise it succeeds
    // here.
    if (station_.shared.withOption)
        return StartOptionWrite(slot);
    core::SlotLog(station_, "编程操作成功！", slot);
    Succeed(slot, "编程操作成功！");
}

void OperationEngine::OnOptionWrite(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    core::SlotLog(station_, "写Option Byte操作成功！", slot);
    // The serial-number hook is called only here, and only for an automatic run. A run without an
    // option write ends in AfterLastVerify and never calls it.
    if (station_.shared.slots[slot].autoChain && hooks_.advanceSerialNumber)
        hooks_.advanceSerialNumber();
    Succeed(slot, "写Option Byte操作成功！");
}

} // namespace vk::engine
