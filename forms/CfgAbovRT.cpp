/*
 * Passes the session on to OptionEditorDialog, asking for combo boxes as choice controls.
 */
#include "forms/CfgAbovRT.h"

namespace vk::forms {

CfgAbovRT::CfgAbovRT(chips::OptionEditorSession& session, QWidget* parent)
    : OptionEditorDialog(session, Choices::ComboBoxes, parent)
{ }

} // namespace vk::forms
