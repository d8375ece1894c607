#pragma once

#include "core/Station.h"

namespace vk::data {

// Flash report after a load or a project open: computes FlashCrc, FlashAcc32
// and FlashAcc16 over the whole flash window (image offsets 0 ..
// flashEnd - flashStart), writes the load's range, FileSum, the flash window,
// the checksums and (with EEP data) the EEP window to the memo, and sets
// status-bar panels 0 and 1.
void ReportFlashChecksums(core::Station& station);

// EEP report: EepCrc and EepAcc over EepImage 0 .. eepSize - 1 (0/0 without
// EEP data), one memo line, then the EEP view is rebuilt.
void ReportEepChecksums(core::Station& station);

// After a serial number was written into FlashImage: recomputes the flash
// checksums and logs "Main Flash SN CRC/ACC CheckSum = ...".
void ReportSerialNumberChecksums(core::Station& station);

// After the chip's flash was read back into FlashImage: recomputes FlashCrc
// and FlashAcc16 (FlashAcc32 keeps its value) and logs
// "Read Chip Data CRC/ACC CheckSum = ...".
void ReportReadBackChecksums(core::Station& station);

// OptionCrc and OptionAcc over OptionImage 0 .. 255 (not logged).
void ComputeOptionChecksums(core::Station& station);

// Status-bar panels after a project file was opened: the 16-bit forms of
// FileSum and FlashAcc16.
void ShowProjectChecksumStatus(core::Station& station);

} // namespace vk::data
