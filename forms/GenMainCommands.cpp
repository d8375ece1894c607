// The operator's commands from the buttons and menus, and the file
// dialogs of the load and save commands.
#include "forms/GenMainXVS.h"

#include "app/CommandPage.h"
#include "app/JobSeries.h"
#include "app/ProjectCommands.h"
#include "app/ShiftReport.h"
#include "chips/OptionDisplays.h"
#include "data/FileDialogs.h"
#include "data/ObjectFileLoad.h"
#include "data/SaveCommands.h"
#include "forms/FileDialog.h"
#include "forms/ShiftPage.h"
#include "forms/SealJobDialog.h"
#include "forms/SetOfsAddr.h"
#include "report/ReportFiles.h"

#include <QTabWidget>

#include <chrono>

namespace vk::forms {

void GenMainXVS::RunCommand(void (app::StationApp::*command)(), bool showChipSetting)
{
    // The chip settings tab is brought forward first only when the caller asks and PageForCommand
    // maps this command on the current page to ChipSetting.
    if (showChipSetting
        && app::PageForCommand(CurrentPage(), command) == app::MainPage::ChipSetting)
        pageControl_->setCurrentWidget(chipSett_);
    if (command == &app::StationApp::SpdBtnVerifyClick)
        panelBtns_->setFocus(Qt::OtherFocusReason);
    ((*app_).*command)();
    ShowControls();
}

app::MainPage GenMainXVS::CurrentPage() const
{
    const QWidget* page = pageControl_->currentWidget();
    if (page == productionPage_)
        return app::MainPage::Production;
    if (page == tabSheetEep_)
        return app::MainPage::EepData;
    if (page == tabSheetCfg_)
        return app::MainPage::OptionData;
    if (page == chipSett_)
        return app::MainPage::ChipSetting;
    // Any tab not matched above, including the flash page, counts as MainFlash.
    return app::MainPage::MainFlash;
}

void GenMainXVS::LoadObjectFile(bool more)
{
    // Without a selected chip, no dialog opens and the window is not refreshed.
    if (!data::RequireSelectedChip(station_))
        return;
    const auto chosen = RunFileDialog(this,
        { "OpenDialog1", FileDialogMode::Open, data::kObjectFileFilter,
            data::kObjectFileDefaultFilter, data::kObjectFileDefaultExtension });
    // Cancelling returns before ShowControls, unlike the EEP load below, which refreshes even
    // after a cancel.
    if (!chosen)
        return;
    data::LoadHooks hooks = chips::ChipLoadHooks();
    // Only the bin offset hook is replaced, so a load that needs an offset opens SetOfsAddr over
    // this window. The other chip hooks stay as ChipLoadHooks gives them.
    hooks.chooseBinOffset = [this](core::Station& station) { RunSetOfsAddr(station, this); };
    // more chooses LoadMoreCommand; otherwise the load goes through LoadObjectFileCommand.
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
    if (const auto chosen
        = RunFileDialog(this, { "OpenDialogOTP", FileDialogMode::Open, data::kEepFileFilter }))
        data::LoadEepDataFileCommand(station_, chosen->path);
    ShowControls();
}

void GenMainXVS::SaveMemory()
{
    // Saving memory does nothing until an image is loaded. The dialog's chosen filter entry is
    // passed on with the path.
    if (!station_.shared.imageLoaded)
        return;
    if (const auto chosen
        = RunFileDialog(this, { "SaveDialog1", FileDialogMode::Save, data::kSaveFileFilter }))
        data::SaveMemoryToFilterEntry(station_, chosen->path, chosen->filterEntry);
}

void GenMainXVS::SaveEepData()
{
    // This save has no image check and uses the same dialog name as the memory save.
    if (const auto chosen
        = RunFileDialog(this, { "SaveDialog1", FileDialogMode::Save, data::kSaveFileFilter }))
        data::SaveEepDataToFile(station_, chosen->path);
}

void GenMainXVS::SaveProject()
{
    // Ticking "sealed" in the save dialog asks for the key and the unlock
    // password next.
    bool sealed = false;
    // The seal callback reads the flag that the path callback sets. If it runs before that
    // callback, or the box was unticked, it answers Plain.
    app::SavetoProjectFile1Click(
        station_,
        [this, &sealed]() -> std::optional<std::string> {
            if (const auto chosen = RunFileDialog(this,
                    { "SaveDialogPrj", FileDialogMode::Save, app::kProjectSaveFilter, 1,
                        app::kProjectDefaultExtension, "ChkBoxSealed", "sealed" })) {
                sealed = chosen->checkBoxTicked;
                return chosen->path;
            }
            return std::nullopt;
        },
        [this, &sealed](app::SealChoice& choice) {
            if (!sealed)
                return app::SealAnswer::Plain;
            const records::SerialSeries series = app::JobSeries(station_);
            // The suggested series name is built from the chip and address of the station's job
            // series.
            return AskSealJob(this, choice, app::DefaultSeriesName(series.chip, series.address));
        });
    ShowControls();
}

void GenMainXVS::LoadProject()
{
    if (const auto chosen = RunFileDialog(this,
            { "OpenDialogPrj", FileDialogMode::Open, app::kProjectOpenFilter, 1,
                app::kProjectDefaultExtension }))
        if (app::OpenProject(station_, chosen->path))
            app_->Project().Set(chosen->path); // the records name it
    ShowControls();
}

void GenMainXVS::SaveShiftReport()
{
    const auto chosen = RunFileDialog(
        this, { "SaveDialogReport", FileDialogMode::Save, app::kShiftReportFilter, 1, "*.pdf" });
    if (!chosen)
        return;
    const records::ReportRead read = app::ReadShiftReport(*app_, std::chrono::system_clock::now());
    // If reading the report fails, no files are written. The chosen path stands as the PDF path,
    // with an empty CSV path and the read error.
    const report::ReportFiles files = read.read.ok
        ? report::SaveReportFiles(read.report, app::kShiftReportTitle, chosen->path)
        : report::ReportFiles { chosen->path, {}, read.read.error };
    const std::string outcome
        = app::ShiftReportOutcome(files.pdfPath, files.csvPath, files.error, read.report);
    // The outcome is always logged; an error box appears only when there is an error.
    core::LogMessage(station_, outcome);
    if (!files.error.empty())
        station_.ui.ShowMessage(core::MessageKind::Error, outcome, core::MessageButtons::Ok);
}

// Closing asks first while programmers are busy (closeEvent); the
// channels close once it has been agreed.
void GenMainXVS::Exit()
{
    close();
}

} // namespace vk::forms
