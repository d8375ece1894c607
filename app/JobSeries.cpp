#include "app/JobSeries.h"

#include "core/Format.h"
#include "data/AddressDialogs.h"

namespace vk::app {

std::string DefaultSeriesName(const std::string& chipModel, std::uint32_t address)
{
    return core::Format("%s@0x%0.8x", chipModel.c_str(), address);
}

records::SerialSeries JobSeries(const core::Station& station)
{
    // The edit as the next settings collection reads it; an edit that holds
    // no number is refused by that collection before any number is used.
    const std::uint32_t address = data::ParseSettingNumber(station.controls.AddrEdit)
                                      .value_or(station.shared.serial.SNAddress);
    const std::string& chip = station.chip.modelName;
    return { station.job.series.empty() ? DefaultSeriesName(chip, address) : station.job.series,
        chip, address };
}

} // namespace vk::app
