#pragma once

#include "chips/OptionEditing.h"

#include <QDialog>

namespace vk::forms {

// An option editor built from the core's field descriptors: one control per
// field of the open session (a combo box or, for editors that show their
// choices as radio groups, a titled radio group; a spin edit for a spin
// field), each named as the form names it and hidden where the session
// says so. The operator's choices go straight into the session; exec()
// returns Accepted for OK, and the caller hands the session back to the
// core. MakeOptionEditor (OptionEditors.h) picks the choices of each editor.
class OptionEditorDialog final : public QDialog
{
    Q_OBJECT

public:
    enum class Choices { ComboBoxes, RadioGroups };

    OptionEditorDialog(chips::OptionEditorSession& session, Choices choices, QWidget* parent);

private:
    chips::OptionEditorSession& session_;
};

} // namespace vk::forms
