/*
 * Decides whether a command may run. Each check that fails writes its refusal, naming the command,
 * through LogMessage and returns false. MayChangeJob first applies the sealed-job lock. It then
 * applies the running-operation check, which asks about a pending serial-number reservation before
 * any busy slot. ShowSealedJobLock sets every job input of the controls model alike and then tells
 * the window.
 */
#include "core/CommandGate.h"

#include "core/Format.h"

namespace vk::core {

std::optional<int> BusySlot(const Station& station)
{
    // Slots are scanned from 0, so when several are busy the lowest index is reported.
    for (int slot = 0; slot < kMaxSlots; ++slot)
        if (station.shared.slots[slot].busy)
            return slot;
    return std::nullopt;
}

bool MayStartProgrammers(Station& station, const std::string& command)
{
    if (!station.shared.reservationPending)
        return true;
    LogMessage(station,
        Format(
            "%s refused: the serial numbers of the programmers just started are being reserved at "
            "the ledger server; they start when it answers (or the command is refused after a few "
            "seconds).",
            command.c_str()));
    return false;
}

bool MayWriteChips(Station& station, const std::string& command)
{
    // Any non-empty productionRefused text refuses, and that text is shown as the reason.
    if (!station.productionRefused.empty()) {
        LogMessage(station,
            Format("%s refused: this station does not produce: %s.", command.c_str(),
                station.productionRefused.c_str()));
        return false;
    }
    // Only whether a job object is present is tested here, not whether production mode is active.
    if (station.policy.sealedJobsOnly && !station.production.job) {
        LogMessage(station,
            Format("%s refused: the station policy admits only sealed jobs (SealedJobsOnly in "
                   "%sstation.ini), and no sealed job is open; open the sealed job of the work order.",
                command.c_str(), station.policy.folder.c_str()));
        return false;
    }
    return true;
}

bool MayLoadUnsealedData(Station& station, const std::string& command)
{
    if (!station.policy.sealedJobsOnly)
        return true;
    LogMessage(station,
        Format("%s refused: the station policy admits only sealed jobs (SealedJobsOnly in "
               "%sstation.ini); only a sealed job's own image is programmed here.",
            command.c_str(), station.policy.folder.c_str()));
    return false;
}

bool NoOperationHoldsJob(Station& station, const std::string& command)
{
    // The reservation is checked before the slots, so while both hold the message names the
    // reservation.
    if (!MayStartProgrammers(station, command))
        return false;
    const std::optional<int> busy = BusySlot(station);
    if (!busy)
        return true;
    LogMessage(station,
        Format("%s refused: C%d is still working, and the job must not change under a running operation; "
               "wait until every programmer has finished.",
            command.c_str(), *busy + 1));
    return false;
}

bool MayChangeSealedJob(Station& station, const std::string& command)
{
    if (!LockedBySealedJob(station))
        return true;
    LogMessage(station,
        Format("生产模式: %s is locked by the sealed job %s; Unlock needs the engineer's password.",
            command.c_str(), station.production.job->name.c_str()));
    return false;
}

bool MayChangeJob(Station& station, const std::string& command)
{
    // The && stops after the sealed-job check fails, so a locked sealed job yields only its own
    // message, never a second one about a busy slot.
    return MayChangeSealedJob(station, command) && NoOperationHoldsJob(station, command);
}

void ShowSealedJobLock(Station& station)
{
    // Every listed input gets this one value: all false while the sealed job locks, all true
    // otherwise. An input missing from the list keeps its old value.
    const bool open = !LockedBySealedJob(station);
    Controls::JobInputs& inputs = station.controls.jobInputs;
    for (bool* input :
        { &inputs.DevButton, &inputs.SpdBtnOpen, &inputs.SpdBtnLoadMore, &inputs.LoadEEPDataFile1,
            &inputs.BtnOptionCfg, &inputs.CheckBoxOpt, &inputs.ChkBoxEEP, &inputs.RadioGrpBKF,
            &inputs.ChkBoxBlkEr, &inputs.TabSheetSN, &inputs.TabSheetNum, &inputs.TabSheetSignal,
            &inputs.ReadChipMemory1, &inputs.ReadEEPMemory1, &inputs.ReadOptionByte1,
            &inputs.ConfigLogFile1 })
        *input = open;
    // Changing the model alone does not redraw anything; this call lets the window pick up the new
    // states.
    station.ui.ControlsChanged();
}

} // namespace vk::core
