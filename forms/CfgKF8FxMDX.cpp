/*
 * Passes the session on to OptionEditorDialog, asking for combo boxes as choice controls.
 */
#include "forms/CfgKF8FxMDX.h"

namespace vk::forms {

CfgKF8FxMDX::CfgKF8FxMDX(chips::OptionEditorSession& session, QWidget* parent)
    : OptionEditorDialog(session, Choices::ComboBoxes, parent)
{ }

} // namespace vk::forms
