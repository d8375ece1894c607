/*
 * Keeps one folder in a small INI-style file that is read and rewritten by hand, line by line.
 * ReadLines loads the UTF-8 lines and KeyLine finds the key inside its section. LastFolder reads
 * the value back, and RememberFolderOf changes or adds that one line and writes every line again
 * with CR LF endings. A missing or unreadable file reads as no lines.
 */
#include "forms/LastFolder.h"

#include "app/ProgramDirectory.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace vk::forms {

namespace {

const QString kSection = QStringLiteral("[FileDialogs]");
const QString kKey = QStringLiteral("LastFolder=");

QString SettingsPath()
{
    return QString::fromStdString(app::ProgramDirectory()) + QStringLiteral("VKGenKFX.ini");
}

QStringList ReadLines()
{
    QFile file(SettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // With the CRs gone, a CR LF file splits on LF alone, and no line keeps a CR that would make
    // the comparisons with kSection and kKey fail.
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final newline leaves one empty string at the end; dropping it keeps each rewrite from
    // adding a blank line.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The index of the key's line in the section, or -1.
qsizetype KeyLine(const QStringList& lines)
{
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Any bracketed line starts a new section, and only an exact kSection turns matching on,
        // so the key under another section is skipped; the first match wins.
        if (lines[i].startsWith(QLatin1Char('[')))
            inSection = lines[i] == kSection;
        else if (inSection && lines[i].startsWith(kKey))
            return i;
    }
    return -1;
}

} // namespace

QString LastFolder()
{
    const QStringList lines = ReadLines();
    const qsizetype at = KeyLine(lines);
    if (at < 0)
        return {};
    const QString folder = lines[at].mid(kKey.size());
    return QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolderOf(const QString& chosenFile)
{
    const QString folder = QFileInfo(chosenFile).absolutePath();
    QStringList lines = ReadLines();
    const qsizetype at = KeyLine(lines);
    if (at >= 0) {
        if (lines[at] == kKey + folder)
            return;
        lines[at] = kKey + folder;
    } else {
        qsizetype header = lines.indexOf(kSection);
        if (header < 0) {
            lines << kSection;
            header = lines.size() - 1;
        }
        lines.insert(header + 1, kKey + folder);
    }
    // QSaveFile replaces the file only on commit, so a failed write leaves the old settings in
    // place.
    QSaveFile file(SettingsPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    file.commit();
}

} // namespace vk::forms
