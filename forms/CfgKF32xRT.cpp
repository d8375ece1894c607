/*
 * Passes the session on to OptionEditorDialog, asking for radio groups as choice controls.
 */
#include "forms/CfgKF32xRT.h"

namespace vk::forms {

CfgKF32xRT::CfgKF32xRT(chips::OptionEditorSession& session, QWidget* parent)
    : OptionEditorDialog(session, Choices::RadioGroups, parent)
{ }

} // namespace vk::forms
