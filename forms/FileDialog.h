#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace vk::forms {

// The station's file dialogs: Qt's own dialog (the same on every desktop)
// over the core's filter "label|patterns|label|patterns...", showing the
// labels alone.

enum class FileDialogMode {
    Open, // an existing file
    OpenOrCreate, // an existing file or a new name
    Save,
};

struct FileDialogSetup
{
    const char* name; // the form's dialog name (objectName)
    FileDialogMode mode;
    const char* filter; // the core's filter
    int defaultFilter = 1; // 1-based entry shown first
    const char* defaultExtension = ""; // "*.BIN" or "BIN"; added to a name without one
};

struct ChosenFile
{
    std::string path;
    // The 1-based filter entry the operator chose; 0 when the dialog named
    // a filter that is none of the entries.
    int filterEntry;
};

// Runs the dialog modally; the chosen file, or nothing when cancelled.
std::optional<ChosenFile> RunFileDialog(QWidget* parent, const FileDialogSetup& setup);

// The 1-based entry of the core's `filter` that a dialog's selected name
// filter names, or 0. Qt gives the whole filter "label (patterns)" or,
// with HideNameFilterDetails, the label alone (Qt 6.4 does the latter), so
// both are recognised.
int FilterEntry(const char* filter, const QString& selectedNameFilter);

} // namespace vk::forms
