#include "app/ProjectCommands.h"

#include "app/ApplySettings.h"
#include "app/ProjectRestore.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/ChecksumReports.h"
#include "data/FileResult.h"
#include "data/HexViews.h"
#include "link/Commands.h"

#include <algorithm>

namespace vk::app {

namespace {

constexpr std::size_t kHeaderSize = 8;

void Inform(core::Station& station, const std::string& text)
{
    station.ui.ShowMessage(core::MessageKind::Information, text, core::MessageButtons::Ok);
}

// The first slot's configuration block, built as a download builds it,
// with the bytes after it; slot 0's staging area is left as it was.
std::array<std::uint8_t, data::kConfigSectionSize> ConfigSection(core::Station& station)
{
    auto& buffer = station.shared.slots[0].packetBuffer;
    std::array<std::uint8_t, kHeaderSize + data::kConfigSectionSize> saved {};
    std::copy_n(buffer.begin(), saved.size(), saved.begin());
    link::BuildConfigBlock(station, 0);
    std::array<std::uint8_t, data::kConfigSectionSize> section {};
    std::copy_n(buffer.begin() + kHeaderSize, section.size(), section.begin());
    std::copy(saved.begin(), saved.end(), buffer.begin());
    return section;
}

} // namespace

data::ProjectContents CurrentProject(core::Station& station, std::uint8_t modelCode)
{
    const core::SelectedChip& chip = station.chip;
    const core::Images& images = station.images;
    data::ProjectContents p;
    p.modelCode = modelCode;
    p.programmerName = data::ProgrammerModelName(modelCode);
    p.modelName = chip.modelName;
    p.LoadedFileName = images.LoadedFileName;
    p.FlashAcc32 = images.FlashAcc32;
    p.FileSum = images.FileSum;
    p.countLimit = station.shared.settings.countLimit;
    p.DataStartAddr = images.DataStartAddr;
    p.DataEndAddr = images.DataEndAddr;
    p.SNStep = station.shared.serial.SNStep;
    p.blankFillChoice = static_cast<std::uint8_t>(station.controls.RadioGrpBKF);
    p.chipFamily = chip.chipFamily;
    // The image holds at most 2050 KiB; a descriptor claiming more is cut
    // there rather than read past the image.
    const std::uint32_t flashBytes = std::uint32_t { chip.flashSizeKB } * 1024;
    p.flashBytes = std::min<std::uint32_t>(flashBytes, core::kFlashImageSize / 1024 * 1024);
    p.eepSize = chip.eepSize;
    p.flashStart = chip.flashStart;
    p.eepStart = chip.eepStart;
    p.OptionStartAddr = chip.OptionStartAddr;
    p.FlashAcc16 = images.FlashAcc16;
    p.FlashCrc = images.FlashCrc;
    p.EepAcc = images.EepAcc;
    p.EepCrc = images.EepCrc;
    p.OptionAcc = images.OptionAcc;
    p.OptionCrc = images.OptionCrc;
    p.config = ConfigSection(station);
    p.flash.assign(images.FlashImage.begin(), images.FlashImage.begin() + p.flashBytes);
    p.eep.assign(images.EepImage.begin(), images.EepImage.begin() + p.eepSize);
    return p;
}

bool SaveProject(core::Station& station, const std::string& path, std::uint8_t modelCode)
{
    const std::vector<std::uint8_t> bytes
        = data::EncodeProject(CurrentProject(station, modelCode), station.random);
    if (const std::string error = data::WriteFileReplacing(path, bytes); !error.empty()) {
        core::LogMessage(station, "Project file not saved: " + error);
        station.ui.ShowMessage(
            core::MessageKind::Error, "Project file not saved: " + error, core::MessageButtons::Ok);
        return false;
    }
    const std::string text = "Created Project File : " + path;
    Inform(station, text);
    core::LogMessage(station, text);
    return true;
}

void SavetoProjectFile1Click(
    core::Station& station, const std::function<std::optional<std::string>()>& runSaveDialog)
{
    if (!station.shared.chipConfirmed) {
        Inform(station, "未选择芯片型号！");
        return;
    }
    if (!station.shared.imageLoaded) {
        Inform(station, "未加载目标文件！");
        return;
    }
    const std::optional<std::string> path = runSaveDialog();
    if (!path || path->empty())
        return;
    // The blank-fill choice first, so that the block's blank-fill bit
    // agrees with the choice the file stores.
    station.chip.blankFill = station.controls.RadioGrpBKF == 0 ? 1 : 0;
    if (!ApplySettings(station))
        return;
    SaveProject(station, *path, station.chip.modelCode);
}

int ReadProject(core::Station& station, const std::string& path, data::ProjectContents& contents, ResultBox box)
{
    std::vector<std::uint8_t> bytes;
    int result = kProjectUnreadable;
    std::string message = "Cannot open project file \"" + path + "\"!";
    if (data::ReadWholeFile(path, bytes)) {
        result = data::DecodeProject(bytes, contents);
        message = data::ProjectResultMessage(result);
        if (result == data::kProjectOk) {
            // A catalogue model starts from its selection, so that what the
            // file does not store (the KF8 option class, the end of the
            // option window, the EEP file base) is what selecting the model
            // gives; the stored values are taken over it. A model the
            // catalogue does not list keeps the station's values.
            chips::SelectChipByName(station, contents.modelName);
            TakeProjectHeader(station, contents);
        }
    }
    core::LogMessage(station, message);
    if (!station.shared.batchMode && box == ResultBox::Show)
        station.ui.ShowMessage(core::MessageKind::Plain, message, core::MessageButtons::Ok);
    return result;
}

bool OpenProject(core::Station& station, const std::string& path, ResultBox box)
{
    // Allowed in production mode too: a new job arrives this way.
    if (!core::NoOperationHoldsJob(station, "Load From Project File"))
        return false;
    core::LogMessage(station,
        core::Format("Load Tarnix Project file of \"%s\" at ", path.c_str())
            + station.clock.ShortDateText());
    data::ProjectContents contents;
    if (ReadProject(station, path, contents, box) != data::kProjectOk)
        return false;
    core::SharedState& shared = station.shared;
    shared.imageLoaded = true;
    station.images.ProjectSum = contents.ProjectSum;
    shared.chipConfirmed = true;
    RestoreConfigBlock(station, contents);
    // The chip apply step puts the family's defaults in place ...
    chips::SetMCUNameEditText(station, station.chip.modelName);
    // ... and the project's own settings win over them.
    RestoreConfigBlock(station, contents);

    data::ReportFlashChecksums(station);
    data::RefreshFlashView(station, station.chip.flashStart, station.chip.flashEnd);
    if (station.chip.eepSize > 0)
        data::ReportEepChecksums(station);
    core::Controls& controls = station.controls;
    controls.ProductEdit = station.images.LoadedFileName;
    controls.RadioGrpBKF = contents.blankFillChoice & 1;
    station.ui.SetStatusPanel(2, station.images.LoadedFileName);
    data::ShowProjectChecksumStatus(station);
    // A sealed job locks its controls, any other job frees them.
    core::ShowProductionLock(station);
    return true;
}

} // namespace vk::app
