// The start-up sequence that runs when the main window is first shown.
#include "app/StationApp.h"

#include "app/GaugeLayout.h"
#include "app/JobFileCheck.h"
#include "app/ProductionRefusal.h"
#include "app/ProgramDirectory.h"
#include "chips/ApplyChip.h"
#include "core/Format.h"
#include "data/ConfigSections.h"
#include "data/FileResult.h"
#include "link/FirmwareFile.h"
#include "seal/StationPolicy.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace vk::app {

namespace {

void SetChipDefaults(core::Station& station)
{
    core::SelectedChip& chip = station.chip;
    chip.flashSizeKB = 128;
    chip.optionSize = 1024;
    chip.eepSize = 0;
    chip.OptionStartAddr = 0x1FFFF800;
    chip.modeFlags = chip.supplyFlags = chip.signalFlags = chip.featureFlags = 0;
    chip.chipFlags1 = chip.pageClass = chip.chipFlags2 = 0;
    chip.reservedParam0 = chip.reservedParam1 = 0;
    chip.modelCode = 0x53;
    station.shared.ReadLength = 64;
    station.shared.serial.SNAddress = 0xFFFFFF;
    station.shared.chipConfirmed = false;
    station.shared.imageLoaded = false;
    station.controls.MCUNameEdit = "请选择目标MCU的型号...";
    station.controls.TabSheetEEPVisible = false;
    std::fill(station.images.FlashImage.begin(), station.images.FlashImage.end(), 0xFF);
    std::fill(station.images.EepImage.begin(), station.images.EepImage.end(), 0xFF);
    std::fill(station.images.OptionImage.begin(), station.images.OptionImage.end(), 0x00);
}

void LayOutGauges(core::Station& station)
{
    const GaugeLayout layout = GaugeLayoutFor(station.shared.slotCount);
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        station.gauges[slot].visible = slot < layout.visible;
        core::RefreshGauge(station, slot);
    }
}

// Names once what ConfigVkg.ini holds that the station does not read, so
// that a misspelt section or key does not quietly leave a setting off.
void NameUnknownSettings(core::Station& station)
{
    const std::string path = station.shared.appDir + "ConfigVkg.ini";
    std::string text;
    if (!data::ReadWholeFile(path, text).ok)
        return;
    for (const std::string& unknown : data::UnknownSettings(text))
        core::LogMessage(station, path + ": " + unknown + ".");
}

} // namespace

void StationApp::DeleteOldResultFile(bool batchRun)
{
    const std::string path = station_.shared.appDir + kResultFile;
    std::error_code error;
    if (std::filesystem::remove(path, error) || !error)
        return;
    // Left in place, the file would claim that this run succeeded.
    const std::string text = core::Format(
        "Cannot delete \"%s\" left by an earlier run: %s.", path.c_str(), error.message().c_str());
    if (batchRun)
        FailBatch(text + " Batch download not started; delete it, then start again.");
    else
        core::LogMessage(station_, text);
}

void StationApp::CheckProductionAllowed()
{
    core::Station& st = station_;
    // The installed policy, unless the owner (a test) chose one.
    if (st.policy.folder.empty())
        st.policy = seal::ReadInstalledPolicy();
    st.productionRefused = ProductionRefusal(st.policy, st.shared.appDir, logFolder_, ::geteuid());
    if (st.productionRefused.empty()) {
        // A batch run's upgrades are held back when its job is sealed: the
        // job is checked now, before the search may start one.
        if (st.shared.batchMode)
            sealedRun_ = CheckJobFile(st.policy, st.shared.appDir, st.shared.projectArg).Sealed();
        return;
    }
    const std::string text = "This station does not produce: " + st.productionRefused
        + ". No job opens and no programmer is written until this is mended.";
    if (st.shared.batchMode) {
        FailBatch(text);
        return;
    }
    core::LogMessage(st, text);
    st.ui.ShowMessage(core::MessageKind::Error, text, core::MessageButtons::Ok);
}

void StationApp::StartUp(const std::vector<std::string>& args)
{
    core::Station& st = station_;
    core::Controls& controls = st.controls;
    // Every fixed-name file is found from here on: an owner that did not
    // choose a directory gets the program's own (or VKGEN_HOME).
    if (st.shared.appDir.empty())
        st.shared.appDir = ProgramDirectory();
    controls.PageControlSetActivePage = 2;
    st.ui.AppendMemoLine("");
    st.shared.slotCount = 1;
    logSettings_ = data::ReadLogConfig(st.shared.appDir);

    SetChipDefaults(st);
    core::ResetSharedState(st);
    // The command line is read before anything can show a box: a batch run
    // with "OFF" has nobody at the screen to answer one.
    st.shared.exitAfterDownload = false;
    st.shared.batchMode = !args.empty();
    const BatchArguments batchArgs = ReadBatchArguments(args);
    batchChecksum_ = batchArgs.checksum;
    if (st.shared.batchMode) {
        st.shared.downloadOkCount = 0;
        st.shared.projectArg = batchArgs.project;
        st.shared.exitAfterDownload = batchArgs.off;
    }
    discovery_.ListPorts();
    NameUnknownSettings(st);
    st.chip.chipFamily = 0;

    batch_.Reset();
    batchEnded_ = false;
    upgradeHeld_.clear();
    DeleteOldResultFile(!args.empty());
    if (st.shared.batchMode && !batchArgs.error.empty())
        FailBatch(batchArgs.error + "; nothing was downloaded.");
    LayOutGauges(st);
    core::LogMessage(st, "Hello VelkorGenX User! ------ ");
    CheckProductionAllowed();
    ledger_.Choose(st.shared.appDir);
    shift_.ChooseYieldAlarm(st.shared.appDir);

    const std::string firmwarePath = st.shared.appDir + link::kFirmwareFileName;
    if (std::filesystem::exists(firmwarePath)) {
        link::LoadFirmwareFile(st, firmwarePath);
    } else {
        st.shared.firmwareAvailable = false;
        core::LogMessage(st, "File of \"" + firmwarePath + "\" not Found!");
        st.ui.ShowMessage(core::MessageKind::Plain, "文件\"" + firmwarePath + "\"没有找到，请确认！", core::MessageButtons::Ok);
    }

    if (st.shared.batchMode)
        chips::HideOperatorOnlyButtons(controls);
    st.ui.ControlsChanged();

    st.shared.searchPending = true;
    timer2Enabled_ = true;
}

} // namespace vk::app
