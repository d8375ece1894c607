// Stand-alone programming reports as a programmer sends them on its own:
// the first byte picks the slot and whether the harness puts the right check
// byte into each report (bit 7); the rest is a run of 8-byte reports shown
// one after another on a slot with a step pending. A report may move the
// bar and the OK/NG counts, never the slot's operation.
#include "FuzzStation.h"
#include "engine/Results.h"

#include <cstdlib>
#include <numeric>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vk;
    if (size < 1)
        return 0;
    const int slot = (data[0] & 0x7F) % core::kMaxSlots;
    const bool fixCheck = data[0] & 0x80;
    ++data;
    --size;

    static core::SilentUi ui;
    static core::SilentClock clock;
    static core::Station station(ui, clock);
    core::ProgrammerSlot& state = station.shared.slots[slot];
    state.Reset();
    station.gauges[slot] = {};
    state.busy = true;
    state.opState = 25;
    state.watchdog = 777;
    for (; size >= 8; data += 8, size -= 8) {
        std::uint8_t* report = state.packetBuffer.data();
        std::copy(data, data + 8, report);
        report[0] = 0xFD;
        if (fixCheck)
            report[7] = static_cast<std::uint8_t>(-std::accumulate(report, report + 7, 0u));
        const std::int32_t counted = state.passCount + state.failCount;
        engine::DisplayProgrammerReport(station, slot);
        const core::Gauge& gauge = station.gauges[slot];
        if (!state.busy || state.opState != 25 || state.watchdog != 777
            || state.passCount + state.failCount - counted > 1 || gauge.progress < 0
            || gauge.progress > gauge.maxValue)
            std::abort();
    }
    return 0;
}
