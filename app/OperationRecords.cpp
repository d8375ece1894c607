/*
 * Builds one trace record for each operation end and for each valid stand-alone completion report.
 * Each record is counted for the shift and, when tracing, sent to the ledger and appended to the
 * day's trace file. Per-slot state joins the calls: Linked stores the programmer identity, and
 * Started stamps the start time, the image sums and the serial. Ended reads that state and clears
 * the serial, so Started must come before Ended on a slot.
 */
#include "app/OperationRecords.h"

#include "app/HostName.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/Checksum.h"
#include "engine/Results.h"
#include "link/FirmwareFile.h"

namespace vk::app {

namespace {

// Any value outside the listed causes is recorded as "answer".
std::string EndName(engine::EndCause cause)
{
    switch (cause) {
    case engine::EndCause::Answer: return "answer";
    case engine::EndCause::TimeOut: return "timeout";
    case engine::EndCause::HangUp: return "hangup";
    case engine::EndCause::Cancelled: return "cancelled";
    }
    return "answer";
}

} // namespace

std::string RecordLine(const records::TraceRecord& record) { return records::JsonText(records::ToJson(record)); }

std::string OperationName(const engine::OperationEnd& end)
{
    // An automatic run is named "auto" whatever its first step. Unlisted steps are named by
    // number, as in "step-42".
    if (end.automatic)
        return "auto";
    switch (end.firstStep) {
    case engine::kStepDownloadStart: return "download";
    case engine::kStepBlankCheck: return "blank-check";
    case engine::kStepErase: return "erase";
    case engine::kStepProgram: return "program";
    case engine::kStepEepProgram: return "eep-program";
    case engine::kStepVerify: return "verify";
    case engine::kStepEepVerify: return "eep-verify";
    case engine::kStepOptionWrite: return "option-write";
    case engine::kStepFlashRead: return "flash-read";
    case engine::kStepEepRead: return "eep-read";
    case engine::kStepChecksumRead: return "checksum-read";
    case engine::kStepOptionRead: return "option-read";
    case engine::kStepChipInfoRead: return "chip-info-read";
    case engine::kStepAddressRead: return "address-read";
    case engine::kStepFirmwareUpgrade: return "firmware-upgrade";
    default: return core::Format("step-%d", end.firstStep);
    }
}

OperationRecords::OperationRecords(core::Station& station, const data::LogSettings& settings,
    const std::string& folder, const NamedProject& project, link::SystemPaths paths,
    records::StationLedger& ledger, ShiftCounts& shift)
    : station_(station)
    , settings_(settings)
    , folder_(folder)
    , project_(project)
    , paths_(std::move(paths))
    , ledger_(ledger)
    , shift_(shift)
{
}

void OperationRecords::Linked(int slot, const std::string& identity) { identity_[slot] = identity; }

OperationRecords::ImageSums OperationRecords::SumsOfImage(const engine::OperationEngine::SerialPatch& patch)
{
    // The patch goes into the image for the sums only, as for a program
    // block, and the image is put back as the operator loaded it.
    std::vector<std::uint8_t>& image = station_.images.FlashImage;
    // The patch stays in the image while patched lives, so both sums cover the patched bytes.
    const engine::OperationEngine::PatchedImage patched(image, patch);
    // The sums run over image offsets from 0 up to last. For example, flashStart 0x0800 and
    // flashEnd 0x47FF give last 0x3FFF.
    const std::uint32_t last = station_.chip.flashEnd - station_.chip.flashStart;
    return { data::CrcChecksum(image, 0, last), data::AccChecksum(image, 0, last) };
}

void OperationRecords::Started(
    int slot, const engine::OperationEngine::SerialPatch& patch, std::optional<std::uint32_t> serial)
{
    // The steady clock is used so that ms in Ended is not moved by changes to the wall clock.
    started_[slot] = std::chrono::steady_clock::now();
    startedImage_[slot] = SumsOfImage(patch);
    serial_[slot] = serial;
    // Says before the first part when a sealed job overrides the switch.
    Tracing();
}

bool OperationRecords::Tracing()
{
    if (settings_.traceOn)
        return true;
    if (!core::LockedBySealedJob(station_))
        return false;
    // A sealed job's records always go to the trace (and the ledger), so
    // the switch that was off is on for it.
    const std::string& name = station_.production.job->name;
    // The notice is logged once per sealed job signature; a different sealed job logs it again.
    if (tracedSealedJob_ != station_.production.job->signature) {
        tracedSealedJob_ = station_.production.job->signature;
        core::LogMessage(station_,
            core::Format("生产模式: the trace was switched off in Config Log File; it is on for the "
                         "sealed job %s, whose records always go to the trace and the ledger.",
                name.c_str()));
    }
    return true;
}

records::TraceRecord OperationRecords::Common(int slot, const std::string& port) const
{
    const auto now = std::chrono::system_clock::now();
    records::TraceRecord r;
    r.time = records::IsoLocalTime(now);
    r.host = HostName();
    r.slot = slot + 1;
    r.port = port;
    r.adapter = link::AdapterSerial(port, paths_);
    r.programmer = identity_[slot];
    r.chip = station_.chip.modelName;
    r.project = project_.Name();
    r.file = station_.images.LoadedFileName;
    r.crc = station_.images.FlashCrc;
    r.acc32 = station_.images.FlashAcc32;
    r.projectSum = station_.images.ProjectSum;
    // The seal fields are filled only while a production job is active; otherwise they stay empty.
    if (station_.production.Active()) {
        r.jobSignature = station_.production.job->signature;
        r.sealKey = station_.production.job->keyId;
        r.sealKeyName = station_.production.job->keyName;
    }
    return r;
}

void OperationRecords::Ended(int slot, const engine::OperationEnd& end, const std::string& port)
{
    records::TraceRecord r = Common(slot, port);
    r.serial = serial_[slot];
    // Cleared so that a later end on this slot without a new Started does not repeat this serial.
    serial_[slot].reset();
    r.imageCrc = startedImage_[slot].crc;
    r.imageAcc32 = startedImage_[slot].acc32;
    r.operation = OperationName(end);
    r.ok = !end.failed;
    // code is set only when the programmer answered; a timeout, hang-up or cancel leaves it unset.
    if (end.cause == engine::EndCause::Answer)
        r.code = end.code;
    r.end = EndName(end.cause);
    r.result = end.text;
    // An upgrade's record names the firmware it wrote.
    if (r.operation == "firmware-upgrade") {
        r.file = link::kFirmwareFileName;
        r.result += core::Format(" (firmware %s, checksum 0x%08X)", station_.firmware.version.c_str(),
            station_.firmware.fileSum);
    }
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_[slot])
               .count();
    // Only automatic runs move the slot's pass and fail counts. Two automatic passes and one
    // failed manual erase leave pass 2 and fail 0.
    if (end.automatic)
        ++(end.failed ? fail_ : pass_)[slot];
    r.pass = pass_[slot];
    r.fail = fail_[slot];
    last_[slot] = r;
    ++ended_[slot];
    Write(r);
}

