/*
 * Resets the shared state and the selected chip's geometry, and writes timestamped memo lines,
 * slot lists and gauge refreshes through the station's Ui and Clock.
 */
#include "core/Station.h"

#include "core/Format.h"

namespace vk::core {

void ResetSharedState(Station& station)
{
    SharedState& shared = station.shared;
    // All kMaxSlots slots are reset, not only the first slotCount.
    for (ProgrammerSlot& slot : shared.slots)
        slot.Reset();
    shared.linkedCount = 0;
    shared.downloadOkCount = 0;
    shared.chipConfirmed = false;
    shared.imageLoaded = false;
    shared.awaitUpgradeEnd = false;
    shared.flashBase = 0;
    shared.withEep = false;
    shared.withOption = false;
    shared.ReadAddress = 0;
    shared.ReadLength = 64;
    shared.settings = OperationSettings {};
    // Only the serial flags are cleared; value, step, address and width keep their values.
    shared.serial.SNFlags = 0;

    SelectedChip& chip = station.chip;
    chip.chipFamily = 0;
    chip.chipSeries = 0;
    chip.chipVariant = 0;
    chip.flashSizeKB = 0;
    chip.optionSize = 0;
    chip.pageCount = 0;
    chip.eepSize = 0;
    chip.flashStart = 0;
    chip.flashEnd = 0;
    chip.eepStart = 0;
    chip.eepEnd = 0;

    station.projectModelName = "Velkor200XX";
}

void LogMessage(Station& station, const std::string& text)
{
    station.ui.AppendMemoLine("> " + station.clock.LongTimeText() + " " + text);
}

void SlotLog(Station& station, const std::string& text, int slot)
{
    // Slot 0 gives "> <time> C1 : text"; the format's leading space separates the slot from the
    // time.
    station.ui.AppendMemoLine("> " + station.clock.LongTimeText() + Format(" C%d : ", slot + 1) + text);
}

std::string SlotNames(const std::vector<int>& slots)
{
    std::string names;
    for (const int slot : slots)
        names += (names.empty() ? "C" : ", C") + std::to_string(slot + 1);
    return names;
}

void RefreshGauge(Station& station, int slot) { station.ui.GaugeChanged(slot, station.gauges[slot]); }

} // namespace vk::core
