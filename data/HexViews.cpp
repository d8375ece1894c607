/*
 * Answers the window's questions about the three hex views without building any grid. The refresh
 * functions set a view's firstOffset, labelBase and rowCount in the controls model, then notify
 * the window through station.ui. HexViewRow reads that range together with the image as it is now,
 * so after the image or chip changes, a refresh must come before rows are asked for again. RangeOf
 * and ImageOf pair each view with its range and its image.
 */
#include "data/HexViews.h"

#include "core/Format.h"
#include "data/HexDigits.h"

#include <algorithm>

namespace vk::data {

namespace {

const core::Controls::HexViewRange& RangeOf(const core::Station& station, core::ImageView view)
{
    switch (view) {
    case core::ImageView::Eep:
        return station.controls.EEPDataView;
    case core::ImageView::Option:
        return station.controls.CfgDataView;
    case core::ImageView::Flash:
        break;
    }
    // Flash, and any value the switch does not name, uses HexViewer and FlashImage.
    return station.controls.HexViewer;
}

const std::vector<std::uint8_t>& ImageOf(const core::Station& station, core::ImageView view)
{
    switch (view) {
    case core::ImageView::Eep:
        return station.images.EepImage;
    case core::ImageView::Option:
        return station.images.OptionImage;
    case core::ImageView::Flash:
        break;
    }
    return station.images.FlashImage;
}

// Rows that fit in the image from firstOffset on.
std::uint32_t RowsThatFit(std::size_t imageSize, std::uint32_t firstOffset, std::uint64_t wanted)
{
    // A firstOffset at or past the end leaves no room, and a partial last row is dropped: 40 bytes
    // from offset 0 give 2 rows.
    const std::uint64_t room = firstOffset < imageSize ? (imageSize - firstOffset) / 16 : 0;
    return static_cast<std::uint32_t>(std::min(room, wanted));
}

} // namespace

std::array<std::string, 16> HexViewHeaders()
{
    std::array<std::string, 16> headers;
    for (unsigned i = 0; i < 16; ++i)
        headers[i] = core::Format("  %x", i);
    return headers;
}

std::uint32_t HexViewRowCount(const core::Station& station, core::ImageView view)
{
    return RangeOf(station, view).rowCount;
}

HexRow HexViewRow(const core::Station& station, core::ImageView view, std::uint32_t row)
{
    const core::Controls::HexViewRange& range = RangeOf(station, view);
    const std::vector<std::uint8_t>& image = ImageOf(station, view);
    HexRow out;
    // Labels count from labelBase, not from the image offset: with labelBase 0x8000, row 2 reads
    // 0x00008020.
    out.address = core::Format("0x%0.8x", range.labelBase + row * 16);
    out.text.reserve(16);
    const std::size_t offset = std::size_t { range.firstOffset } + std::size_t { row } * 16;
    for (std::size_t i = 0; i < 16; ++i) {
        // Bytes past the image end show as 00 instead of being read.
        const std::uint8_t byte = offset + i < image.size() ? image[offset + i] : 0;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // Digits are upper-case, so 0x3A gives "3A".
        out.cells[i] = { kDigits[byte >> 4], kDigits[byte & 15] };
        out.text.push_back(byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : '.');
    }
    return out;
}

void RefreshFlashView(core::Station& station, std::uint32_t first, std::uint32_t last)
{
    core::Controls::HexViewRange& range = station.controls.HexViewer;
    // The row count rounds up: first 0x8000 and last 0x8020 span 33 bytes, so (33 + 15) / 16 gives
    // 3 rows. A last below first gives no rows.
    const std::uint64_t wanted = last >= first ? (std::uint64_t { last } - first + 1 + 15) / 16 : 0;
    // The offset is rounded down to a multiple of 16, so every row starts on a 16-byte boundary of
    // the image.
    range.firstOffset = (first - station.chip.flashStart) / 16 * 16;
    range.labelBase = station.chip.flashStart;
    range.rowCount = RowsThatFit(station.images.FlashImage.size(), range.firstOffset, wanted);
    station.shared.imageLoaded = true;
    station.ui.ImageViewChanged(core::ImageView::Flash);
}

void RefreshEepView(core::Station& station)
{
    core::Controls& controls = station.controls;
    controls.TabSheetEEPVisible = true;
    core::Controls::HexViewRange& range = controls.EEPDataView;
    range.firstOffset = 0;
    range.labelBase = station.chip.eepStart;
    // eepSize / 16 drops a partial final row, and RowsThatFit caps the count at what the image
    // holds.
    range.rowCount = RowsThatFit(station.images.EepImage.size(), 0, station.chip.eepSize / 16u);
    const std::uint8_t blank = BlankValue(controls.RadioGrpBKF);
    const auto shown = station.images.EepImage.begin() + std::ptrdiff_t { range.rowCount } * 16;
    // Only the shown rows are scanned. An empty view leaves the box unticked, and so does a view
    // holding nothing but the blank byte.
    controls.ChkBoxEEP = std::any_of(station.images.EepImage.begin(), shown,
        [blank](std::uint8_t byte) { return byte != blank; });
    station.ui.ImageViewChanged(core::ImageView::Eep);
    // ControlsChanged is needed as well, because the tab visibility and the check box changed, not
    // only the grid.
    station.ui.ControlsChanged();
}

void RefreshOptionView(core::Station& station)
{
    core::Controls& controls = station.controls;
    controls.TabSheetCfgVisible = true;
    core::Controls::HexViewRange& range = controls.CfgDataView;
    range.firstOffset = 0;
    // A labelBase of 0 makes the row labels plain image offsets.
    range.labelBase = 0;
    // This rounds up, unlike the EEP view: optionSize 4 gives 1 row, as long as the image holds at
    // least 16 bytes.
    range.rowCount = RowsThatFit(station.images.OptionImage.size(), 0, (station.chip.optionSize + 15u) / 16u);
    station.ui.ImageViewChanged(core::ImageView::Option);
    station.ui.ControlsChanged();
}

} // namespace vk::data
