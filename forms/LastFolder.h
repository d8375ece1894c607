#pragma once

#include <QString>

namespace vk::forms {

// The folder the station's file dialogs open in: the one the operator last
// chose a file in, with any of them, kept across runs in the program
// directory's "VKGenKFX.ini" (line "LastFolder=" of its "[FileDialogs]"
// section; UTF-8, CR LF).

// The remembered folder when it still exists; empty otherwise.
QString LastFolder();

// Remembers the folder of a chosen file. The other lines of the file are
// kept; a file that cannot be written only costs the next dialog its
// folder.
void RememberFolderOf(const QString& chosenFile);

} // namespace vk::forms
