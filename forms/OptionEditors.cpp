#include "forms/OptionEditors.h"

#include <algorithm>
#include <array>

namespace vk::forms {

namespace {

using Choices = OptionEditorDialog::Choices;

// How each editor shows its choice fields. The rest (the form's object name,
// its title, its fields, items and rules) is the core's descriptor of the
// editor (chips/OptionEditorForms.cpp), so an editor is one row here.
struct EditorRow
{
    chips::OptionEditor editor;
    Choices choices;
};

constexpr std::array kEditors = {
    // CfgKF8FxFRM: KF8 configuration classes 0, 2 and 3 (class 3 with the clock choice).
    EditorRow { chips::OptionEditor::Kf8Fx, Choices::ComboBoxes },
    // KF8AxExFRM: the KF8A100 (class 1).
    EditorRow { chips::OptionEditor::Kf8AxEx, Choices::ComboBoxes },
    // CfgKF8X2WFRM: KF8 classes 8 and 9, two configuration bytes more, BOD and POR as spin edits.
    EditorRow { chips::OptionEditor::Kf8X2W, Choices::ComboBoxes },
    // CfgKF32xxFrm: protection level and chip mode as radio groups, where any click marks the
    // options changed.
    EditorRow { chips::OptionEditor::Kf32, Choices::RadioGroups },
    // SC95XxOpbForm and SC92XxOpbForm: the SinOne editors.
    EditorRow { chips::OptionEditor::Sc95, Choices::ComboBoxes },
    EditorRow { chips::OptionEditor::Sc92, Choices::ComboBoxes },
    // CfgAbovOpbF: MC96F.
    EditorRow { chips::OptionEditor::Abov, Choices::ComboBoxes },
    // Z51FxCfgOpbF: Z51F.
    EditorRow { chips::OptionEditor::Z51F, Choices::ComboBoxes },
};

} // namespace

std::unique_ptr<OptionEditorDialog> MakeOptionEditor(
    chips::OptionEditorSession& session, QWidget* parent)
{
    const auto row = std::find_if(kEditors.begin(), kEditors.end(),
        [&](const EditorRow& candidate) { return candidate.editor == session.editor; });
    if (row == kEditors.end())
        return nullptr;
    return std::make_unique<OptionEditorDialog>(session, row->choices, parent);
}

bool RunOptionEditor(chips::OptionEditorSession& session, QWidget* parent)
{
    const std::unique_ptr<OptionEditorDialog> editor = MakeOptionEditor(session, parent);
    return editor != nullptr && editor->exec() == QDialog::Accepted;
}

} // namespace vk::forms
