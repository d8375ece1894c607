/*
 * Turns a sealed job's 32-bit checksum into the work order's text and back, checks a checksum
 * given on a command line, by a controller or by the operator against the job held in
 * station.production, and builds the production panel. ConfirmChecksum is the only function here
 * that sets checksumConfirmed, and setting it turns ChecksumNeeded false. The other functions ask
 * ChecksumNeeded rather than reading the flag themselves. A refusal goes both to the memo and to a
 * warning box.
 */
#include "app/SealedJobMode.h"

#include "core/Clock.h"
#include "core/CommandGate.h"
#include "core/Format.h"

#include <cctype>

namespace vk::app {

namespace {

// Who sealed the job: the name the station's trusted .pub file gives the
// key, with the key's id; the name the signer wrote into the seal is shown
// only as their claim, when it differs.
std::string SealedByText(const core::SealedJob& job)
{
    // Example: keyName K, keyId 7 and sealedBy S give "K (key 7); the seal claims "S""; when
    // sealedBy equals K, the claim is left off.
    std::string text = job.keyName + " (key " + job.keyId + ")";
    if (job.sealedBy != job.keyName)
        text += "; the seal claims \"" + job.sealedBy + "\"";
    return text;
}

// A refusal is logged to the memo and also shown in a warning box that has only an OK button.
void Refuse(core::Station& station, const std::string& text)
{
    core::LogMessage(station, text);
    station.ui.ShowMessage(core::MessageKind::Warning, text, core::MessageButtons::Ok);
}

} // namespace

std::string ChecksumText(std::uint32_t checksum)
{
    // Always eight upper-case digits, zero-padded: 0xABCD gives "0x0000ABCD".
    return core::Format("0x%08X", checksum);
}

std::optional<std::uint32_t> ParseChecksum(const std::string& text)
{
    std::string digits = text;
    // The prefix is stripped only when digits follow it: "0x" alone stays two characters long and
    // then fails the length check.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    // Exactly eight digits are needed, so "0x1a2b3c4d" and "1A2B3C4D" both give 0x1A2B3C4D, while
    // "0x123" is refused.
    if (digits.size() != 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char digit : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(digit)))
            return std::nullopt;
        // Letters are mapped through lower case: 'B' becomes 'b' - 'a' + 10 = 11.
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
    // Unparseable text gives nullopt, which never equals the job's checksum, so it also takes this
    // path. The mismatch is only logged here; callers decide how to refuse.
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

std::string GivenChecksumProblem(
    core::Station& station, const std::optional<std::string>& given, const std::string& path)
{
    const core::SealedJobLock& production = station.production;
    // Without a sealed job, a given --checksum is the problem in itself; with no --checksum there
    // is nothing to check.
    if (!production.job)
        return given ? "--checksum confirms a sealed job's checksum, and " + path + " is not sealed"
                     : std::string();
    const std::string& name = production.job->name;
    // A matching checksum is confirmed here, which makes the ChecksumNeeded test below false. A
    // job whose seal does not ask for a checksum passes even when none is given.
    if (given && !ConfirmChecksum(station, *given))
        return "--checksum " + *given + " is not the checksum of the sealed job " + name;
    if (ChecksumNeeded(station))
        return "the sealed job " + name
            + " needs its checksum before the first part: give --checksum HEX from the work order";
    return {};
}

bool ChecksumConfirmedFor(core::Station& station, const std::string& command)
{
    if (!ChecksumNeeded(station))
        return true;
    const std::string& name = station.production.job->name;
    // The question is asked only while ChecksumNeeded holds. Cancelling it returns no text and
    // refuses the command.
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
    // While the checksum is still needed, the panel hides it, so the operator must read it from
    // the work order.
    const std::string checksum = ChecksumNeeded(station)
        ? "confirm the checksum from the work order"
        : ChecksumText(job.checksum);
    panel.lines = { "Job: " + job.name, "Checksum: " + checksum,
        "Sealed by: " + SealedByText(job), "Sealed at: " + job.sealedAt,
        std::string("Serial numbers: ") + (job.serialNumbers ? "on-line, one per part" : "off") };
    if (!panel.locked)
        panel.lines.push_back("Unlocked with the engineer's password: the job may be changed.");
    return panel;
}

} // namespace vk::app
