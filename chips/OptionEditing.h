#pragma once

#include "chips/OptionField.h"
#include "core/Station.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::chips {

// One field of an open editor: what its control shows (item index or spin
// value) and whether the form shows it.
struct FieldState
{
    const OptionField* field;
    int value;
    bool visible;
};

// An open option editor: the form renders `fields`, lets the operator
// change their values and, on OK, hands the session back to
// ConfirmOptionEditor. The editor's own option bytes as found on show are
// kept so a choice outside a field's range (an empty item) changes nothing.
struct OptionEditorSession
{
    OptionEditor editor = OptionEditor::None;
    std::string formClass;
    std::string caption;
    std::vector<FieldState> fields;
    std::vector<std::uint8_t> bytesOnShow;
    // KF32 editor: a radio group was clicked (marks the options changed).
    bool choiceClicked = false;

    // The field shown by a control, or null when the editor has none.
    FieldState* Field(std::string_view control);
    const FieldState* Field(std::string_view control) const;
};

// The editor "Set Option Byte" opens for the selected chip.
OptionEditor ChooseOptionEditor(const core::Station& station);

// On show: sets every control from the option bytes (KF8: from the option
// codes and byte 2) and applies the visibility rules. Every editor except
// the SinOne ones clears optionChanged.
OptionEditorSession ShowOptionEditor(core::Station& station, OptionEditor editor);

// OK: writes the choices into the option image and the option codes and
// sets optionChanged (and withOption for SinOne) as the family does.
void ConfirmOptionEditor(core::Station& station, const OptionEditorSession& session);

// The steps after any editor closes, OK or Cancel: an empty memo line,
// "Program Option Byte" from optionChanged, the SinOne protection message,
// "Config Data Set is : 0x%0.2x%0.2x." and, except for ChipON, the option
// view refresh.
void FinishOptionEditing(core::Station& station);

// "Set Option Byte" (BtnOptionCfgClick): opens the chip's editor through
// runEditor, which shows it modally and returns true for OK; then the
// KF32 option view when the KF32 options changed, then the common steps.
// Does nothing for a chip without an editor.
void SetOptionByte(
    core::Station& station, const std::function<bool(OptionEditorSession&)>& runEditor);

} // namespace vk::chips
