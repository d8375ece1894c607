#pragma once

#include "core/Station.h"
#include "data/HexViews.h"
#include "data/LoadHooks.h"

#include <cstdint>

namespace vk::chips {

// A ChipON part with a KF32 option block (chipVariant bit 7 set).
bool IsKf32Part(const core::SelectedChip& chip);
bool IsKf8Part(const core::SelectedChip& chip);

// KF8 option line: an empty memo line, then
// "> Chip Option Data = 0x<byte 1><byte 0>,0x<byte 3><byte 2>.". Nothing
// for KF32 parts.
void AppendKf8OptionLine(core::Station& station);

// KF32 decode: optionCode0 (protection level) and optionCode1 (chip mode)
// from the option block, and the log line that names them.
void DecodeKf32Options(core::Station& station);

// The KF32 option block travels compacted: option writes send option
// image bytes 0..511, the configuration block (downloads, project files)
// carries bytes 0..331, and the programmer answers an option read in the
// same layout. So the first 32 bytes of the guard block (bytes 1024..,
// address 0x0C001400) travel at bytes 32..63 and those of the mode block
// (bytes 2048.., 0x0C001800) at bytes 64..95, after the protection block
// at bytes 0..31.
//
// Compacting copies the guard and mode blocks to where they travel.
void CompactKf32OptionBlock(core::Station& station);
// Spreading is the reverse, for option data that arrived compacted (a
// project file keeps only the bytes that travel): the guard and mode
// blocks are taken back from bytes 32..63 and 64..95.
void SpreadKf32OptionBlock(core::Station& station);

// KF32 option view: compacts the option block, shows the option tab with
// the three 32-byte blocks at 0x0C001000, 0x0C001400 and 0x0C001800 as two
// rows each, and ticks "Program Option Byte" when either option code is
// non-zero.
void ShowKf32OptionView(core::Station& station);

constexpr std::uint32_t kKf32OptionViewRows = 6;

// Row r of the option grid as the window draws it: the KF32 layout for a
// KF32 part, otherwise the plain option view.
data::HexRow OptionViewRow(const core::Station& station, std::uint32_t row);

// "Show Option Data": lists the option area in the memo (the KF8 option
// line for ChipON parts).
void ShowOptionData(core::Station& station);

// The option display after slot n's option read, chosen by family (the
// payload of the slot's received packet holds the option bytes). Returns
// false, showing nothing, for a family without a display of its own (ITE,
// Analogix): the read-back then shows its generic line.
bool ShowOptionReadBack(core::Station& station, int slot);

// The hooks the object-file load runs for ChipON parts.
data::LoadHooks ChipLoadHooks();

} // namespace vk::chips
