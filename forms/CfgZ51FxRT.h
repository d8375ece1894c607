#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TZ51FxCfgOpbF: the Z51F editor. Its fields, items and rules are the core's.
class CfgZ51FxRT final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgZ51FxRT(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
