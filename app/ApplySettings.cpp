#include "app/ApplySettings.h"

#include "chips/OptionDisplays.h"
#include "core/Format.h"
#include "data/AddressDialogs.h"
#include "data/ChecksumReports.h"
#include "data/SerialNumbers.h"

#include <optional>

namespace vk::app {

namespace {

std::uint8_t WithBit(std::uint8_t value, int bit, bool on)
{
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    return on ? (value | mask) : (value & ~mask);
}

} // namespace

bool ApplySettings(core::Station& station)
{
    const core::Controls& c = station.controls;
    // Every field that must hold a number is read before anything changes.
    const auto deviceAddress
        = data::SettingNumber(station, data::kFieldDeviceAddress, c.EditDevAdr);
    if (!deviceAddress || !data::CollectSerialNumberSettings(station))
        return false;

    core::SelectedChip& chip = station.chip;
    const int level = c.RadioGpVolt == 0 ? 0 : (c.RadioGpVolt == 1 ? 1 : 2);
    chip.supplyFlags = static_cast<std::uint8_t>((chip.supplyFlags & 0xC0) | level);
    chip.supplyFlags = WithBit(chip.supplyFlags, 4, chip.blankFill != 0);
    chip.supplyFlags = WithBit(chip.supplyFlags, 3, c.ChkBoxBlkEr);
    chip.signalFlags = static_cast<std::uint8_t>((chip.signalFlags & ~0x03) | (c.RadioGrpRST & 0x03));
    chip.signalFlags = WithBit(chip.signalFlags, 7, !c.ChkBoxVDD);
    chip.signalFlags = WithBit(chip.signalFlags, 2, c.CheckBoxRun);
    // A chip without EEP has none to program, whatever the box says: an
    // object file loaded after a chip change ticks it again from the last
    // command's setting, and a job with EEP for such a chip carries EEP
    // checksums of the chip before, which the programmer refuses.
    const bool withEep = c.ChkBoxEEP && chip.eepSize != 0;
    chip.functionFlags = static_cast<std::uint8_t>(0x17 | (c.CheckBoxOpt ? 0x40 : 0) | (withEep ? 0x28 : 0));
    chip.featureFlags = WithBit(chip.featureFlags, 1, c.CheckBoxOpt);
    chip.modeFlags = WithBit(chip.modeFlags, 4, c.RadioGrpSpdF == 0);
    chip.modeFlags = WithBit(chip.modeFlags, 5, c.ChkBoxCCX);
    chip.modeFlags = WithBit(chip.modeFlags, 6, c.ChkBoxRunSHT);
    chip.deviceAddress = static_cast<std::uint8_t>(*deviceAddress);

    core::SharedState& shared = station.shared;
    shared.withOption = c.CheckBoxOpt;
    shared.withEep = withEep;
    core::OperationSettings& settings = shared.settings;
    settings.autoDetectCode = c.ChkBoxAuto ? 15 : 0;
    settings.chipInStableCode = static_cast<std::uint8_t>(c.SpinEditIn / 30);
    settings.chipOutStableCode = static_cast<std::uint8_t>(c.SpinEditOut / 30);
    settings.powerOnDelayCode = static_cast<std::uint8_t>(c.SpinEditVddTim / 10);
    settings.resetDelayCode = static_cast<std::uint8_t>(c.SpinEditPWDTim / 10);
    settings.runTimeCode = static_cast<std::uint16_t>(c.SpinEditRTM / 10);
    settings.countLimit = c.SpinEditNum;

    // KF32: whatever put the option words in place (a file, the editor, an
    // EEP data file with option records), they travel compacted, and the
    // codes sent follow them. Compacted first: the checksums cover them.
    if (chips::IsKf32Part(chip)) {
        chips::CompactKf32OptionBlock(station);
        chips::DecodeKf32Options(station);
    }
    data::ComputeOptionChecksums(station);

    station.ui.AppendMemoLine("");
    station.ui.AppendMemoLine(core::Format("> Control Setting(Hex): %0.2x,%0.2x,%0.2x,%0.2x,  ", chip.chipSeries,
                                  chip.chipVariant, chip.reservedParam0, chip.reservedParam1)
        + core::Format("%0.2x,%0.2x,%0.2x,%0.2x,%0.2x,  ", chip.modeFlags, chip.supplyFlags, chip.signalFlags,
            chip.featureFlags, chip.chipFlags1)
        + core::Format("%0.2x,%0.2x,%0.2x,%0.2x.", chip.pageClass, chip.chipFlags2, chip.optionSize, chip.pageCount));
    return true;
}

} // namespace vk::app
