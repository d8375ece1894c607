#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TSC95XxOpbForm: the SinOne SC95 editor. Its fields, items and rules are the core's.
class CfgSC95XxRT final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgSC95XxRT(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
