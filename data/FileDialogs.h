#pragma once

namespace vk::data {

// The file dialogs' filters as "label|patterns|label|patterns...", their
// default entries (1-based) and default extensions. The windows turn them
// into their toolkit's filters and hand the chosen path (and, for saving,
// the chosen entry) to the commands.

// "Load Object File" and "Load More" (OpenDialog1).
inline constexpr const char* kObjectFileFilter
    = "All Files (*.*)|*.*|All Binary Files (*.Bin)|*.Bin|All Intel Hex Files (*.Hex)|*.Hex|"
      "All Motorola Hex Files(*.S19)|*.S19;|All SoC Project Files(*.socprj)|*.socprj|"
      "All Hex/Binary Files (*.Hex,*.S1*,*.Bin,*.socprj)|*.Hex;*.S1*;*.Bin;*.socprj";
inline constexpr int kObjectFileDefaultFilter = 6;
inline constexpr const char* kObjectFileDefaultExtension = "*.BIN";

// "Load EEP Data File" (OpenDialogOTP).
inline constexpr const char* kEepFileFilter
    = "All Binary Files (*.Bin)|*.bin|All Object Files(*.S19,*.HEX)|*.S19;*.HEX|"
      "All Hex/Binary Files (*.HEX,*.S1*,*.Bin)|*.Hex;*.S1*;*.Bin";

// "Save Memory to File" and "Save EEP Data to File" (SaveDialog1); entry 1,
// 2, 3 are SaveFormat Binary, IntelHex, SRecord.
inline constexpr const char* kSaveFileFilter
    = "All Binary Files(*.BIN)|*.BIN|Intel Hex Files(*.HEX)|*.HEX|Motorola S-record Files(*.mot)|*.S19";

} // namespace vk::data
