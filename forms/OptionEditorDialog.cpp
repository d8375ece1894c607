/*
 * Builds one grid row per field of the session: a spin box for Spin fields, a titled radio group
 * for Choice fields when choices is RadioGroups, and a combo box for every other field. Each
 * control writes the operator's change straight into its FieldState through a lambda that holds a
 * reference to that state, so the session and its fields must stay in place while the dialog
 * lives. OK and Cancel only accept or reject; they neither copy nor undo values.
 */
#include "forms/OptionEditorDialog.h"

#include "forms/DialogKit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vk::forms {

OptionEditorDialog::OptionEditorDialog(
    chips::OptionEditorSession& session, Choices choices, QWidget* parent)
    : QDialog(parent)
    , session_(session)
{
    // The form's name is its class name without the leading "T".
    const std::string formName
        = session.formClass.substr(session.formClass.starts_with('T') ? 1 : 0);
    SetUpDialog(*this, formName.c_str(), Q(session.caption));

    auto* grid = new QGridLayout;
    int row = 0;
    for (chips::FieldState& state : session_.fields) {
        const chips::OptionField& field = *state.field;
        QWidget* control = nullptr;
        QLabel* label = nullptr;
        if (field.kind == chips::FieldKind::Spin) {
            auto* spin = new QSpinBox;
            spin->setRange(0, field.MaxValue());
            // The value is set before connecting, so filling in the starting value writes nothing
            // back into the state.
            spin->setValue(state.value);
            connect(
                spin, &QSpinBox::valueChanged, this, [&state](int value) { state.value = value; });
            control = spin;
        } else if (choices == Choices::RadioGroups && field.kind == chips::FieldKind::Choice) {
            QStringList items;
            for (std::string_view item : field.items)
                items << Q(item);
            QButtonGroup* group = nullptr;
            const std::string name(field.control);
            control = MakeRadioGroup(name.c_str(), Q(field.label), items, 1, group);
            // The button whose id equals the state's value starts checked; a value with no button
            // of that id leaves every button unchecked.
            if (QAbstractButton* button = group->button(state.value))
                button->setChecked(true);
            // A click counts as a change even when it picks the shown item.
            connect(group, &QButtonGroup::idClicked, this, [this, &state](int id) {
                state.value = id;
                session_.choiceClicked = true;
            });
        } else {
            auto* combo = new QComboBox;
            for (std::string_view item : field.items)
                combo->addItem(Q(item));
            combo->setCurrentIndex(state.value);
            connect(combo, &QComboBox::currentIndexChanged, this,
                [&state](int index) { state.value = index; });
            control = combo;
        }
        control->setObjectName(Q(field.control));
        // A group box carries its own title, so it spans both columns, as does a field without a
        // label, instead of getting a label cell.
        if (!field.label.empty() && qobject_cast<QGroupBox*>(control) == nullptr) {
            label = new QLabel(Q(field.label));
            label->setObjectName(Q(field.control) + QStringLiteral("Label"));
            label->setBuddy(control);
            grid->addWidget(label, row, 0);
            grid->addWidget(control, row, 1);
        } else {
            grid->addWidget(control, row, 0, 1, 2);
        }
        // Hidden rather than left out, so each field keeps its own row.
        control->setVisible(state.visible);
        if (label != nullptr)
            label->setVisible(state.visible);
        ++row;
    }
    grid->setColumnStretch(1, 1);

    auto* ok = MakeButton("BitBtnOK", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = MakeButton("BitBtnCancel", QStringLiteral("Cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(ButtonRow({ ok, cancel }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace vk::forms
