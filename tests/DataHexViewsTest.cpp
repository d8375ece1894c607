/*
 * Turns the flash, EEP and option images into 16-byte hex rows. Each Refresh call sets the shown
 * range, the row count and the tab flags on the station. HexViewRowCount and HexViewRow then read
 * rows on demand by view, each with an address label, sixteen two-digit cells and a text column.
 * The tests trace how row counts round for each view, where labels start and where they stop at
 * the image's end.
 */
#include "data/HexViews.h"

#include "support/DataStation.h"

#include <gtest/gtest.h>

namespace vk::data {
namespace {

using core::ImageView;

class DataHexViews : public testing::Test
{
protected:
    test::DataStation fixture;
    core::Station& station = *fixture.station;
    core::Images& images = station.images;
    core::Controls& controls = station.controls;
};

TEST_F(DataHexViews, RowShowsAddressCellsAndText)
{
    // The ten bytes copied include the terminating NUL. In the text column 0x7F stays as it is,
    // while 0x80, 0x1F, NUL and the 0xFF bytes after them show as dots.
    const char text[] = "Hi~\x7F\x80\x1F ok";
    std::copy(text, text + 10, images.FlashImage.begin() + 0x20);
    RefreshFlashView(station, 0, 0xFF);
    // Row 2 starts at 2 × 16 = 0x20.
    const HexRow row = HexViewRow(station, ImageView::Flash, 2);
    EXPECT_EQ(row.address, "0x00000020");
    EXPECT_EQ(row.cells[0], "48");
    EXPECT_EQ(row.cells[3], "7F");
    EXPECT_EQ(row.cells[4], "80");
    EXPECT_EQ(row.cells[15], "FF");
    EXPECT_EQ(row.text, "Hi~\x7F.. ok......."); // NUL and 0xFF show as dots
    EXPECT_EQ(HexViewHeaders()[10], "  A");
}

TEST_F(DataHexViews, FlashViewShowsTheWholeRangeLazily)
{
    struct Case
    {
        std::uint32_t first, last, rows;
    };
    // A full range gives (last − first) / 16 + 1 rows. 0xFFFFFFFF is cut to 0x20081 rows, which is
    // 0x200810 bytes, where the image ends.
    for (const Case c : { Case { 0, 0xF, 1 }, Case { 0, 0x10, 2 }, Case { 0, 0x1FFFFF, 0x20000 },
             Case { 0, 0xFFFFFFFF, 0x20081 } }) {
        // Cleared before each refresh to show that RefreshFlashView sets imageLoaded itself.
        station.shared.imageLoaded = false;
        RefreshFlashView(station, c.first, c.last);
        EXPECT_EQ(HexViewRowCount(station, ImageView::Flash), c.rows) << c.last;
        EXPECT_TRUE(station.shared.imageLoaded);
    }
    images.FlashImage[0x200800] = 0x3C;
    EXPECT_EQ(HexViewRow(station, ImageView::Flash, 0x20080).cells[0], "3C") << "the last row the image holds";
    // One view change per refresh, four in all.
    EXPECT_EQ(fixture.ui.viewChanges.size(), 4u);
}

TEST_F(DataHexViews, FlashViewLabelsFromFlashStart)
{
    station.chip.flashStart = 0x08000000;
    images.FlashImage[0x40] = 0x12;
    // The range 0x08000040..0x0800007F gives 4 rows. The first shown bytes sit at image offset
    // 0x40, the range start minus flashStart.
    RefreshFlashView(station, 0x08000040, 0x0800007F);
    EXPECT_EQ(HexViewRowCount(station, ImageView::Flash), 4u);
    const HexRow row = HexViewRow(station, ImageView::Flash, 0);
    EXPECT_EQ(row.address, "0x08000000") << "labels count from flashStart";
    EXPECT_EQ(row.cells[0], "12") << "bytes come from the range's first row";
}

TEST_F(DataHexViews, EepViewRowsAndEepBoxFollowTheData)
{
    controls.RadioGrpBKF = 1;
    // 0x28 bytes give 2 full rows; the partial third row is not shown.
    station.chip.eepSize = 0x28;
    std::fill(images.EepImage.begin(), images.EepImage.end(), 0xFF);
    // ChkBoxEEP looks only at the shown rows. A non-blank byte at 0x20 leaves it clear, one at
    // 0x1F sets it.
    images.EepImage[0x20] = 0x00; // beyond the shown rows
    RefreshEepView(station);
    EXPECT_TRUE(controls.TabSheetEEPVisible);
    EXPECT_EQ(HexViewRowCount(station, ImageView::Eep), 2u);
    EXPECT_EQ(HexViewRow(station, ImageView::Eep, 1).address, "0x00810010");
    EXPECT_FALSE(controls.ChkBoxEEP);
    images.EepImage[0x1F] = 0x00;
    RefreshEepView(station);
    EXPECT_TRUE(controls.ChkBoxEEP);
    // Fewer than 16 bytes give no row, and with nothing shown the box is cleared.
    station.chip.eepSize = 0xF;
    RefreshEepView(station);
    EXPECT_EQ(HexViewRowCount(station, ImageView::Eep), 0u);
    EXPECT_FALSE(controls.ChkBoxEEP);
}

TEST_F(DataHexViews, OptionViewRowsRoundUp)
{
    // Unlike the EEP view, the option view rounds up: 0x11 bytes give 2 rows, the second holding
    // byte 0x10.
    station.chip.optionSize = 0x11;
    images.OptionImage[0x10] = 0xAB;
    RefreshOptionView(station);
    EXPECT_TRUE(controls.TabSheetCfgVisible);
    EXPECT_EQ(HexViewRowCount(station, ImageView::Option), 2u);
    const HexRow row = HexViewRow(station, ImageView::Option, 1);
    EXPECT_EQ(row.address, "0x00000010");
    EXPECT_EQ(row.cells[0], "AB");
    station.chip.optionSize = 0xFFFF;
    RefreshOptionView(station);
    EXPECT_EQ(HexViewRowCount(station, ImageView::Option), 0x100u) << "never past the option image";
}

} // namespace
} // namespace vk::data
