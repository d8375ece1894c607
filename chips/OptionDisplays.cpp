/*
 * Shows and lays out chip option bytes: memo lines for the option area and for each slot's option
 * read, the KF32 decode into the two option codes, and the rows of the option grid. KF32 parts
 * keep three option blocks 1024 bytes apart in the option image. CompactKf32OptionBlock copies the
 * first 32 bytes of the second and third blocks to bytes 32..95, where OptionViewRow and the
 * read-back display expect them, and SpreadKf32OptionBlock copies them back. Read-back displays
 * take the option bytes from byte 8 of the slot's packet buffer. ChipLoadHooks ties the KF8 line
 * and the KF32 decode-then-view into the object-file load.
 */
#include "chips/OptionDisplays.h"

#include "core/ByteOrder.h"
#include "core/Format.h"

#include <algorithm>
#include <string>

namespace vk::chips {

namespace {

// Address of the first KF32 block; the grid labels block b as this base plus b × 1024.
constexpr std::uint32_t kKf32BlockBase = 0x0C001000;
// The three KF32 option blocks lie 1024 bytes apart in the option image
// (as in the chip's address space) and 32 bytes apart where they travel.
constexpr std::size_t kKf32BlockStride = 1024;
// The mode block in the spread layout. Compacting copies without clearing, so the word at this
// offset stays valid after CompactKf32OptionBlock and decoding works on either side of it.
constexpr std::size_t kKf32ModeOffset = 2 * kKf32BlockStride;
// Bytes of each block that travel, and the block size in the compact layout.
constexpr std::size_t kKf32CompactBlock = 32;

// Maps the protection word to a level 0..3 that indexes kLevelTexts and becomes optionCode0.
// Levels 1..3 match the words of kLevels in ConfirmKf32, so the two tables must stay in step. Any
// other word, including the level-0 word 0xA5A55A5A written there and an erased 0xFFFFFFFF, gives
// 0.
std::uint8_t Kf32Level(std::uint32_t protectionWord)
{
    switch (protectionWord) {
    case 0xF1A50E5A:
        return 1;
    case 0xF4F3F2F1:
        return 2;
    case 0x4321BCDE:
        return 3;
    default:
        return 0;
    }
}

// The mode counterpart: codes 1..3 match kModes in ConfirmKf32, and 0xFFFFFFFF or any unlisted
// word gives 0 (NO_SET).
std::uint8_t Kf32Mode(std::uint32_t modeWord)
{
    switch (modeWord) {
    case 0x87654321:
        return 1;
    case 0x12345678:
        return 2;
    case 0x43218765:
        return 3;
    default:
        return 0;
    }
}

// The slot is not checked here; ShowOptionReadBack rejects out-of-range slots before any display
// reads the buffer.
const std::uint8_t* Payload(const core::Station& station, int slot)
{
    return station.shared.slots[static_cast<std::size_t>(slot)].packetBuffer.data() + 8;
}

// "  0x%0.2x:" (or " :" form) with r × 16, then 16 bytes as " %0.2x".
std::string OptionRow(const char* labelFormat, int row, const std::uint8_t* bytes)
{
    // The label gets the row's byte offset, e.g. row 2 prints 0x20.
    std::string line = core::Format(labelFormat, row * 16);
    for (int i = 0; i < 16; ++i)
        line += core::Format(" %0.2x", bytes[i]);
    return line;
}

// For a KF32 part, the protection word is at payload 0 and the mode word at payload 64, where the
// compacted mode block travels. Other ChipON parts get a two-byte word printed high byte first.
void ShowChipOnReadBack(core::Station& station, int slot)
{
    const std::uint8_t* payload = Payload(station, slot);
    station.ui.AppendMemoLine("");
    if (IsKf32Part(station.chip)) {
        std::string text = core::Format("Chip %d 加密和模式设置为 ：", slot + 1);
        switch (core::GetU32(payload)) {
        case 0xF1A50E5A:
            text += "加密A, ";
            break;
        case 0xF4F3F2F1:
            text += "加密C, ";
            break;
        case 0x4321BCDE:
            text += "加密D, ";
            break;
        default:
            text += "没有加密, ";
            break;
        }
        // Unlike Kf32Mode, which maps unknown words to NO_SET, this switch names only 0xFFFFFFFF
        // NO_SET and sends every unlisted word to the ODMOD+NO_ISP text.
        switch (core::GetU32(payload + 64)) {
        case 0xFFFFFFFF:
            text += "MODE = NO_SET.";
            break;
        case 0x87654321:
            text += "MODE = No_ISP.";
            break;
        case 0x12345678:
            text += "MODE = ODMOD.";
            break;
        default:
            text += "MODE = ODMOD+NO_ISP.";
            break;
        }
        core::LogMessage(station, text);
    } else {
        core::LogMessage(station,
            core::Format("Read Chip %d Option Byte : 0x%0.2x%0.2x.", slot, payload[1], payload[0]));
    }
}

// Prints the first four payload bytes, each as "0x%0.2x ".
void ShowSinOneReadBack(core::Station& station, int slot)
{
    const std::uint8_t* payload = Payload(station, slot);
    std::string text = core::Format("Read Chip %d Option Byte : ", slot + 1);
    for (int i = 0; i < 4; ++i)
        text += core::Format("0x%0.2x ", payload[i]);
    core::LogMessage(station, text);
}

// MC96F and Z51F.
void ShowOptionRowsReadBack(core::Station& station, int slot)
{
    // Four rows of 16 bytes, so the first 64 payload bytes are shown.
    const std::uint8_t* payload = Payload(station, slot);
    core::LogMessage(station, core::Format("Read Chip %d Option Byte : ", slot));
    for (int row = 0; row < 4; ++row)
        station.ui.AppendMemoLine(OptionRow("  0x%0.2x:", row, payload + row * 16));
}

} // namespace

// Bit 7 of chipVariant splits ChipON parts into KF32 (set) and KF8 (clear). A part of any other
// family is neither.
bool IsKf32Part(const core::SelectedChip& chip)
{
    return chip.chipFamily == core::kFamilyChipOn && (chip.chipVariant & 0x80) != 0;
}

bool IsKf8Part(const core::SelectedChip& chip)
{
    return chip.chipFamily == core::kFamilyChipOn && (chip.chipVariant & 0x80) == 0;
}

void AppendKf8OptionLine(core::Station& station)
{
    if (IsKf32Part(station.chip))
        return;
    // Reads bytes 0..3 of the option image without a size check.
    const std::vector<std::uint8_t>& image = station.images.OptionImage;
    station.ui.AppendMemoLine("");
    // Each pair is printed high byte first: bytes 0x12, 0x34, 0xFF, 0xFF give "0x3412,0xffff.".
    station.ui.AppendMemoLine("> Chip Option Data = 0x" + core::Format("%0.2x", image[1])
        + core::Format("%0.2x,0x%0.2x%0.2x.", image[0], image[3], image[2]));
}

void DecodeKf32Options(core::Station& station)
{
    // Indexed by the codes from Kf32Level and Kf32Mode, which never exceed 3.
    static constexpr const char* kLevelTexts[] = { "不加密！", "加密A！", "加密C！", "加密D！" };
    static constexpr const char* kModeTexts[]
        = { "NO_SET", " NO_ISP.", " ODMOD.", "ODMOD+NO_ISP." };
    const std::uint8_t* image = station.images.OptionImage.data();
    core::SelectedChip& chip = station.chip;
    // Replaces both option codes with what the image holds, so codes from an earlier file or
    // editor session are lost.
    chip.optionCode0 = Kf32Level(core::GetU32(image));
    chip.optionCode1 = Kf32Mode(core::GetU32(image + kKf32ModeOffset));
    core::LogMessage(station,
        std::string("芯片模式和加密设置为：") + kLevelTexts[chip.optionCode0]
            + kModeTexts[chip.optionCode1]);
}

// Copies bytes 1024..1055 to 32..63 and 2048..2079 to 64..95. The ranges never overlap and the
// sources are left as they were. The protection block is already at 0..31.
void CompactKf32OptionBlock(core::Station& station)
{
    std::uint8_t* image = station.images.OptionImage.data();
    for (std::size_t block = 1; block <= 2; ++block)
        std::copy_n(
            image + block * kKf32BlockStride, kKf32CompactBlock, image + block * kKf32CompactBlock);
}

// Overwrites bytes 1024..1055 and 2048..2079 from bytes 32..95, which keep their copy.
void SpreadKf32OptionBlock(core::Station& station)
{
    std::uint8_t* image = station.images.OptionImage.data();
    for (std::size_t block = 1; block <= 2; ++block)
        std::copy_n(
            image + block * kKf32CompactBlock, kKf32CompactBlock, image + block * kKf32BlockStride);
}

void ShowKf32OptionView(core::Station& station)
{
    // The grid reads the compact layout, so the blocks must be compacted before the view is told
    // to redraw.
    CompactKf32OptionBlock(station);
    core::Controls& controls = station.controls;
    controls.TabSheetCfgVisible = true;
    controls.CheckBoxOpt = station.chip.optionCode0 != 0 || station.chip.optionCode1 != 0;
    controls.CfgDataView = { 0, kKf32BlockBase, kKf32OptionViewRows };
    station.ui.ImageViewChanged(core::ImageView::Option);
    station.ui.ControlsChanged();
}

// The KF32 grid reads from the compact layout but labels rows with the chip address of the spread
// block.
data::HexRow OptionViewRow(const core::Station& station, std::uint32_t row)
{
    if (!IsKf32Part(station.chip))
        return data::HexViewRow(station, core::ImageView::Option, row);
    // Block b (protection, guard, mode) shows its first 32 bytes, as they
    // travel, in rows 2b and 2b + 1.
    const std::uint32_t block = std::min<std::uint32_t>(row / 2, 2);
    const std::uint32_t within = (row % 2) * 16;
    const std::size_t offset = block * kKf32CompactBlock + within;
    const std::uint8_t* bytes = station.images.OptionImage.data() + offset;
    data::HexRow out;
    out.address = core::Format("0x%0.8x", kKf32BlockBase + block * 1024 + within);
    for (std::size_t i = 0; i < 16; ++i) {
        out.cells[i] = core::Format("%0.2x", bytes[i]);
        // Bytes 32..127 appear as themselves in the text column; any other byte appears as '.'.
        out.text.push_back(bytes[i] < 32 || bytes[i] > 127 ? '.' : static_cast<char>(bytes[i]));
    }
    return out;
}

void ShowOptionData(core::Station& station)
{
    const core::SelectedChip& chip = station.chip;
    // The memo list needs a confirmed chip and a family numbered at or below kFamilyMc96f. A
    // ChipON part that fails this test falls through to the KF8 line below.
    if (station.shared.chipConfirmed && chip.chipFamily <= core::kFamilyMc96f) {
        station.ui.AppendMemoLine("");
        station.ui.AppendMemoLine("> Chip Option Data as Below: ");
        // SinOne always lists 4 rows (64 bytes). Other families list optionSize / 16 rows rounded
        // down, so optionSize 40 gives 2 rows and below 16 gives none. The count is capped at the
        // rows the image holds.
        const int wanted = chip.chipFamily == core::kFamilySinOne ? 4 : chip.optionSize / 16;
        const int rows = std::min<int>(wanted, static_cast<int>(core::kOptionImageSize / 16));
        for (int row = 0; row < rows; ++row)
            station.ui.AppendMemoLine(
                OptionRow("  0x%0.2x :", row, station.images.OptionImage.data() + row * 16));
    } else if (chip.chipFamily == core::kFamilyChipOn) {
        // For a KF32 part this adds nothing, because AppendKf8OptionLine returns early.
        AppendKf8OptionLine(station);
    }
}

bool ShowOptionReadBack(core::Station& station, int slot)
{
    // Checked first, because every display indexes shared.slots by slot.
    if (slot < 0 || slot >= core::kMaxSlots)
        return false;
    switch (station.chip.chipFamily) {
    case core::kFamilyZ51F:
    case core::kFamilyMc96f:
        ShowOptionRowsReadBack(station, slot);
        return true;
    case core::kFamilySinOne:
        ShowSinOneReadBack(station, slot);
        return true;
    case core::kFamilyChipOn:
        ShowChipOnReadBack(station, slot);
        return true;
    // Families without a case show nothing here, and the caller falls back to its generic line.
    default:
        return false;
    }
}

// The KF8 hook only appends the option line. The KF32 hook decodes the image into the option codes
// and then opens the option view.
data::LoadHooks ChipLoadHooks()
{
    data::LoadHooks hooks;
    hooks.decodeKf8OptionCodes = [](core::Station& station) { AppendKf8OptionLine(station); };
    // Decode first so that the view ticks "Program Option Byte" from the
    // codes of the file just loaded, not from those of the previous one.
    hooks.showKf32OptionData = [](core::Station& station) {
        DecodeKf32Options(station);
        ShowKf32OptionView(station);
    };
    return hooks;
}

} // namespace vk::chips
