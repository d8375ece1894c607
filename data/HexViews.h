#pragma once

#include "core/Station.h"

#include <array>
#include <cstdint>
#include <string>

namespace vk::data {

// The three hex views ("Main Flash", "EEP Data", "Option Data") as lazy row
// models: a refresh only sets the view's range in the controls model
// (Controls::HexViewer, EEPDataView, CfgDataView) and tells the window;
// the window asks for the rows it shows, which read the image as it is now.
// A 2 MiB flash is 131,072 rows and costs nothing until they are drawn.

// One grid row: "0x%0.8x" address, 16 cells "%0.2x", and the text column
// (0x20..0x7F as the character, anything else '.').
struct HexRow
{
    std::string address;
    std::array<std::string, 16> cells;
    std::string text;
};

// Column headers of the 16 byte columns: "  0" .. "  F".
std::array<std::string, 16> HexViewHeaders();

std::uint32_t HexViewRowCount(const core::Station& station, core::ImageView view);

// Row r (0-based, below the header row) of a view; r must be below its row
// count.
HexRow HexViewRow(const core::Station& station, core::ImageView view, std::uint32_t row);

// Flash view over chip addresses first..last: ceil((last - first + 1) / 16)
// rows from image offset (first - flashStart) rounded down to 16, labelled
// from flashStart; never more rows than the image holds. Marks the image
// loaded.
void RefreshFlashView(core::Station& station, std::uint32_t first, std::uint32_t last);

// EEP view: shows its tab, eepSize / 16 rows labelled from eepStart, and
// ticks ChkBoxEEP exactly when a shown byte differs from the blank value.
void RefreshEepView(core::Station& station);

// Option view: shows its tab, ceil(optionSize / 16) rows labelled with the
// image offset.
void RefreshOptionView(core::Station& station);

} // namespace vk::data
