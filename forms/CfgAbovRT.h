#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TCfgAbovOpbF: the MC96F editor. Its fields, items and rules are the core's.
class CfgAbovRT final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgAbovRT(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
