#pragma once

#include "core/Station.h"
#include "data/LoadHooks.h"

#include <string>

namespace vk::data {

// The operator's load commands. The window runs the open dialog (see
// data/FileDialogs.h) and passes the chosen path; vkgen-job passes its
// argument. Problems are shown through the station's Ui; nothing throws.

// Shows "请先选择芯片型号！" and returns false when no chip is selected. The
// window calls it before its open dialog; the commands call it again.
bool RequireSelectedChip(core::Station& station);

// "Load Object File": blanks FlashImage's first 0x200800 bytes and all of
// EepImage with the blank value (OptionImage is kept), records the file's
// name (LoadedFileName, ProductEdit, status-bar panel 2) and loads it.
void LoadObjectFileCommand(core::Station& station, const std::string& path, const LoadHooks& hooks);

// "Load More": lays the file over the images as they are; DataStartAddr,
// DataEndAddr and FileSum then describe this file alone.
void LoadMoreCommand(core::Station& station, const std::string& path, const LoadHooks& hooks);

// "Load EEP Data File": blanks EepImage, loads .HEX / .S19 / .MOT records
// (flash-window addresses at EepImage[address - EepFileBase]) or else a raw
// binary into EepImage, and reports the EEP checksums. The load results of
// the last object file are kept. A load that does not complete leaves no
// image marked loaded, as below.
void LoadEepDataFileCommand(core::Station& station, const std::string& path);

// Loads one file by its extension (.HEX; .S10-.S19 and .MOT; .SOCPRJ;
// .BIN) or, for any other extension, by its content (see
// data/ObjectFileType.h), then updates the flags and check boxes, runs the
// family hooks, reports the checksums and refreshes the views, which marks
// the image loaded. Data of the flash window past flashEnd is kept, and a
// memo line says how many bytes will not be programmed. Returns false when
// the load did not complete: the file could not be read, its type could not
// be told ("unknown file type"), it holds no data record, the operator
// chose Abort on a line error, or a SoC project has the wrong signature or
// is cut short. Then imageLoaded is cleared, the flash view emptied, the
// status panels and a log line say that nothing is loaded, and no report
// is written: the blanked or partly written images cannot be programmed,
// downloaded or saved until a load completes.
bool LoadObjectFile(core::Station& station, const std::string& path, const LoadHooks& hooks);

} // namespace vk::data
