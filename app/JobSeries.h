#pragma once

#include "core/Station.h"
#include "records/Ledger.h"

#include <cstdint>
#include <string>

namespace vk::app {

// The series the serial numbers of a chip model's job at an address
// belong to when the engineer named none: "KF8F4156@0x0000FFF0". Copies,
// renames and links of a job file, and a new firmware revision of the same
// product, continue one series.
std::string DefaultSeriesName(const std::string& chipModel, std::uint32_t address);

// The series of the station's job, as every ledger reservation of the
// window, the remote control, batch mode and vkgen-job uses it: the name
// the engineer gave the job (its settings), else DefaultSeriesName of the
// selected chip and the serial-number address ("序列号地址"), with that
// chip and address for the ledger's rows.
records::SerialSeries JobSeries(const core::Station& station);

} // namespace vk::app
