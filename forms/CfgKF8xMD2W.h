#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TCfgKF8X2WFRM: the KF8 editor of classes 8 and 9: two configuration bytes more, BOD and POR as
// spin edits. Its fields, items and rules are the core's.
class CfgKF8xMD2W final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgKF8xMD2W(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
