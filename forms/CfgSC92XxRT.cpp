/*
 * Passes the session on to OptionEditorDialog, asking for combo boxes as choice controls.
 */
#include "forms/CfgSC92XxRT.h"

namespace vk::forms {

CfgSC92XxRT::CfgSC92XxRT(chips::OptionEditorSession& session, QWidget* parent)
    : OptionEditorDialog(session, Choices::ComboBoxes, parent)
{ }

} // namespace vk::forms
