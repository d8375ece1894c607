// Whether a programmer found by the search gets its firmware upgraded when
// a sealed job governs the run.
#include "app/StationApp.h"

#include "core/Format.h"
#include "link/FirmwareFile.h"

namespace vk::app {

namespace {

// "VKGenKFX.FWR V1.07, checksum 0x0012AB34": the firmware an upgrade
// writes, as the memo and the trace name it.
std::string FirmwareNamed(const core::Station& station)
{
    return core::Format("%s %s, checksum 0x%08X", link::kFirmwareFileName,
        station.firmware.version.empty() ? "(no version)" : station.firmware.version.c_str(),
        station.firmware.fileSum);
}

} // namespace

void StationApp::UpgradeFoundProgrammer(int slot)
{
    // Without the firmware file there is nothing to upgrade with, held or not.
    if (!station_.shared.firmwareAvailable || !SealedRun())
        return engine_.StartUpgrade(slot);
    if (!station_.policy.firmwareUpgrade)
        return HoldUpgradeBack(slot);
    core::SlotLog(station_,
        "Firmware upgrade in a sealed job's run, allowed by the station policy (FirmwareUpgrade=yes): "
            + FirmwareNamed(station_) + ".",
        slot);
    engine_.StartUpgrade(slot);
}

void StationApp::HoldUpgradeBack(int slot)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    if (state.linked && station_.shared.linkedCount > 0)
        --station_.shared.linkedCount;
    state.linked = false;
    station_.gauges[slot].notLinked = true;
    core::RefreshGauge(station_, slot);
    const std::string why = core::Format(
        "C%d on %s needs a firmware upgrade (%s), which a sealed job's run does not do unless the "
        "station policy says FirmwareUpgrade=yes; the programmer is not used. Upgrade it outside "
        "production, or ask the station's administrator.",
        slot + 1, PortName(slot).c_str(), FirmwareNamed(station_).c_str());
    core::SlotLog(station_, why, slot);
    if (upgradeHeld_.empty())
        upgradeHeld_ = why;
    if (station_.shared.batchMode)
        FailBatch(why + " Batch download not started.");
}

} // namespace vk::app
