#include "forms/OptionEditors.h"

#include "forms/CfgAbovRT.h"
#include "forms/CfgKF32xRT.h"
#include "forms/CfgKF8AxMX.h"
#include "forms/CfgKF8FxMDX.h"
#include "forms/CfgKF8xMD2W.h"
#include "forms/CfgSC92XxRT.h"
#include "forms/CfgSC95XxRT.h"
#include "forms/CfgZ51FxRT.h"

namespace vk::forms {

std::unique_ptr<OptionEditorDialog> MakeOptionEditor(
    chips::OptionEditorSession& session, QWidget* parent)
{
    using chips::OptionEditor;
    switch (session.editor) {
    case OptionEditor::Kf8Fx:
        return std::make_unique<CfgKF8FxMDX>(session, parent);
    case OptionEditor::Kf8AxEx:
        return std::make_unique<CfgKF8AxMX>(session, parent);
    case OptionEditor::Kf8X2W:
        return std::make_unique<CfgKF8xMD2W>(session, parent);
    case OptionEditor::Kf32:
        return std::make_unique<CfgKF32xRT>(session, parent);
    case OptionEditor::Sc95:
        return std::make_unique<CfgSC95XxRT>(session, parent);
    case OptionEditor::Sc92:
        return std::make_unique<CfgSC92XxRT>(session, parent);
    case OptionEditor::Abov:
        return std::make_unique<CfgAbovRT>(session, parent);
    case OptionEditor::Z51F:
        return std::make_unique<CfgZ51FxRT>(session, parent);
    case OptionEditor::None:
        break;
    }
    return nullptr;
}

bool RunOptionEditor(chips::OptionEditorSession& session, QWidget* parent)
{
    const std::unique_ptr<OptionEditorDialog> editor = MakeOptionEditor(session, parent);
    return editor != nullptr && editor->exec() == QDialog::Accepted;
}

} // namespace vk::forms
