#pragma once

#include "chips/OptionEditing.h"
#include "forms/OptionEditorDialog.h"

#include <memory>

namespace vk::forms {

// The editor of the session (named as its form, CfgKF8FxFRM, ...), not yet
// shown; null for a session without an editor.
std::unique_ptr<OptionEditorDialog> MakeOptionEditor(
    chips::OptionEditorSession& session, QWidget* parent);

// Shows the editor of the session modally and destroys it;
// true when it was closed with OK (the choices are then in the session).
// False at once for a session without an editor.
bool RunOptionEditor(chips::OptionEditorSession& session, QWidget* parent);

} // namespace vk::forms
