/*
 * Small builders that every station dialog uses. Each builder names its widget from the form name,
 * so objectName matches the form.
 */
#include "forms/DialogKit.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>

namespace vk::forms {

QGroupBox* MakeRadioGroup(const char* name, const QString& caption, const QStringList& items,
    int columns, QButtonGroup*& group)
{
    auto* box = new QGroupBox(caption);
    box->setObjectName(Q(name));
    group = new QButtonGroup(box);
    group->setObjectName(Q(name) + QStringLiteral("Items"));
    auto* layout = new QGridLayout(box);
    // Ids run 0, 1, 2… in item order and fill the grid row by row. With 2 columns, item 2 lands at
    // row 1, column 0. columns must be at least 1 for the division.
    int id = 0;
    for (const QString& item : items) {
        auto* radio = new QRadioButton(item);
        radio->setObjectName(Q(name) + QString::number(id));
        group->addButton(radio, id);
        layout->addWidget(radio, id / columns, id % columns);
        ++id;
    }
    return box;
}

QPushButton* MakeButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(Q(name));
    return button;
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

QStringList NameFilters(const char* filter)
{
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read as label/patterns pairs, and a trailing label without patterns is dropped.
    // For example, "Hex|*.Hex;*.S1*" gives "Hex (*.Hex *.S1*)", because empty ';' pieces are
    // skipped and the patterns are joined with spaces.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
                + QLatin1Char(')');
    }
    return filters;
}

void SetUpDialog(QDialog& dialog, const char* formName, const QString& caption)
{
    dialog.setObjectName(Q(formName));
    dialog.setWindowTitle(caption);
    dialog.setModal(true);
    // Clears the title-bar context-help button that Qt can add to dialogs on Windows.
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

} // namespace vk::forms
