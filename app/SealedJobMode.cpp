#include "app/SealedJobMode.h"

#include "core/Clock.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "seal/UnlockPassword.h"

#include <cctype>

namespace vk::app {

namespace {

// The local time of day of a moment, as the memo shows times.
std::string TimeOfDay(std::chrono::system_clock::time_point when)
{
    return core::LocalTimeText(when, "%H:%M:%S");
}

// Who sealed the job: the name the station's trusted .pub file gives the
// key, with the key's id; the name the signer wrote into the seal is shown
// only as their claim, when it differs.
std::string SealedByText(const core::SealedJob& job)
{
    std::string text = job.keyName + " (key " + job.keyId + ")";
    if (job.sealedBy != job.keyName)
        text += "; the seal claims \"" + job.sealedBy + "\"";
    return text;
}

void Refuse(core::Station& station, const std::string& text)
{
    core::LogMessage(station, text);
    station.ui.ShowMessage(core::MessageKind::Warning, text, core::MessageButtons::Ok);
}

} // namespace

void Unlock(core::Station& station)
{
    core::SealedJobLock& production = station.production;
    if (!production.job) {
        core::LogMessage(station, "Unlock: no sealed job is open; nothing is locked.");
        return;
    }
    const std::string& name = production.job->name;
    if (production.unlocked) {
        core::LogMessage(
            station, core::Format("Unlock: the sealed job %s is unlocked already.", name.c_str()));
        return;
    }
    const auto now = station.clock.Now();
    if (production.unlockRefusedUntil && now < *production.unlockRefusedUntil) {
        Refuse(station,
            core::Format(
                "生产模式: Unlock is locked after %d wrong passwords until %s; try again then.",
                kUnlockTries, TimeOfDay(*production.unlockRefusedUntil).c_str()));
        return;
    }
    production.unlockRefusedUntil.reset();
    const std::optional<std::string> password = station.ui.AskText("Unlock",
        core::Format("生产模式: the engineer's password unlocks the sealed job %s:", name.c_str()),
        true);
    if (!password) {
        core::LogMessage(station,
            core::Format("Unlock cancelled: the sealed job %s stays locked.", name.c_str()));
        return;
    }
    if (!seal::UnlockPasswordMatches(production.job->passwordHash, *password)) {
        if (++production.wrongPasswords < kUnlockTries) {
            Refuse(station,
                core::Format(
                    "Unlock: wrong password; the sealed job %s stays locked (%d more tries before "
                    "Unlock is locked for a minute).",
                    name.c_str(), kUnlockTries - production.wrongPasswords));
            return;
        }
        production.wrongPasswords = 0;
        production.unlockRefusedUntil = now + kUnlockLockout;
        Refuse(station,
            core::Format("Unlock: wrong password, %d times in a row; Unlock is locked until %s.",
                kUnlockTries, TimeOfDay(*production.unlockRefusedUntil).c_str()));
        return;
    }
    production.wrongPasswords = 0;
    production.unlocked = true;
    core::LogMessage(station,
        core::Format(
            "生产模式 ended: the sealed job %s was unlocked with the engineer's password; what is "
            "programmed may be changed again.",
            name.c_str()));
    core::ShowSealedJobLock(station);
}

std::string ChecksumText(std::uint32_t checksum)
{
    return core::Format("0x%08X", checksum);
}

std::optional<std::uint32_t> ParseChecksum(const std::string& text)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.size() != 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char digit : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(digit)))
            return std::nullopt;
        const int nibble = std::isdigit(static_cast<unsigned char>(digit))
            ? digit - '0'
            : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10;
        value = value << 4 | static_cast<std::uint32_t>(nibble);
    }
    return value;
}

bool ChecksumNeeded(const core::Station& station)
{
    const core::SealedJobLock& production = station.production;
    return production.Active() && production.job->askChecksum && !production.checksumConfirmed;
}

bool ConfirmChecksum(core::Station& station, const std::string& given)
{
    core::SealedJobLock& production = station.production;
    if (!production.job)
        return false;
    const std::optional<std::uint32_t> value = ParseChecksum(given);
    if (value != production.job->checksum) {
        core::LogMessage(station,
            core::Format("生产模式: \"%s\" is not the checksum of the sealed job %s; compare it "
                         "with the work order (8 hex digits).",
                given.c_str(), production.job->name.c_str()));
        return false;
    }
    production.checksumConfirmed = true;
    core::LogMessage(station,
        core::Format("生产模式: checksum %s of the sealed job %s confirmed.",
            ChecksumText(production.job->checksum).c_str(), production.job->name.c_str()));
    return true;
}

bool ChecksumConfirmedFor(core::Station& station, const std::string& command)
{
    if (!ChecksumNeeded(station))
        return true;
    const std::string& name = station.production.job->name;
    const std::optional<std::string> typed = station.ui.AskText("生产模式",
        core::Format(
            "Type the checksum of the sealed job %s from the work order (8 hex digits) before the "
            "first part:",
            name.c_str()),
        false);
    if (!typed) {
        Refuse(station,
            core::Format(
                "%s refused: the sealed job %s needs its checksum typed before the first part, and "
                "none was given.",
                command.c_str(), name.c_str()));
        return false;
    }
    if (!ConfirmChecksum(station, *typed)) {
        Refuse(station,
            core::Format(
                "%s refused: the checksum typed is not the sealed job's; no programmer started.",
                command.c_str()));
        return false;
    }
    return true;
}

SealedJobBand SealedJobBandOf(const core::Station& station)
{
    const core::SealedJobLock& production = station.production;
    SealedJobBand panel;
    if (!production.job)
        return panel;
    const core::SealedJob& job = *production.job;
    panel.shown = true;
    panel.locked = production.Active();
    panel.title = panel.locked ? "生产模式" : "生产模式: unlocked";
    panel.lines = { "Job: " + job.name, "Checksum: " + ChecksumText(job.checksum),
        "Sealed by: " + SealedByText(job), "Sealed at: " + job.sealedAt };
    if (!panel.locked)
        panel.lines.push_back("Unlocked with the engineer's password: the job may be changed.");
    return panel;
}

} // namespace vk::app
