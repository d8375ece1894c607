#pragma once

#include "forms/OptionEditorDialog.h"

namespace vk::forms {

// TKF8AxExFRM: the KF8A100 editor (class 1). Its fields, items and rules are the core's.
class CfgKF8AxMX final : public OptionEditorDialog
{
    Q_OBJECT

public:
    explicit CfgKF8AxMX(chips::OptionEditorSession& session, QWidget* parent = nullptr);
};

} // namespace vk::forms
