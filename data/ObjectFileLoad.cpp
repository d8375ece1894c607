#include "data/ObjectFileLoad.h"

#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/BinFileLoad.h"
#include "data/ChecksumReports.h"
#include "data/HexDigits.h"
#include "data/HexViews.h"
#include "data/ObjectFileType.h"
#include "data/SocProject.h"
#include "data/TextFileLoad.h"

#include <algorithm>

namespace vk::data {

namespace {

constexpr std::size_t kFlashBlankSize = 0x200800;

std::string UpperExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return core::UpperCase(path.substr(dot));
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsKf8(const core::SelectedChip& chip)
{
    return chip.chipFamily == core::kFamilyChipOn && chip.chipVariant < 0x80;
}

bool IsKf32(const core::SelectedChip& chip)
{
    return chip.chipFamily == core::kFamilyChipOn && chip.chipVariant >= 0x80;
}

void ShowFileError(core::Station& station, const FileResult& file)
{
    station.ui.ShowMessage(core::MessageKind::Error, file.error, core::MessageButtons::Ok);
}

// A load that did not complete (unreadable file, Abort on a line error, a
// SoC project that is not one or is cut short) leaves images that were
// blanked or partly written: nothing may be programmed, downloaded or saved
// from them until a load completes.
void MarkNothingLoaded(core::Station& station, const std::string& path)
{
    station.shared.imageLoaded = false;
    station.controls.HexViewer.rowCount = 0;
    station.ui.ImageViewChanged(core::ImageView::Flash);
    station.ui.SetStatusPanel(0, "文件校验和：");
    station.ui.SetStatusPanel(1, "芯片校验和：");
    station.ui.SetStatusPanel(2, "Not loaded: " + path);
    core::LogMessage(station,
        core::Format("File \"%s\" did not load completely: no image is loaded. Load an object file "
                     "again before programming or downloading.",
            path.c_str()));
    station.ui.ControlsChanged();
}

// Tells the operator how much of the file lies past the chip's flash: it
// is kept in the image as loaded, but no programmer writes it to the chip.
void ReportBytesBeyondChip(core::Station& station, const std::string& path, std::uint64_t count)
{
    if (count == 0)
        return;
    core::LogMessage(station,
        core::Format("%llu bytes of \"%s\" lie beyond the chip's flash end 0x%0.8x and will not be "
                     "programmed.",
            static_cast<unsigned long long>(count), path.c_str(), station.chip.flashEnd));
}

FileResult NoDataFailure(const std::string& path)
{
    return FileResult::Failed(
        core::Format("\"%s\" holds no data record: nothing is loaded from it.", path.c_str()));
}

// Loads a raw binary into FlashImage at BinLoadOffset (rounded down to 16).
FileResult LoadFlashBin(core::Station& station, const std::string& path, const LoadHooks& hooks)
{
    if (hooks.chooseBinOffset)
        hooks.chooseBinOffset(station);
    core::Images& images = station.images;
    const core::SelectedChip& chip = station.chip;
    const std::uint32_t placed = images.BinLoadOffset / 16 * 16;
    const std::span<std::uint8_t> target = placed < images.FlashImage.size()
        ? std::span(images.FlashImage).subspan(placed)
        : std::span<std::uint8_t>();
    std::uint32_t lastOffset = 0;
    const BinLoadResult load = LoadBinFileSum(path, target, lastOffset, images.FileSum);
    if (!load.file.ok)
        return load.file;
    if (lastOffset == 0xFFFFFFFF)
        return NoDataFailure(path);
    // The range is where the bytes went: from the (rounded) offset on.
    const std::uint64_t lastPlaced = std::uint64_t { placed } + lastOffset;
    const std::uint64_t chipSize = std::uint64_t { chip.flashSizeKB } * 1024;
    images.DataStartAddr = chip.flashStart + placed;
    if (lastPlaced >= chipSize) {
        station.ui.ShowMessage(core::MessageKind::Plain, "Data Out of chip address!", core::MessageButtons::Ok);
        ReportBytesBeyondChip(
            station, path, lastPlaced + 1 - std::max(chipSize, std::uint64_t { placed }));
    }
    images.DataEndAddr = static_cast<std::uint32_t>(chip.flashStart + lastPlaced);
    if (load.dropped)
        ReportDroppedData(station, chip.flashStart + placed + load.firstDroppedOffset);
    return {};
}

// Reads an Intel HEX or S-record file into the images; a file without a
// single data record is a failed load.
FileResult LoadFlashText(
    core::Station& station, ObjectFileType type, const std::string& path, bool& complete)
{
    core::Images& images = station.images;
    const auto load = type == ObjectFileType::IntelHex ? LoadHexFile : LoadSRecordFile;
    const TextLoadResult text = load(station, path, station.chip.flashStart, images.FlashImage,
        images.DataStartAddr, images.DataEndAddr, images.FileSum);
    complete = !text.aborted;
    if (!text.file.ok || text.aborted)
        return text.file;
    if (text.dataRecords == 0)
        return NoDataFailure(path);
    ReportBytesBeyondChip(station, path, text.bytesBeyondFlash);
    return {};
}

// The reader for a file: its extension when it is one of ours, else its
// content; an error naming the file when neither tells.
FileResult TypeOfFile(const std::string& path, ObjectFileType& type)
{
    type = TypeByExtension(UpperExtension(path));
    if (type != ObjectFileType::Unknown)
        return {};
    std::string text;
    if (FileResult read = ReadWholeFile(path, text); !read.ok)
        return read;
    type = TypeByContent(text);
    if (type != ObjectFileType::Unknown)
        return {};
    return FileResult::Failed(
        core::Format("Cannot load \"%s\": unknown file type. Object files are Intel HEX, "
                     "S-records, SoC projects or raw binaries named *.bin.",
            path.c_str()));
}

} // namespace

bool RequireSelectedChip(core::Station& station)
{
    if (station.shared.chipConfirmed)
        return true;
    station.ui.ShowMessage(core::MessageKind::Information, "请先选择芯片型号！", core::MessageButtons::Ok);
    return false;
}

bool LoadObjectFile(core::Station& station, const std::string& path, const LoadHooks& hooks)
{
    core::Images& images = station.images;
    core::SelectedChip& chip = station.chip;
    core::Controls& controls = station.controls;
    // The images are about to change: they count as loaded again only when
    // this load completes (refreshing the flash view below marks them).
    station.shared.imageLoaded = false;
    images.OptionDataLoaded = false;

    bool socAskedForOptions = false;
    bool complete = true;
    ObjectFileType type = ObjectFileType::Unknown;
    FileResult file = TypeOfFile(path, type);
    if (file.ok) {
        switch (type) {
        case ObjectFileType::IntelHex:
        case ObjectFileType::SRecord:
            file = LoadFlashText(station, type, path, complete);
            break;
        case ObjectFileType::SocProject: {
            const SocProjectLoad load = LoadSocProject(station, path);
            file = load.file;
            complete = load.result == kSocProjectOk;
            socAskedForOptions = images.socOptionRequest;
            break;
        }
        case ObjectFileType::Binary:
            file = LoadFlashBin(station, path, hooks);
            break;
        case ObjectFileType::Unknown: // TypeOfFile has reported it
            break;
        }
    }
    if (!file.ok)
        ShowFileError(station, file);
    if (!file.ok || !complete) {
        MarkNothingLoaded(station, path);
        return false;
    }

    if (IsKf8(chip) && images.OptionDataLoaded) {
        chip.optionCode0 = images.OptionImage[0];
        chip.optionCode1 = images.OptionImage[1];
        controls.CheckBoxOpt = true;
        if (hooks.decodeKf8OptionCodes)
            hooks.decodeKf8OptionCodes(station);
    }
    controls.ChkBoxEEP = station.shared.withEep;
    controls.CheckBoxOpt = images.OptionDataLoaded || socAskedForOptions;

    ReportFlashChecksums(station);
    RefreshFlashView(station, chip.flashStart, chip.flashEnd);
    if (chip.eepSize > 0)
        ReportEepChecksums(station);
    if (IsKf32(chip)) {
        if (hooks.showKf32OptionData)
            hooks.showKf32OptionData(station);
    } else if (chip.optionKind != 0) {
        RefreshOptionView(station);
    }
    station.ui.ControlsChanged();
    return true;
}

void LoadObjectFileCommand(core::Station& station, const std::string& path, const LoadHooks& hooks)
{
    if (!core::MayChangeJob(station, "Load Object File") || !core::MayLoadUnsealedData(station, "Load Object File") || !RequireSelectedChip(station))
        return;
    core::LogMessage(station, core::Format("File \"%s\" has been loaded!", path.c_str()));
    const std::uint8_t blank = BlankValue(station.controls.RadioGrpBKF);
    core::Images& images = station.images;
    std::fill_n(images.FlashImage.begin(), kFlashBlankSize, blank);
    std::fill(images.EepImage.begin(), images.EepImage.end(), blank);
    images.LoadedFileName = FileNameOf(path);
    images.ProjectSum.reset();
    station.controls.ProductEdit = images.LoadedFileName;
    station.ui.SetStatusPanel(2, path);
    LoadObjectFile(station, path, hooks);
}

void LoadMoreCommand(core::Station& station, const std::string& path, const LoadHooks& hooks)
{
    if (!core::MayChangeJob(station, "Load More") || !core::MayLoadUnsealedData(station, "Load More") || !RequireSelectedChip(station))
        return;
    core::LogMessage(station, core::Format("File \"%s\" has been loaded!", path.c_str()));
    LoadObjectFile(station, path, hooks);
}

void LoadEepDataFileCommand(core::Station& station, const std::string& path)
{
    if (!core::MayChangeJob(station, "Load EEP Data File") || !core::MayLoadUnsealedData(station, "Load EEP Data File") || !RequireSelectedChip(station))
        return;
    core::Images& images = station.images;
    const core::SelectedChip& chip = station.chip;
    // An EEP data file writes the EEP image and, through the option window,
    // the option image: a load that does not complete puts both back, so
    // the job loaded before stays whole and can still be programmed.
    const std::vector<std::uint8_t> eepBefore = images.EepImage;
    const std::vector<std::uint8_t> optionBefore = images.OptionImage;
    std::fill(images.EepImage.begin(), images.EepImage.end(), BlankValue(station.controls.RadioGrpBKF));
    core::LogMessage(station, core::Format("EEP Data file of \"%s\" hasn been loaded.", path.c_str()));

    // Range and sum of this load are not kept: the object file's stay.
    std::uint32_t minAddr = 0;
    std::uint32_t maxAddr = 0;
    std::uint32_t sum = 0;
    const std::string extension = UpperExtension(path);
    FileResult file;
    bool aborted = false;
    if (extension == ".HEX" || extension == ".S19" || extension == ".MOT") {
        const auto load = extension == ".HEX" ? LoadHexFile : LoadSRecordFile;
        const TextLoadResult text = load(station, path, chip.EepFileBase, images.EepImage, minAddr, maxAddr, sum);
        file = text.file;
        aborted = text.aborted;
    } else {
        const BinLoadResult load = LoadBinFile(path, images.EepImage, maxAddr);
        file = load.file;
        if (load.file.ok && load.dropped)
            ReportDroppedData(station, chip.eepStart + load.firstDroppedOffset);
    }
    if (!file.ok)
        ShowFileError(station, file);
    if (!file.ok || aborted) {
        images.EepImage = eepBefore;
        images.OptionImage = optionBefore;
        core::LogMessage(station,
            core::Format("EEP Data file \"%s\" did not load completely: the EEP and option data loaded before "
                         "are kept.",
                path.c_str()));
        return;
    }
    ReportEepChecksums(station);
}

} // namespace vk::data
