/*
 * Moves a loaded project into the station in two steps. TakeProjectHeader copies the header's
 * names, load results, sizes, start addresses, checksums and the flash and EEP bytes.
 * RestoreConfigBlock decodes the configuration block at fixed byte offsets into the chip,
 * operation and serial-number settings, and then derives the end addresses. Last,
 * SetControlsFromSettings rewrites the operator's controls from those values. Where both steps
 * write the same field (modelCode, flashSizeKB, eepSize, the checksums), the step that runs later
 * decides the value.
 */
#include "app/ProjectRestore.h"

#include "chips/OptionDisplays.h"
#include "core/ByteOrder.h"
#include "core/Format.h"

#include <algorithm>

namespace vk::app {

namespace {

// Returns bit number bit of value as 0 or 1; for example Bit(0x48, 3) is 1 and Bit(0x48, 4) is 0.
bool Bit(std::uint8_t value, int bit)
{
    return (value >> bit) & 1;
}

// The controls that the settings collection reads, set back from the
// restored values, so that the next collection gives the same block.
void SetControlsFromSettings(core::Station& station)
{
    const core::SelectedChip& chip = station.chip;
    const core::OperationSettings& settings = station.shared.settings;
    const core::SerialNumberSettings& serial = station.shared.serial;
    core::Controls& c = station.controls;

    // Only the code 15 turns automatic detection on. The stable-time spins show the stored code
    // times 30 and the delay spins the code times 10, so a chipInStableCode of 4 shows 120.
    c.ChkBoxAuto = settings.autoDetectCode == 15;
    c.SpinEditIn = settings.chipInStableCode * 30;
    c.SpinEditOut = settings.chipOutStableCode * 30;
    c.SpinEditVddTim = settings.powerOnDelayCode * 10;
    c.SpinEditPWDTim = settings.resetDelayCode * 10;
    c.SpinEditNum = settings.countLimit;

    // The low two bits of supplyFlags and of signalFlags pick the voltage and reset radio items (0
    // to 3). The VDD box is ticked when bit 7 is clear. The EEP box is ticked when bit 3 or bit 5
    // of functionFlags is set. The speed radio shows item 0 when modeFlags bit 4 is set.
    c.RadioGpVolt = chip.supplyFlags & 0x03;
    c.ChkBoxBlkEr = Bit(chip.supplyFlags, 3);
    c.RadioGrpRST = chip.signalFlags & 0x03;
    c.CheckBoxRun = Bit(chip.signalFlags, 2);
    c.ChkBoxVDD = !Bit(chip.signalFlags, 7);
    c.CheckBoxOpt = Bit(chip.featureFlags, 1);
    c.ChkBoxEEP = (chip.functionFlags & 0x28) != 0;
    c.RadioGrpSpdF = Bit(chip.modeFlags, 4) ? 0 : 1;
    c.ChkBoxCCX = Bit(chip.modeFlags, 5);
    c.ChkBoxRunSHT = Bit(chip.modeFlags, 6);
    // The shared withOption and withEep flags follow the boxes just set, so they cannot disagree
    // with the controls.
    station.shared.withOption = c.CheckBoxOpt;
    station.shared.withEep = c.ChkBoxEEP;

    c.CheckBoxCtrl = Bit(serial.SNFlags, 6);
    c.CheckBoxSN = Bit(serial.SNFlags, 0);
    c.SNOrderChk = Bit(serial.SNFlags, 2);
    c.ChkBoxSNDP = Bit(serial.SNFlags, 3);
    // SNStep is widened to int so the text is a plain decimal number.
    c.GainEdit = core::Format("%d", int { serial.SNStep });
    // Unsigned even in decimal: a negative text would not read back as a
    // number when the settings are next collected.
    c.SNEdit1 = c.ChkBoxSNDP ? core::Format("%u", serial.SNValue)
                             : core::Format("0x%0.8x", serial.SNValue);
    // The address is written as eight hex digits and the device address as two, for example
    // 0x00001000 and 0x50.
    c.AddrEdit = core::Format("0x%0.8x", serial.SNAddress);
    c.EditDevAdr = core::Format("0x%0.2x", chip.deviceAddress);
}

} // namespace

// flashSizeKB is the byte count divided by 1024 with the remainder dropped, so 65535 bytes give
// 63. flashBase receives flashStart as a signed copy.
void TakeProjectHeader(core::Station& station, const data::ProjectContents& p)
{
    core::SelectedChip& chip = station.chip;
    core::Images& images = station.images;
    station.projectModelName = p.programmerName;
    chip.modelCode = p.modelCode;
    chip.modelName = p.modelName;
    images.LoadedFileName = p.LoadedFileName;
    images.FlashAcc32 = p.FlashAcc32;
    images.FileSum = p.FileSum;
    images.DataStartAddr = p.DataStartAddr;
    images.DataEndAddr = p.DataEndAddr;
    station.shared.serial.SNStep = p.SNStep;
    chip.chipFamily = p.chipFamily;
    chip.flashSizeKB = static_cast<std::uint16_t>(p.flashBytes / 1024);
    chip.eepSize = p.eepSize;
    chip.flashStart = p.flashStart;
    chip.eepStart = p.eepStart;
    chip.OptionStartAddr = p.OptionStartAddr;
    station.shared.flashBase = static_cast<std::int32_t>(p.flashStart);
    images.FlashAcc16 = p.FlashAcc16;
    images.FlashCrc = p.FlashCrc;
    images.EepAcc = p.EepAcc;
    images.EepCrc = p.EepCrc;
    images.OptionAcc = p.OptionAcc;
    images.OptionCrc = p.OptionCrc;
    // Each copy writes from the start of FlashImage or EepImage, so those buffers must be at least
    // as long as the project's images. Any bytes past the copied length keep what they held
    // before.
    std::copy(p.flash.begin(), p.flash.end(), images.FlashImage.begin());
    std::copy(p.eep.begin(), p.eep.end(), images.EepImage.begin());
    // The blank-fill choice: item 0 fills with 0x00 (blankFill 1).
    chip.blankFill = (p.blankFillChoice & 1) == 0 ? 1 : 0;
}

// Reads the block at fixed offsets up to byte 507, so contents.config must hold at least 508
// bytes. The 16- and 32-bit fields are read with core::GetU16 and core::GetU32.
void RestoreConfigBlock(core::Station& station, const data::ProjectContents& contents)
{
    const std::uint8_t* b = contents.config.data();
    core::SelectedChip& chip = station.chip;
    core::OperationSettings& settings = station.shared.settings;
    core::SerialNumberSettings& serial = station.shared.serial;
    core::Images& images = station.images;

    chip.optionKind = b[5];
    chip.deviceAddress = b[6];
    // modelCode, flashSizeKB, eepSize and the six checksum words here replace the values
    // TakeProjectHeader set, so when both run, this block decides them.
    chip.modelCode = b[7];
    chip.chipSeries = b[8];
    chip.chipVariant = b[9];
    settings.autoDetectCode = b[11];
    chip.reservedParam0 = b[12];
    chip.reservedParam1 = b[13];
    chip.flashSizeKB = core::GetU16(b + 20);
    chip.pageCount = core::GetU16(b + 22);
    chip.eepSize = core::GetU16(b + 24);
    chip.chipParamWord = core::GetU16(b + 26);
    chip.modeFlags = b[36];
    chip.supplyFlags = b[37];
    chip.signalFlags = b[38];
    chip.functionFlags = b[39];
    chip.featureFlags = b[40];
    chip.chipFlags1 = b[41];
    chip.pageClass = b[42];
    chip.chipFlags2 = b[43];
    settings.powerOnDelayCode = b[44];
    settings.resetDelayCode = b[45];
    settings.chipInStableCode = b[46];
    settings.chipOutStableCode = b[47];
    chip.optionSize = core::GetU16(b + 48);
    chip.chipSubId = core::GetU16(b + 50);
    images.FlashCrc = core::GetU16(b + 52);
    images.FlashAcc16 = core::GetU16(b + 54);
    images.EepCrc = core::GetU16(b + 56);
    images.EepAcc = core::GetU16(b + 58);
    images.OptionCrc = core::GetU16(b + 60);
    images.OptionAcc = core::GetU16(b + 62);
    chip.optionCode0 = b[68];
    chip.optionCode1 = b[69];
    chip.chipId = core::GetU16(b + 70);
    chip.eraseKeyValue = b[72];
    chip.programTiming1 = b[73];
    chip.programTiming2 = b[74];
    chip.reservedTopWords = b[75];
    chip.flashTiming = core::GetU16(b + 76);
    serial.SNFlags = b[84];
    serial.SNWidth = b[85];
    settings.countLimit = core::GetU32(b + 86);
    serial.SNAddress = core::GetU32(b + 92);
    serial.SNValue = core::GetU32(b + 96);
    // The option image is assembled from two ranges. Bytes 112 to 239 (128 bytes) go to
    // OptionImage[0..127], and bytes 304 to 507 (204 bytes) go to OptionImage[128..331].
    std::copy(b + 112, b + 240, images.OptionImage.begin());
    std::copy(b + 304, b + 508, images.OptionImage.begin() + 128);
    // A KF32 block arrives compacted: its guard and mode words go back to
    // their places, where the decode and the next compaction take them.
    if (chips::IsKf32Part(chip))
        chips::SpreadKf32OptionBlock(station);

    // eepStart and flashStart are taken from the header, not from this block, so the header must
    // be in place first. For example, eepStart 0x1000 with eepSize 256 gives eepEnd 0x10FF, and
    // flashStart 0 with 64 KB gives flashEnd 0xFFFF.
    chip.eepEnd = chip.eepStart + chip.eepSize - 1;
    chip.flashEnd = chip.flashStart + std::uint32_t { chip.flashSizeKB } * 1024 - 1;
    // This runs last, after the KF32 spread, so the controls show the final restored values.
    SetControlsFromSettings(station);
}

} // namespace vk::app
