#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace vk::forms {

// The station's file dialogs: Qt's own dialog (the same on every desktop)
// over the core's filter "label|patterns|label|patterns...", showing the
// labels alone. Every dialog opens in the folder last used (LastFolder.h).
// A name typed into a save dialog without an extension gets the one of the
// chosen filter entry, so the file shows under that filter later.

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
    // "*.BIN" or "BIN": added to a name without an extension when the
    // filter entry has no extension of its own ("*.*").
    const char* defaultExtension = "";
    // A check box under the dialog (its form name and caption), unticked
    // at the start; none when checkBoxName is null.
    const char* checkBoxName = nullptr;
    const char* checkBoxCaption = "";
};

struct ChosenFile
{
    std::string path;
    // The 1-based filter entry the operator chose; 0 when the dialog named
    // a filter that is none of the entries.
    int filterEntry;
    bool checkBoxTicked = false;
};

// Runs the dialog modally; the chosen file, or nothing when cancelled.
std::optional<ChosenFile> RunFileDialog(QWidget* parent, const FileDialogSetup& setup);

// The 1-based entry of the core's `filter` that a dialog's selected name
// filter names, or 0. Qt gives the whole filter "label (patterns)" or,
// with HideNameFilterDetails, the label alone (Qt 6.4 does the latter), so
// both are recognised.
int FilterEntry(const char* filter, const QString& selectedNameFilter);

// The extension a save dialog adds for the 1-based entry of the core's
// `filter`: that of its first pattern with a plain one ("*.Hex;*.S1*" gives
// "Hex"); empty for "*.*" or an entry that is none.
QString FilterExtension(const char* filter, int entry);

} // namespace vk::forms
