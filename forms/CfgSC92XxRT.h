#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TSC92XxOpbForm: the SinOne SC92 editor. Its fields, items and rules are the core's.
class CfgSC92XxRT final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgSC92XxRT(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
