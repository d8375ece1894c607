/*
 * Passes the session on to OptionEditorDialog, asking for combo boxes as choice controls.
 */
#include "forms/CfgKF8AxMX.h"

namespace vk::forms {

CfgKF8AxMX::CfgKF8AxMX(chips::OptionEditorSession& session, QWidget* parent)
    : OptionEditorDialog(session, Choices::ComboBoxes, parent)
{ }

} // namespace vk::forms
