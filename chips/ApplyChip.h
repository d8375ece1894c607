#pragma once

#include "chips/ChipSelection.h"
#include "core/Station.h"

#include <functional>
#include <string>

namespace vk::chips {

// Batch mode hides the eight buttons that only an operator at the screen
// needs ("写Option Byte", "自动", "查空", "擦除", "编程", "校验", "&加载数据",
// "加载更多数据"); download and exit stay. Applying a chip in batch mode (the
// project load does) hides them anew.
void HideOperatorOnlyButtons(core::Controls& controls);

// MCUNameEditChange: adapts the main window to the selected chip. Does
// nothing unless a chip is confirmed. Forgets the loaded image (a new chip
// needs its file loaded again), shows the tabs, buttons and menu entries
// the family has, sets the size label and the interface-level and
// blank-fill defaults, and logs the selection.
void MCUNameEditChange(core::Station& station);

// Sets the text of MCUNameEdit; only a change of the text runs
// MCUNameEditChange (selecting the model already shown applies nothing).
void SetMCUNameEditText(core::Station& station, const std::string& text);

// DevButtonClick: runs the chip-selection dialog (runDialog shows it
// modally and returns true for OK, after which the selection is made),
// then shows modelName in MCUNameEdit.
void DevButtonClick(
    core::Station& station, const std::function<bool(ChipSelectDialog&)>& runDialog);

} // namespace vk::chips
