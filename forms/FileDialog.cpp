#include "forms/FileDialog.h"

#include "forms/DialogKit.h"

#include <QFileDialog>

namespace vk::forms {

std::optional<ChosenFile> RunFileDialog(QWidget* parent, const FileDialogSetup& setup)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(Q(setup.name));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const bool save = setup.mode == FileDialogMode::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(
        setup.mode == FileDialogMode::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = NameFilters(setup.filter);
    dialog.setNameFilters(filters);
    if (setup.defaultFilter >= 1 && setup.defaultFilter <= filters.size())
        dialog.selectNameFilter(filters[setup.defaultFilter - 1]);
    QString extension = Q(setup.defaultExtension);
    if (extension.startsWith(QStringLiteral("*.")))
        extension.remove(0, 2);
    dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ChosenFile { dialog.selectedFiles().front().toStdString(),
        FilterEntry(setup.filter, dialog.selectedNameFilter()) };
}

int FilterEntry(const char* filter, const QString& selectedNameFilter)
{
    const QString selected = selectedNameFilter.simplified();
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    const QStringList filters = NameFilters(filter);
    for (int entry = 0; entry < filters.size(); ++entry)
        if (selected == filters[entry].simplified() || selected == parts[2 * entry].simplified())
            return entry + 1;
    return 0;
}

} // namespace vk::forms
