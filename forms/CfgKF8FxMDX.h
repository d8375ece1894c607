#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TCfgKF8FxFRM: the KF8 editor of configuration classes 0, 2 and 3 (class 3 with the clock choice).
// Its fields, items and rules are the core's.
class CfgKF8FxMDX final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgKF8FxMDX(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
