#pragma once

#include <cstdint>
#include <string>

namespace vk::core {

// Family codes of chipFamily.
enum ChipFamilyCode : std::uint8_t {
    kFamilyZ51F = 0,
    kFamilySinOne = 1,
    kFamilyIte = 2,
    kFamilyMc96f = 3,
    kFamilyAnalogix = 4,
    kFamilyChipOn = 5,
};

// The selected-chip descriptor: every chip-dependent number of the station.
// Plain fields; the widths are those that travel in packet headers and
// operation blocks. Written by the chip selection and by a project load.
struct SelectedChip
{
    std::string modelName;
    std::uint8_t chipFamily = 0;
    std::uint8_t modelCode = 0x53;
    std::uint8_t chipSeries = 0;
    std::uint8_t chipVariant = 0;
    std::uint16_t flashSizeKB = 0;
    std::uint16_t optionSize = 0;
    std::uint16_t pageCount = 0;
    std::uint16_t eepSize = 0;
    std::uint8_t blankFill = 0;
    std::uint32_t flashStart = 0;
    std::uint32_t flashEnd = 0;
    std::uint32_t eepStart = 0;
    std::uint32_t eepEnd = 0;
    std::uint32_t OptionStartAddr = 0x1FFFF800;
    std::uint32_t OptionEndAddr = 0;
    std::uint32_t EepFileBase = 0;
    std::uint8_t optionKind = 0;
    std::uint8_t optionCode0 = 0;
    std::uint8_t optionCode1 = 0;
    std::uint8_t deviceAddress = 0;
    std::uint8_t kf8OptionClass = 0;
    std::uint8_t eraseKeyValue = 0;
    std::uint8_t programTiming1 = 0;
    std::uint8_t programTiming2 = 0;
    std::uint16_t flashTiming = 0;
    std::uint8_t reservedTopWords = 0;
    std::uint8_t modeFlags = 0;
    std::uint8_t supplyFlags = 0;
    std::uint8_t signalFlags = 0;
    std::uint8_t functionFlags = 0;
    std::uint8_t featureFlags = 0;
    std::uint8_t chipFlags1 = 0;
    std::uint8_t pageClass = 0;
    std::uint8_t chipFlags2 = 0;
    // Operation-block bytes 8 and 9 and 22..23: stored by a project load,
    // passed on unchanged.
    std::uint8_t reservedParam0 = 0;
    std::uint8_t reservedParam1 = 0;
    std::uint16_t chipParamWord = 0;
    std::uint16_t chipId = 0;
    std::uint16_t chipSubId = 0;
};

} // namespace vk::core