void OperationRecords::Reported(int slot, const std::string& port)
{
    const core::ProgrammerSlot& state = station_.shared.slots[slot];
    const std::uint8_t* report = state.packetBuffer.data();
    int sum = 0;
    // The first 8 bytes must add up to a multiple of 256, and the first two bytes must mark the
    // completion report.
    for (int i = 0; i < 8; ++i)
        sum += report[i];
    // Only the completion report ends a chip; the display ignored a report
    // whose bytes do not add up, and so does the record.
    if (report[0] != 0xFD || report[1] != 0xF0 || sum % 256 != 0)
        return;
    records::TraceRecord r = Common(slot, port);
    r.operation = "stand-alone";
    // The programmer works from what was downloaded: the image as it is.
    const ImageSums sums = SumsOfImage({});
    r.imageCrc = sums.crc;
    r.imageAcc32 = sums.acc32;
    // Here pass and fail come from the programmer's own counts in the slot state, not from pass_
    // and fail_.
    r.ok = report[2] == engine::kResultDone;
    r.code = report[2];
    r.end = "report";
    r.result = r.ok ? "Progrmming Completed : Successed !"
                    : core::Format("Progrmming Completed : Failed : Error=0x%0.2x!", report[2]);
    r.pass = state.passCount;
    r.fail = state.failCount;
    Write(r);
}

void OperationRecords::Write(const records::TraceRecord& record)
{
    // The shift counts every record, even while tracing is off.
    shift_.Count(record);
    if (!Tracing())
        return;
    ledger_.Store(record);
    // The trace file is named by the local date, so records are split by day.
    const data::FileResult written = records::AppendLineDurably(folder_,
        records::TraceFileName(records::LocalDate(std::chrono::system_clock::now())),
        RecordLine(record));
    // Success clears the flag, so a failure is logged once per run of failures and again after
    // writing recovers.
    if (written.ok) {
        writeErrorLogged_ = false;
        return;
    }
    if (writeErrorLogged_)
        return;
    writeErrorLogged_ = true;
    core::LogMessage(station_,
        written.error + ". The trace record is lost until the log folder is writable again; free space or fix "
                        "its permissions, or switch the trace off in " + data::kLogConfigFile + ".");
}

} // namespace vk::app
