/*
 * Holds the per-family rules that fill the selected chip once a model is chosen, and the check
 * that a family's tables know the model. Each rule starts with SetCommonValues for the model code,
 * function byte and flash window. It then sets family constants and the values looked up from the
 * model tables or read from the name, and most rules also reset the option image. HasFamilyRow is
 * meant to be called first, since the table-driven rules return without writing when the lookup
 * fails.
 */
#include "chips/FamilyRules.h"

#include "chips/ChipModelTables.h"

#include <algorithm>

namespace vk::chips {

namespace {

void FillOptionImage(core::Station& station, std::uint8_t value)
{
    std::fill(station.images.OptionImage.begin(), station.images.OptionImage.end(), value);
}

// What every family rule sets first: the programmer model code, the
// default function byte and a main flash starting at address 0 with the
// given size.
void SetCommonValues(core::Station& station, std::uint16_t flashSizeKB)
{
    core::SelectedChip& chip = station.chip;
    chip.modelCode = 0x53;
    chip.functionFlags = 0x17;
    chip.flashSizeKB = flashSizeKB;
    chip.flashStart = 0;
    // Example: 4 KB gives a window from 0 to 0xFFF. The 32-bit widening keeps the product from
    // overflowing 16 bits at 64 KB and above.
    chip.flashEnd = std::uint32_t { flashSizeKB } * 1024 - 1;
    station.shared.flashBase = 0;
}

// Only these prefixes are told apart, and any other Z51F name is taken as 64 KB.
std::uint16_t Z51fFlashSizeKB(std::string_view name)
{
    if (name.starts_with("Z51F04"))
        return 4;
    if (name.starts_with("Z51F08"))
        return 8;
    if (name.starts_with("Z51F32"))
        return 32;
    return 64;
}

} // namespace

bool HasFamilyRow(std::uint8_t family, std::string_view name)
{
    switch (family) {
    case core::kFamilySinOne:
        return FindSinOneModel(name) != nullptr;
    case core::kFamilyMc96f:
        return FindMc96fModel(name) != nullptr;
    case core::kFamilyChipOn:
        // Any KF32-prefixed name is accepted because its values are read from the name. KF8 names
        // must be in the KF8 table.
        return name.starts_with("KF32") || FindKf8Model(name) != nullptr;
    default:
        // Z51F, ITE and Analogix take no table values, so every name passes.
        return true;
    }
}

void SetZ51fChip(core::Station& station, std::string_view name, int position)
{
    core::SelectedChip& chip = station.chip;
    SetCommonValues(station, Z51fFlashSizeKB(name));
    chip.chipSeries = 0x00;
    chip.chipVariant = static_cast<std::uint8_t>(position);
    chip.optionSize = 64;
    // With 64-byte pages, flash KB × 1024 / 64 gives KB × 16, e.g. 8 KB gives 128.
    chip.pageCount = static_cast<std::uint16_t>(chip.flashSizeKB * 16);
    chip.eepSize = 0;
    chip.eepStart = 0xFFFF;
    chip.eepEnd = 0xFFFF;
    FillOptionImage(station, 0x00);
    chip.optionKind = 2;
    chip.optionCode0 = chip.optionCode1 = 0;
    chip.blankFill = 1;
    chip.deviceAddress = 0;
    chip.modeFlags = 0;
    chip.supplyFlags = 0x01;
    chip.signalFlags = 0;
    chip.featureFlags = 0;
    chip.chipId = 0x0186;
    chip.eraseKeyValue = chip.programTiming1 = chip.programTiming2 = 0;
}

void SetSinOneChip(core::Station& station, std::string_view name)
{
    core::SelectedChip& chip = station.chip;
    const SinOneModelRow* row = FindSinOneModel(name);
    if (row == nullptr)
        return;
    const bool sc95 = name.starts_with("SC95");
    // Index 9 is the letter after a ten-character base name. For "SC95F761xB" it is 'B'. Shorter
    // names are never B models.
    const bool bModel = name.size() >= 10 && name[9] == 'B';
    SetCommonValues(station, row->flashSizeKB);
    chip.chipSeries = 0x20;
    // The B suffix affects the variant only for SC95 parts. SC92 parts get 0x12 for the L series
    // and 0x10 otherwise.
    if (sc95)
        chip.chipVariant = bModel ? 0x08 : 0x00;
    else
        chip.chipVariant = name.starts_with("SC92L") ? 0x12 : 0x10;
    chip.optionSize = 128;
    chip.pageCount = static_cast<std::uint16_t>(chip.flashSizeKB * 4);
    chip.eepSize = row->eepSize;
    // No EEP sets both ends to 0xFFFFFFFF. Otherwise the window starts at 0x400, e.g. 128 bytes
    // give 0x400–0x47F.
    if (chip.eepSize == 0) {
        chip.eepStart = 0xFFFFFFFF;
        chip.eepEnd = 0xFFFFFFFF;
    } else {
        chip.eepStart = 0x400;
        chip.eepEnd = 0x400 + std::uint32_t { chip.eepSize } - 1;
    }
    // The image is cleared first so that only the first four bytes are nonzero. It must hold at
    // least four bytes.
    FillOptionImage(station, 0x00);
    std::vector<std::uint8_t>& image = station.images.OptionImage;
    image[0] = 0x5A;
    image[1] = 0x96;
    image[2] = sc95 ? 0x89 : 0x08;
    image[3] = sc95 ? 0x10 : 0x32;
    chip.optionKind = 2;
    chip.optionCode0 = chip.optionCode1 = 0;
    chip.blankFill = 1;
    chip.deviceAddress = 0;
    chip.modeFlags = 0x80;
    chip.supplyFlags = 0x81;
    chip.signalFlags = 0x40;
    // Every SC92 part and SC95 B models get 4, plain SC95 parts get 0.
    chip.featureFlags = (!sc95 || bModel) ? 4 : 0;
    if (sc95) {
        chip.chipId = bModel ? 0xDE8C : 0xC92F;
        chip.eraseKeyValue = bModel ? 60 : 80;
        chip.programTiming1 = bModel ? 1 : 2;
        chip.programTiming2 = bModel ? 5 : 9;
    } else {
        chip.chipId = 0xDEA8;
        chip.eraseKeyValue = 80;
        chip.programTiming1 = 0;
        chip.programTiming2 = 0;
    }
}

void SetIteChip(core::Station& station, std::string_view name)
{
    core::SelectedChip& chip = station.chip;
    // Only "IT8851FN-64" is 64 KB, and every other ITE name is given 128 KB.
    SetCommonValues(station, name == "IT8851FN-64" ? 64 : 128);
    chip.chipSeries = 0x08;
    if (name == "IT8851FN-64")
        chip.chipVariant = 0x14;
    else if (name == "IT8851FN-128")
        chip.chipVariant = 0x10;
    else
        chip.chipVariant = 0;
    chip.optionSize = 256;
    chip.pageCount = static_cast<std::uint16_t>(chip.flashSizeKB * 4);
    chip.eepSize = 0;
    chip.eepStart = 0xFFFFFF;
    chip.eepEnd = 0xFFFFFF;
    chip.optionKind = 0;
    chip.optionCode0 = chip.optionCode1 = 0;
    chip.blankFill = 0;
    chip.deviceAddress = 0x80;
    chip.modeFlags = 0x20;
    chip.supplyFlags = 0x00;
    chip.signalFlags = 0x50;
    chip.featureFlags = 1;
    chip.eraseKeyValue = chip.programTiming1 = chip.programTiming2 = 0;
}

void SetMc96fChip(core::Station& station, std::string_view name, int position)
{
    core::SelectedChip& chip = station.chip;
    const Mc96fModelRow* row = FindMc96fModel(name);
    if (row == nullptr)
        return;
    SetCommonValues(station, row->flashSizeKB);
    chip.chipSeries = 0x10;
    chip.chipVariant = static_cast<std::uint8_t>(position);
    // Parts above 16 KB use 64-byte option size, others 32.
    chip.optionSize = chip.flashSizeKB > 16 ? 64 : 32;
    // The programmer counts MC96F pages as flash KB × 4 / optionSize.
    chip.pageCount = static_cast<std::uint16_t>(chip.flashSizeKB * 4 / chip.optionSize);
    chip.eepSize = 0;
    chip.eepStart = 0;
    // The EEP window here covers the same 0 to optionSize − 1 range as the option window, e.g.
    // 0–63 for a 32 KB part.
    chip.eepEnd = chip.optionSize - 1u;
    chip.OptionStartAddr = 0;
    chip.OptionEndAddr = chip.optionSize - 1u;
    chip.EepFileBase = 0;
    FillOptionImage(station, 0x00);
    chip.optionKind = 2;
    chip.optionCode0 = chip.optionCode1 = 0;
    chip.blankFill = 0;
    chip.deviceAddress = 0;
    chip.modeFlags = 0;
    chip.supplyFlags = 0x80;
    chip.signalFlags = 0;
    chip.featureFlags = row->featureFlags;
    chip.chipId = row->chipId;
    chip.eraseKeyValue = chip.programTiming1 = chip.programTiming2 = 0;
    station.shared.ReadAddress = 0;
    station.images.BinLoadOffset = 0;
}

void SetAnalogixChip(core::Station& station, int position)
{
    core::SelectedChip& chip = station.chip;
    SetCommonValues(station, 128);
    chip.chipSeries = 0xF0;
    chip.chipVariant = static_cast<std::uint8_t>(position);
    chip.optionSize = 512;
    // Consistent with the fixed size: 128 KB / 512-byte option size gives 256.
    chip.pageCount = 256;
    chip.eepSize = 0;
    chip.eepStart = 0xFFFFFFFF;
    chip.eepEnd = 0xFFFFFFFF;
    FillOptionImage(station, 0x00);
    chip.optionKind = 0;
    chip.optionCode0 = chip.optionCode1 = 0;
    chip.blankFill = 0;
    chip.deviceAddress = 0x7E;
    chip.modeFlags = 0x80;
    chip.supplyFlags = 0x81;
    chip.signalFlags = 0x40;
    chip.featureFlags = 0;
    chip.eraseKeyValue = chip.programTiming1 = chip.programTiming2 = 0;
}

} // namespace vk::chips
