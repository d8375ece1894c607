/*
 * Passes the session on to OptionEditorDialog, asking for combo boxes as choice controls.
 */
#include "forms/CfgKF8xMD2W.h"

namespace vk::forms {

CfgKF8xMD2W::CfgKF8xMD2W(chips::OptionEditorSession& session, QWidget* parent)
    : OptionEditorDialog(session, Choices::ComboBoxes, parent)
{ }

} // namespace vk::forms
