// The operator's commands from the buttons and menus, and the file
// dialogs of the load and save commands.
#include "forms/GenMainXVS.h"

#include "app/ProjectCommands.h"
#include "chips/OptionDisplays.h"
#include "data/FileDialogs.h"
#include "data/ObjectFileLoad.h"
#include "data/SaveCommands.h"
#include "forms/DialogKit.h"
#include "forms/SetOfsAddr.h"

#include <QFileDialog>
#include <QTabWidget>

namespace vk::forms {

void GenMainXVS::RunCommand(void (app::StationApp::*command)(), bool showChipSetting)
{
    if (showChipSetting)
        pageControl_->setCurrentWidget(chipSett_);
    if (command == &app::StationApp::SpdBtnVerifyClick)
        panelBtns_->setFocus(Qt::OtherFocusReason);
    ((*app_).*command)();
    ShowControls();
}

void GenMainXVS::LoadObjectFile(bool more)
{
    if (!data::RequireSelectedChip(station_))
        return;
    const auto chosen = RunFileDialog("OpenDialog1", false, data::kObjectFileFilter, data::kObjectFileDefaultFilter,
        data::kObjectFileDefaultExtension);
    if (!chosen)
        return;
    data::LoadHooks hooks = chips::ChipLoadHooks();
    hooks.chooseBinOffset = [this](core::Station& station) { RunSetOfsAddr(station, this); };
    if (more)
        data::LoadMoreCommand(station_, chosen->path, hooks);
    else
        data::LoadObjectFileCommand(station_, chosen->path, hooks);
    ShowControls();
}

void GenMainXVS::LoadEepDataFile()
{
    if (!data::RequireSelectedChip(station_))
        return;
    if (const auto chosen = RunFileDialog("OpenDialogOTP", false, data::kEepFileFilter, 1, ""))
        data::LoadEepDataFileCommand(station_, chosen->path);
    ShowControls();
}

void GenMainXVS::SaveMemory()
{
    if (!station_.shared.imageLoaded)
        return;
    if (const auto chosen = RunFileDialog("SaveDialog1", true, data::kSaveFileFilter, 1, ""))
        data::SaveMemoryToFile(station_, chosen->path, static_cast<data::SaveFormat>(chosen->filterIndex - 1));
}

void GenMainXVS::SaveEepData()
{
    if (const auto chosen = RunFileDialog("SaveDialog1", true, data::kSaveFileFilter, 1, ""))
        data::SaveEepDataToFile(station_, chosen->path);
}

void GenMainXVS::SaveProject()
{
    app::SavetoProjectFile1Click(station_, [this]() -> std::optional<std::string> {
        if (const auto chosen = RunFileDialog("SaveDialogPrj", true, app::kProjectSaveFilter, 1, ""))
            return chosen->path;
        return std::nullopt;
    });
    ShowControls();
}

void GenMainXVS::LoadProject()
{
    if (const auto chosen
        = RunFileDialog("OpenDialogPrj", false, app::kProjectOpenFilter, 1, app::kProjectDefaultExtension))
        app::OpenProject(station_, chosen->path);
    ShowControls();
}

void GenMainXVS::Exit()
{
    app_->CloseChannels();
    close();
}

std::optional<GenMainXVS::ChosenFile> GenMainXVS::RunFileDialog(
    const char* name, bool save, const char* filter, int defaultFilter, const char* defaultExtension)
{
    QFileDialog dialog(this);
    dialog.setObjectName(Q(name));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(filter);
    dialog.setNameFilters(filters);
    if (defaultFilter >= 1 && defaultFilter <= filters.size())
        dialog.selectNameFilter(filters[defaultFilter - 1]);
    QString extension = Q(defaultExtension);
    if (extension.startsWith(QStringLiteral("*.")))
        extension.remove(0, 2);
    dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ChosenFile { dialog.selectedFiles().front().toStdString(),
        static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1 };
}

} // namespace vk::forms
