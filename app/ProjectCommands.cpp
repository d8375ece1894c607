#include "app/ProjectCommands.h"

#include "app/ApplySettings.h"
#include "app/ProjectRestore.h"
#include "seal/UnlockPassword.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/ChecksumReports.h"
#include "data/FileResult.h"
#include "data/HexViews.h"
#include "data/JobSettings.h"
#include "link/Commands.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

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

std::vector<std::uint8_t> JobFileBytes(core::Station& station, std::uint8_t modelCode)
{
    std::vector<std::uint8_t> bytes
        = data::EncodeProject(CurrentProject(station, modelCode), station.random);
    const std::vector<std::uint8_t> settings = data::EncodeJobSettings(station.job);
    bytes.insert(bytes.end(), settings.begin(), settings.end());
    return bytes;
}

bool SaveProject(core::Station& station, const std::string& path, std::uint8_t modelCode)
{
    const std::vector<std::uint8_t> bytes = JobFileBytes(station, modelCode);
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

bool SaveSealedProject(
    core::Station& station, const std::string& path, std::uint8_t modelCode, const SealChoice& seal)
{
    const auto refuse = [&](const std::string& why) {
        const std::string text = "Sealed project file not saved: " + why;
        core::LogMessage(station, text);
        station.ui.ShowMessage(core::MessageKind::Error, text, core::MessageButtons::Ok);
        return false;
    };
    if (seal.password != seal.passwordAgain)
        return refuse("the two passwords differ");
    if (std::string problem = seal::UnlockPasswordProblem(seal.password); !problem.empty())
        return refuse(problem);
    if (!seal.series.empty())
        if (const std::string problem = data::SeriesNameProblem(seal.series); !problem.empty())
            return refuse(problem);
    std::string error;
    const std::optional<seal::SigningKey> key = seal::ReadSigningKey(seal.keyPath, error);
    if (!key)
        return refuse(error);
    const data::ProjectContents contents = CurrentProject(station, modelCode);
    std::vector<std::uint8_t> project = data::EncodeProject(contents, station.random);
    core::JobSettings settings = station.job;
    settings.series = seal.series;
    const std::vector<std::uint8_t> trailer = data::EncodeJobSettings(settings);
    project.insert(project.end(), trailer.begin(), trailer.end());
    std::vector<std::uint8_t> sealed;
    error = seal::SealJob(project, *key,
        { seal.password, seal.askChecksum, seal::SealTime(std::time(nullptr)), seal.serialNumbers,
            {} },
        sealed);
    if (!error.empty())
        return refuse(error);
    station.job = settings;
    if (error = data::WriteFileReplacing(path, sealed); !error.empty())
        return refuse(error);
    const std::string text = "Created Sealed Project File : " + path;
    core::LogMessage(station, text);
    const std::string details = core::Format("Job checksum = %0.8x, key %s (%s), %s",
        seal::ImageChecksum(contents), seal::KeyId(key->publicKey).c_str(), key->name.c_str(),
        seal.serialNumbers ? "on-line serial numbers (允许联机序列号) on" : "no on-line serial numbers");
    core::LogMessage(station, details);
    Inform(station, text + "\n" + details);
    return true;
}

void SavetoProjectFile1Click(core::Station& station,
    const std::function<std::optional<std::string>()>& runSaveDialog, const AskSeal& askSeal)
{
    // A copy of a sealed job without its seal would open unlocked.
    if (!core::MayChangeSealedJob(station, "Save to Project File"))
        return;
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
    SealChoice seal;
    seal.serialNumbers = station.controls.CheckBoxSN && station.controls.ChkBoxPCSN;
    seal.series = station.job.series;
    const SealAnswer answer = askSeal ? askSeal(seal) : SealAnswer::Plain;
    if (answer == SealAnswer::Cancelled)
        return;
    // The blank-fill choice first, so that the block's blank-fill bit
    // agrees with the choice the file stores.
    station.chip.blankFill = station.controls.RadioGrpBKF == 0 ? 1 : 0;
    if (!ApplySettings(station))
        return;
    if (answer == SealAnswer::Sealed)
        SaveSealedProject(station, *path, station.chip.modelCode, seal);
    else
        SaveProject(station, *path, station.chip.modelCode);
}

int ReadProject(
    core::Station& station, const CheckedJob& job, data::ProjectContents& contents, ResultBox box)
{
    if (job.Ok()) {
        contents = job.opened.contents;
        // A catalogue model starts from its selection, so that what the
        // file does not store (the KF8 option class, the end of the
        // option window, the EEP file base) is what selecting the model
        // gives; the stored values are taken over it. A model the
        // catalogue does not list keeps the station's values.
        chips::SelectChipByName(station, contents.modelName);
        TakeProjectHeader(station, contents);
    }
    for (const std::string& problem : job.keyProblems)
        core::LogMessage(station, "Trusted key skipped: " + problem);
    core::LogMessage(station, job.message);
    if (!station.shared.batchMode && box == ResultBox::Show)
        station.ui.ShowMessage(
            job.result == kProjectSealRefused || job.result == kJobSettingsRefused
                || job.result == kProjectPolicyRefused
                ? core::MessageKind::Error
                : core::MessageKind::Plain,
            job.message, core::MessageButtons::Ok);
    return job.result;
}

int ReadProject(
    core::Station& station, const std::string& path, data::ProjectContents& contents, ResultBox box)
{
    return ReadProject(station, CheckJobFile(station.policy, station.shared.appDir, path), contents, box);
}

bool OpenProject(core::Station& station, const std::string& path, ResultBox box)
{
    return OpenCheckedJob(station, CheckJobFile(station.policy, station.shared.appDir, path), box);
}

bool MayReplaceJobWith(core::Station& station, const CheckedJob& job)
{
    return !job.Ok() || job.Sealed()
        || core::MayChangeSealedJob(station, "Opening an unsealed project");
}

bool OpenCheckedJob(core::Station& station, const CheckedJob& job, ResultBox box)
{
    if (!core::NoOperationHoldsJob(station, "Load From Project File")
        || !MayReplaceJobWith(station, job))
        return false;
    core::LogMessage(station,
        core::Format("Load Tarnix Project file of \"%s\" at ", job.path.c_str())
            + station.clock.ShortDateText());
    data::ProjectContents contents;
    if (ReadProject(station, job, contents, box) != data::kProjectOk)
        return false;
    // The job that was open ends here, and production mode with it; a
    // verified seal starts it again for the new job once it is in place.
    // Wrong Unlock passwords stay counted: reopening a job must not give
    // new tries.
    station.production.job.reset();
    station.production.unlocked = false;
    station.production.checksumConfirmed = false;
    core::SharedState& shared = station.shared;
    shared.imageLoaded = true;
    station.images.ProjectSum = contents.ProjectSum;
    station.job = job.opened.settings;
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
    if (job.Sealed()) {
        station.production.job
            = seal::ToSealedJob(job.opened, std::filesystem::path(job.path).filename().string());
        // The project file does not hold "允许联机序列号"; the seal does, and
        // production mode keeps it as sealed.
        controls.ChkBoxPCSN = station.production.job->serialNumbers;
        if (controls.ChkBoxPCSN)
            core::LogMessage(station,
                core::Format("生产模式: the sealed job %s writes every part's own serial number "
                             "on-line (允许联机序列号).",
                    station.production.job->name.c_str()));
    }
    // A sealed job locks its controls, any other job frees them.
    core::ShowSealedJobLock(station);
    return true;
}

} // namespace vk::app
