#pragma once

#include "core/Clock.h"
#include "core/Controls.h"
#include "core/Firmware.h"
#include "core/Gauge.h"
#include "core/Images.h"
#include "core/JobSettings.h"
#include "core/ProtocolKeys.h"
#include "core/SealedJob.h"
#include "core/SelectedChip.h"
#include "core/SharedState.h"
#include "core/SlotChannel.h"
#include "core/StationPolicy.h"
#include "core/Ui.h"

#include <array>
#include <random>
#include <string>
#include <vector>

namespace vk::core {

// The station context: all state the window, link, engine and data share.
// No globals: tests create as many stations as they like. Touched on the UI
// thread only, so it needs no lock.
struct Station
{
    Station(Ui& ui, Clock& clock)
        : ui(ui)
        , clock(clock)
    {
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    Ui& ui;
    Clock& clock;

    SharedState shared;
    SelectedChip chip;
    Images images;
    Controls controls;
    FirmwareImage firmware;
    // K1, K2 and M: built in, or from the [Protocol] section of ConfigVkg.ini.
    ProtocolKeys protocol;
    std::array<Gauge, kMaxSlots> gauges {};
    // Slot n's serial channel (SPComm n+1); bound once by the owner of the
    // channels, null where none is bound.
    std::array<SlotChannel*, kMaxSlots> channels {};
    // Fresh random values of packets, masks and project files.
    std::mt19937 random { std::random_device {}() };
    // Model name of the project file's header.
    std::string projectModelName = "Velkor200XX";
    // An option editor changed the option bytes: decides, when the editor
    // closes, whether "Program Option Byte" is ticked.
    bool optionChanged = false;
    // The sealed job in use, and whether it has been unlocked.
    SealedJobLock production;
    // The job's settings beyond the project file's fields.
    JobSettings job;
    // The station policy read at start-up.
    StationPolicy policy;
    // Why this station must not produce (a policy that cannot be trusted, a
    // program or log folder other users can write); empty when it may. No
    // job opens and no command writes a chip while it is set.
    std::string productionRefused;
};

// Resets the shared state: every slot, the counters and flags, the
// operation parameters and copied settings, and the selected chip's sizes,
// address windows and series/variant bytes (modelCode keeps its value).
// Values that the start-up sets around the reset (program directory, slot
// count, batch flags, search flag, firmware flag) are left alone.
void ResetSharedState(Station& station);

// "> " + long time + " " + text as one memo line.
void LogMessage(Station& station, const std::string& text);

// The same with the slot shown as " C<slot+1> : " after the time.
void SlotLog(Station& station, const std::string& text, int slot);

// Slots as the log shows them, in the order given: "C1, C3".
std::string SlotNames(const std::vector<int>& slots);

// Shows slot n's gauge after a change.
void RefreshGauge(Station& station, int slot);

} // namespace vk::core
