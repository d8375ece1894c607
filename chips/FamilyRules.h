#pragma once

#include "core/Station.h"

#include <string_view>

namespace vk::chips {

// The per-family set rules of the chip selection. Each takes the model name
// and its list position and fills the selected-chip descriptor, the option
// image and the operation parameters the family sets. The name must be one
// the family's tables know (HasFamilyRow).
void SetZ51fChip(core::Station& station, std::string_view name, int position);
void SetSinOneChip(core::Station& station, std::string_view name);
void SetIteChip(core::Station& station, std::string_view name);
void SetMc96fChip(core::Station& station, std::string_view name, int position);
void SetAnalogixChip(core::Station& station, int position);
void SetChipOnChip(core::Station& station, std::string_view name);

// Whether the family's tables hold the values the rule needs for the name.
bool HasFamilyRow(std::uint8_t family, std::string_view name);

} // namespace vk::chips
