/*
 * Sets the selected chip for a ChipON model, which is either a KF8 part found in the KF8 table or
 * a KF32 part whose values are read from its name. SetChipOnChip first writes the family defaults.
 * It then lets SetKf8Values or SetKf32Values overwrite the fields that depend on the part, and
 * last derives pageCount and the flash window from the flash size and option size those leave
 * behind. The KF8 path reads chip.modelName, so the name must already be stored in the chip. Both
 * paths write the option image in station.images.
 */
#include "chips/ChipModelTables.h"
#include "chips/FamilyRules.h"
#include "chips/Kf8OptionClass.h"

#include <algorithm>
#include <array>

namespace vk::chips {

namespace {

using namespace std::string_view_literals;

// Returns '\0' past the end, so short names reach the default cases instead of reading out of
// range.
char CharAt(std::string_view name, std::size_t index)
{
    return index < name.size() ? name[index] : '\0';
}

bool StartsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
        [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// The letter at the size position of a KF32 name. A '\0' from CharAt also falls to the default, so
// a name too short to hold a size letter is taken as 512 KB.
std::uint16_t Kf32FlashSizeKB(char sizeLetter)
{
    switch (sizeLetter) {
    case 'G':
        return 64;
    case 'I':
        return 128;
    case 'K':
        return 256;
    default: // 'M' and every letter that is not a size letter
        return 512;
    }
}

std::uint16_t Kf32SizeCode(std::uint16_t flashSizeKB)
{
    switch (flashSizeKB) {
    case 64:
        return 0x8000;
    case 128:
        return 0xA000;
    case 256:
        return 0xC000;
    default:
        return 0xE000;
    }
}

// "QW" returns a fixed id whatever the size. A package not listed adds 0, leaving only the size
// code, e.g. 256 KB with "XY" gives 0xC000.
std::uint16_t Kf32ChipId(std::uint16_t flashSizeKB, std::string_view package)
{
    if (package == "QW")
        return 0xE103;
    std::uint16_t packageCode = 0;
    if (package == "NP")
        packageCode = 0x92;
    else if (package == "NS")
        packageCode = 0xB2;
    else if (package == "QS")
        packageCode = 0xB3;
    else if (package == "QT")
        packageCode = 0xD3;
    else if (package == "QV")
        packageCode = 0xF3;
    return static_cast<std::uint16_t>(Kf32SizeCode(flashSizeKB) | packageCode);
}

struct SeriesCode
{
    std::string_view prefix;
    std::uint16_t code;
};

// Searched in array order by prefix, first match wins. A name that no prefix matches gets series
// code 0.
constexpr std::array kKf32SeriesCodes = {
    SeriesCode { "KF32A136"sv, 0xA136 },
    SeriesCode { "KF32A146"sv, 0xA146 },
    SeriesCode { "KF32A156"sv, 0xA156 },
    SeriesCode { "KF32A150"sv, 0xA150 },
    SeriesCode { "KF32A151"sv, 0xA151 },
    SeriesCode { "KF32A152"sv, 0xA152 },
    SeriesCode { "KF32A153"sv, 0xA153 },
    SeriesCode { "KF32A140"sv, 0xA140 },
    SeriesCode { "KF32A141"sv, 0xA141 },
    SeriesCode { "KF32L530"sv, 0x1530 },
    SeriesCode { "KF32F130"sv, 0xF130 },
    SeriesCode { "KF32F330"sv, 0xF330 },
    SeriesCode { "KF32F350"sv, 0xF350 },
    SeriesCode { "KF32LS200"sv, 0x2000 },
    SeriesCode { "KF32LS201"sv, 0x2201 },
    SeriesCode { "KF32LS500"sv, 0x2500 },
};

std::uint16_t Kf32SeriesCode(std::string_view name)
{
    for (const SeriesCode& series : kKf32SeriesCodes)
        if (name.starts_with(series.prefix))
            return series.code;
    return 0;
}

std::uint8_t Kf32Variant(std::string_view name)
{
    if (StartsWithAny(name, { "KF32A136", "KF32A146", "KF32A156" }))
        return 0x90;
    if (StartsWithAny(name,
            { "KF32A150", "KF32A151", "KF32A152", "KF32A153", "KF32A140", "KF32A141", "KF32A250",
                "KF32L530", "KF32F130", "KF32F330", "KF32LS500", "KF32LS201", "KF32LS200" }))
        return 0xA0;
    return 0x80;
}

// The option class is applied before the other fields. ApplyKf8OptionClass fills the option image
// and sets optionKind and both option codes, replacing the defaults that SetChipOnChip wrote.
void SetKf8Values(core::Station& station, const Kf8ModelRow& row)
{
    core::SelectedChip& chip = station.chip;
    chip.kf8OptionClass = row.kf8OptionClass;
    ApplyKf8OptionClass(station, row.kf8OptionClass);
    chip.flashSizeKB = row.flashSizeKB;
    chip.eepSize = row.eepSize;
    chip.chipId = row.chipId;
    chip.pageClass = row.pageClass;
    // Every pageClass other than 0 gives variant 0x10.
    chip.chipVariant = row.pageClass != 0 ? 0x10 : 0x00;
    chip.chipFlags2 = row.chipFlags2;
    chip.reservedTopWords = row.reservedTopWords;
    chip.supplyFlags = row.supplyFlags;
    chip.optionSize = Kf8OptionSize(row.pageClass);
    chip.flashTiming = Kf8FlashTiming(row.pageClass);
    chip.eepStart = 0;
    // No EEP: eepEnd wraps to 0xFFFFFFFF. The value is kept because it
    // travels to the programmer; the object-file loaders give a chip with
    // eepSize 0 no EEP window at all.
    chip.eepEnd = std::uint32_t { chip.eepSize } - 1;
    // Reads modelName, which SelectChip stores before the family rule runs.
    chip.chipFlags1 = chip.modelName.starts_with("KF8A100E") ? 0x10 : 0x00;
    chip.chipSubId = 0;
    chip.deviceAddress = 0;
    // Parts of 16 KB or less place the option words at 0x400E–0x4011, and larger parts at
    // 0x1000E–0x10011.
    if (chip.flashSizeKB <= 16) {
        chip.OptionStartAddr = 0x400E;
        chip.OptionEndAddr = 0x4011;
    } else {
        chip.OptionStartAddr = 0x1000E;
        chip.OptionEndAddr = 0x10011;
    }
}

void SetKf32Values(core::Station& station, std::string_view name)
{
    core::SelectedChip& chip = station.chip;
    std::vector<std::uint8_t>& image = station.images.OptionImage;
    // The image is set to 0xFF before the first four bytes are written, so every other option byte
    // is 0xFF. The image must hold at least four bytes.
    std::fill(image.begin(), image.end(), 0xFF);
    chip.eepSize = 1024;
    chip.eepStart = 0x0C001C00;
    chip.eepEnd = 0x0C001FFF;
    chip.OptionStartAddr = 0x0C001000;
    chip.OptionEndAddr = 0x0C001BFF;
    // Protection word 0xA5A55A5A (not protected), little endian.
    image[0] = 0x5A;
    image[1] = 0x5A;
    image[2] = 0xA5;
    image[3] = 0xA5;
    chip.optionCode0 = chip.optionCode1 = 0;
    chip.optionKind = 0x80;
    chip.optionSize = 1024;

    const bool lsSeries = name.starts_with("KF32LS");
    // KF32LS names have one more letter before the size letter. Trace "KF32A156MQT": index 8 is
    // 'M', giving 512 KB. The package "QT" then gives chipId 0xE000 | 0xD3 = 0xE0D3, the variant
    // is 0x90 and the series code 0xA156.
    const std::size_t sizeAt = lsSeries ? 9 : 8;
    chip.flashSizeKB = Kf32FlashSizeKB(CharAt(name, sizeAt));
    chip.chipVariant = Kf32Variant(name);
    // In the trace above, KF32A with '6' at index 7 sets the bit, so supplyFlags is 0x81.
    const bool withBit6
        = name.starts_with("KF32F") || (name.starts_with("KF32A") && CharAt(name, 7) == '6');
    chip.supplyFlags = withBit6 ? 0x81 : 0x80;
    // Requires the size letter plus two package letters. A shorter name gets an empty package, so
    // chipId keeps only the size code.
    const std::string_view package
        = name.size() >= sizeAt + 3 ? name.substr(sizeAt + 1, 2) : std::string_view {};
    chip.chipId = Kf32ChipId(chip.flashSizeKB, package);
    chip.chipSubId = Kf32SeriesCode(name);
    chip.flashTiming = 4200;
    chip.pageClass = 0;
    chip.chipFlags1 = 0;
    chip.chipFlags2 = 0;
    chip.reservedTopWords = 0;
}

} // namespace

void SetChipOnChip(core::Station& station, std::string_view name)
{
    // A KF8 name missing from the table returns before anything is written, so the chip keeps its
    // old values. Any other name is handled as KF32.
    const Kf8ModelRow* kf8Row = name.starts_with("KF8") ? FindKf8Model(name) : nullptr;
    if (name.starts_with("KF8") && kf8Row == nullptr)
        return;

    core::SelectedChip& chip = station.chip;
    // These defaults come first so that the part-specific setters can override them. signalFlags
    // is set again after the branch.
    chip.modelCode = 0x53;
    chip.optionKind = 2;
    chip.optionCode0 = chip.optionCode1 = 0;
    chip.reservedTopWords = 0;
    chip.flashTiming = 4200;
    chip.programTiming1 = chip.programTiming2 = 0;
    chip.reservedParam0 = chip.reservedParam1 = 0;
    chip.functionFlags = 0x17;
    chip.featureFlags = 0;
    chip.chipFlags1 = 0;
    chip.pageClass = 0;
    chip.chipFlags2 = 0;
    chip.blankFill = 0;
    chip.modeFlags = 0;
    chip.supplyFlags = 0x81;
    chip.signalFlags = 0;
    chip.chipSeries = 0x04;

    if (kf8Row != nullptr)
        SetKf8Values(station, *kf8Row);
    else
        SetKf32Values(station, name);

    chip.signalFlags = name == "KF8A100CSD" ? 0x40 : 0x00;
    // Uses the optionSize the branch chose. For the KF32 trace, 512 × 1024 / 1024 = 512 pages. The
    // 32-bit product avoids a 16-bit overflow.
    chip.pageCount
        = static_cast<std::uint16_t>(std::uint32_t { chip.flashSizeKB } * 1024 / chip.optionSize);
    chip.EepFileBase = 0xFFFFFFFF;
    station.shared.ReadAddress = 0;
    station.images.BinLoadOffset = 0;
    chip.flashStart = 0;
    station.shared.flashBase = 0;
    // For the 512 KB trace this is 0x7FFFF.
    chip.flashEnd = std::uint32_t { chip.flashSizeKB } * 1024 - 1;
}

} // namespace vk::chips
