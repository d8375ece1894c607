/*
 * Runs Qt's widget file dialog over the core's "label|patterns" filter and maps the outcome back
 * into the core's terms. RunFileDialog builds the name filters with NameFilters, preselects the
 * 1-based default entry, opens in LastFolder and can add a check box. On accept it remembers the
 * folder and returns the path with the entry that FilterEntry finds. In save mode
 * StationFileDialog recomputes the default suffix at the moment of acceptance from the filter then
 * selected, using FilterExtension.
 */
#include "forms/FileDialog.h"

#include "forms/DialogKit.h"
#include "forms/LastFolder.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>

namespace vk::forms {

namespace {

// Qt's dialog with the extension of the chosen filter entry: set as the
// default suffix at the moment the operator accepts, so that Qt adds it
// before it asks whether to replace an existing file of that name.
class StationFileDialog : public QFileDialog
{
public:
    StationFileDialog(QWidget* parent, const FileDialogSetup& setup)
        : QFileDialog(parent)
        , setup_(setup)
    { }

    void accept() override
    {
        // Only save dialogs get a suffix; an open dialog picks an existing name as it stands.
        if (acceptMode() == AcceptSave) {
            const QString extension
                = FilterExtension(setup_.filter, FilterEntry(setup_.filter, selectedNameFilter()));
            // For example, with the filter "Hex|*.Hex|All|*.*", choosing "All" gives an empty
            // extension, so the setup's default extension is added instead.
            setDefaultSuffix(extension.isEmpty() ? DefaultExtension(setup_) : extension);
        }
        QFileDialog::accept();
    }

    static QString DefaultExtension(const FileDialogSetup& setup)
    {
        QString extension = Q(setup.defaultExtension);
        // "*.BIN" and "BIN" both come out as "BIN".
        if (extension.startsWith(QStringLiteral("*.")))
            extension.remove(0, 2);
        return extension;
    }

private:
    // A reference to the caller's setup. It stays valid because RunFileDialog keeps both the setup
    // and the dialog for the dialog's whole run.
    const FileDialogSetup& setup_;
};

} // namespace

std::optional<ChosenFile> RunFileDialog(QWidget* parent, const FileDialogSetup& setup)
{
    StationFileDialog dialog(parent, setup);
    dialog.setObjectName(Q(setup.name));
    // Qt's own widget dialog is what gives the grid layout the check box is added to below, and
    // the same look on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const bool save = setup.mode == FileDialogMode::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(
        setup.mode == FileDialogMode::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = NameFilters(setup.filter);
    dialog.setNameFilters(filters);
    // An entry outside 1…filter count leaves Qt's first filter selected.
    if (setup.defaultFilter >= 1 && setup.defaultFilter <= filters.size())
        dialog.selectNameFilter(filters[setup.defaultFilter - 1]);
    // This is the suffix for a dialog whose accept does not recompute it. In save mode accept()
    // replaces it from the filter selected at that moment.
    dialog.setDefaultSuffix(StationFileDialog::DefaultExtension(setup));
    if (const QString folder = LastFolder(); !folder.isEmpty())
        dialog.setDirectory(folder);
    QCheckBox* checkBox = nullptr;
    // If the layout is not a grid, or no check box is asked for, none is added and checkBoxTicked
    // comes back false.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && setup.checkBoxName) {
        checkBox = new QCheckBox(Q(setup.checkBoxCaption), &dialog);
        checkBox->setObjectName(Q(setup.checkBoxName));
        // The check box goes on a new row under the existing ones; a column span of -1 stretches
        // it to the grid's last column.
        grid->addWidget(checkBox, grid->rowCount(), 0, 1, -1);
    }
    // Cancelling and an empty selection both give nullopt, and the folder is then not remembered.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().front();
    RememberFolderOf(chosen);
    return ChosenFile { chosen.toStdString(),
        FilterEntry(setup.filter, dialog.selectedNameFilter()),
        checkBox != nullptr && checkBox->isChecked() };
}

int FilterEntry(const char* filter, const QString& selectedNameFilter)
{
    // simplified() trims the text and collapses inner whitespace on both sides of the comparison,
    // so spacing differences do not stop a match.
    const QString selected = selectedNameFilter.simplified();
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    const QStringList filters = NameFilters(filter);
    for (int entry = 0; entry < filters.size(); ++entry)
        if (selected == filters[entry].simplified() || selected == parts[2 * entry].simplified())
            return entry + 1;
    return 0;
}

QString FilterExtension(const char* filter, int entry)
{
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    // Entry n's patterns are parts[2n−1], so n must be at least 1 and 2n no more than the number
    // of parts; anything else gives an empty extension.
    if (entry < 1 || 2 * entry > parts.size())
        return {};
    for (const QString& pattern :
        parts[2 * entry - 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The part after the first dot: "*.S1*" gives "S1*", which the '*' check rejects, while
        // "*.Hex" gives "Hex".
        const QString extension = pattern.trimmed().section(QLatin1Char('.'), 1);
        if (pattern.trimmed().startsWith(QStringLiteral("*.")) && !extension.isEmpty()
            && !extension.contains(QLatin1Char('*')) && !extension.contains(QLatin1Char('?')))
            return extension;
    }
    return {};
}

} // namespace vk::forms
