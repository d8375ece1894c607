#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TCfgKF32xxFrm: the KF32 editor: protection level and chip mode as radio groups, where any click
// marks the options changed. Its fields, items and rules are the core's.
class CfgKF32xRT final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgKF32xRT(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
