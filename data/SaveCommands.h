#pragma once

#include "core/Station.h"

#include <string>

namespace vk::data {

// Entries of the save dialog's filter, in order: the entry the operator
// picked, not the typed extension, chooses the writer.
enum class SaveFormat { Binary = 0, IntelHex = 1, SRecord = 2 };

// "Save Memory to File": the flash window [flashStart, flashEnd] of
// FlashImage in the chosen format. Does nothing unless an image is loaded.
// Returns false when nothing was written (no image, or the file system
// refused; the error has been shown).
bool SaveMemoryToFile(core::Station& station, const std::string& path, SaveFormat format);

// "Save Memory to File" from the save dialog: `filterEntry`, the 1-based
// entry of kSaveFileFilter the operator chose, picks the writer. An entry
// that names none of the three (the dialog could not tell which was
// chosen) writes nothing and says so.
bool SaveMemoryToFilterEntry(core::Station& station, const std::string& path, int filterEntry);

// "Save EEP Data to File": EepImage 0 .. eepSize - 1 as a raw binary,
// whatever filter entry was chosen (an empty file without EEP data).
bool SaveEepDataToFile(core::Station& station, const std::string& path);

} // namespace vk::data
