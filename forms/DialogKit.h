#pragma once

#include <QDialog>
#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>

class QButtonGroup;
class QGroupBox;
class QHBoxLayout;
class QPushButton;

namespace vk::forms {

// What every dialog of the station builds its controls with. Each control
// carries its form name as objectName, so tests and tools find it.

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}
inline QString Q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// A titled radio group: the buttons, numbered from 0, in `columns` columns;
// the QButtonGroup is a child of the box, named `name` + "Items".
QGroupBox* MakeRadioGroup(const char* name, const QString& caption, const QStringList& items,
    int columns, QButtonGroup*& group);

// A push button with its form name.
QPushButton* MakeButton(const char* name, const QString& caption);

// A row of buttons aligned right, as a dialog's OK/Cancel row.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);

// The core's file filter "label|patterns|label|patterns" as Qt name
// filters, the patterns in a last pair of parentheses (where Qt reads them;
// a file dialog with HideNameFilterDetails shows the labels alone).
QStringList NameFilters(const char* filter);

// A dialog of the station: modal, fixed size, the caption and form name
// given; it lives for one use (the caller creates it, runs exec() and lets
// it go). While exec() runs, the nested event loop keeps the serial
// channels, the timers and the other slots going.
void SetUpDialog(QDialog& dialog, const char* formName, const QString& caption);

} // namespace vk::forms
