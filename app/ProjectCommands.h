#pragma once

#include "app/JobFileCheck.h"
#include "core/Station.h"
#include "data/ProjectFile.h"

#include <functional>
#include <optional>
#include <string>

namespace vk::app {

constexpr const char* kProjectSaveFilter = "Vavazevo Project File(*.pmw)|*.pmw|All FIles(*.*)|*.*";
constexpr const char* kProjectOpenFilter = "Vavazevo Project Files(*.pmw)|*.pmw|All FIles(*.*)|*.*";
constexpr const char* kProjectDefaultExtension = "*.pmw";

// The project contents of the station as it is now: the header values, the
// first slot's configuration block (built exactly as for a download) with
// the 512 bytes after it, the flash image over the chip's flash size and
// the EEP image over eepSize.
data::ProjectContents CurrentProject(core::Station& station, std::uint8_t modelCode);

// The job file's bytes of the station's job: the project (CurrentProject)
// and, when the job has settings beyond the project's fields, their
// trailer (data::EncodeJobSettings).
std::vector<std::uint8_t> JobFileBytes(core::Station& station, std::uint8_t modelCode);

// Writes the station's job (JobFileBytes) to path (through a temporary file, so a failed
// save leaves an earlier file intact); shows and logs
// "Created Project File : <path>". On a write error shows the error and
// returns false.
bool SaveProject(core::Station& station, const std::string& path, std::uint8_t modelCode);

// What the engineer chose for a sealed save: the secret key file, the
// unlock password typed twice, whether the operator must type the job's
// checksum before the first part, whether every part gets its own serial
// number ("允许联机序列号"; offered as the window has it) and the job's
// serial-number series (empty: the chip model and the serial-number
// address name it).
struct SealChoice
{
    std::string keyPath;
    std::string password;
    std::string passwordAgain;
    bool askChecksum = false;
    bool serialNumbers = false;
    std::string series;
};

// Writes the station's job sealed with the key (seal::SealJob); shows and
// logs "Created Sealed Project File : <path>" with the job's checksum and
// the key id. Two passwords that differ, an empty password or a key that
// cannot be read write nothing; the box and the memo say why. The series
// chosen becomes the station's job's series (a series name that names
// none writes nothing either). Returns true on success.
bool SaveSealedProject(core::Station& station, const std::string& path, std::uint8_t modelCode,
    const SealChoice& seal);

// After the path, the window asks whether to seal: a plain save, a sealed
// one with the choices filled in (the series comes filled in with the
// job's), or nothing at all.
enum class SealAnswer { Plain, Sealed, Cancelled };
using AskSeal = std::function<SealAnswer(SealChoice&)>;

// "Save to Project File" (SavetoProjectFile1, Ctrl+F2): needs a confirmed
// chip ("未选择芯片型号！") and a loaded image ("未加载目标文件！"); then
// runSaveDialog asks for the path (empty: cancelled), askSeal (when given)
// whether to seal, the settings are collected, the blank-fill choice stored
// and the project saved.
void SavetoProjectFile1Click(core::Station& station,
    const std::function<std::optional<std::string>()>& runSaveDialog, const AskSeal& askSeal = {});

// How a project load reports its result: in the memo and a box, or in the
// memo alone (batch mode and remote control, where nobody may be at the
// screen to close a box).
enum class ResultBox { Show, MemoOnly };

// Takes a checked job file; logs its result message and shows it unless
// batchMode or box is MemoOnly.
// Only a file that reads without fault (and whose seal, when it has one,
// holds) changes the station (the stored model's selection, header, images,
// configuration values): a broken one leaves the job that was loaded.
// Returns the result code (0 success).
int ReadProject(core::Station& station, const CheckedJob& job, data::ProjectContents& contents,
    ResultBox box = ResultBox::Show);
// The same for a path, checked against the station's trusted keys.
int ReadProject(core::Station& station, const std::string& path, data::ProjectContents& contents,
    ResultBox box = ResultBox::Show);

// "Load From Project File", the button "打开工程" and the batch start: reads
// and checks the file once (CheckJobFile) and opens what it holds.
bool OpenProject(core::Station& station, const std::string& path, ResultBox box = ResultBox::Show);

// In production mode only another sealed job may replace the sealed one:
// an unsealed job would end production mode without the engineer's
// password. False (the memo says why) when it may not; a job that failed
// to read is left to its own message.
bool MayReplaceJobWith(core::Station& station, const CheckedJob& job);

// Makes a checked job the station's job when it read without fault (the
// chip applied between two restores of the settings, checksum reports,
// views, controls, status bar). A verified sealed job puts the station in
// production mode (station.production.job, named by the file's name); a
// plain job ends it. The job's settings (its series) become the station's.
// A job that fails changes nothing. Returns true on success.
bool OpenCheckedJob(core::Station& station, const CheckedJob& job, ResultBox box = ResultBox::Show);

} // namespace vk::app
