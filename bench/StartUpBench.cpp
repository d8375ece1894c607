// How soon the station is ready: from the start of the headless station
// process (vkgen-job download, the station's batch mode) to ten paced
// programmers linked, and the open of a project with a 512 KiB image.
#include "ChildProgram.h"

#include "app/ProjectCommands.h"
#include "chips/ChipSelection.h"
#include "core/SilentUi.h"
#include "core/Station.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace vk;
using namespace std::chrono_literals;

// What the device search waits by design before the probes go out: the
// first Timer2 tick, 100 ms after start-up, runs the search; it opens every
// port, waits 50 ms and then 100 ms once, and probes them all together.
constexpr double kSearchWaitSeconds = 0.100 + 0.050 + 0.100;

// Writes a project file for a 512 KiB chip with a random image.
bool WriteJob512KiB(const std::string& path)
{
    core::SilentUi ui;
    core::SystemClock clock;
    auto station = std::make_unique<core::Station>(ui, clock);
    chips::SelectChipByName(*station, "KF32A150MQT");
    if (station->chip.flashSizeKB != 512)
        return false;
    std::mt19937 random(3);
    for (std::size_t i = 0; i < 512 * 1024; ++i)
        station->images.FlashImage[i] = static_cast<std::uint8_t>(random());
    station->shared.chipConfirmed = true;
    station->shared.imageLoaded = true;
    return app::SaveProject(*station, path, station->chip.modelCode);
}

// Start-up to ready: the time from starting the station process to the
// tenth "找到设备" line. search_waits_s is the part the search's fixed
// waits take; beyond_waits_s is everything else (process start, start-up,
// port opening, probes and answers).
void BM_StartUpToTenLinked(benchmark::State& state)
{
    for (auto _ : state) {
        bench::PacedProgrammers programmers;
        std::string error;
        if (!programmers.Start(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::string job = (programmers.Home() / "job512.pmw").string();
        if (!WriteJob512KiB(job)) {
            state.SkipWithError("cannot write the project file");
            return;
        }
        bench::ChildProgram station;
        const auto start = std::chrono::steady_clock::now();
        if (!station.Start(VKGEN_JOB_EXE,
                { "download", job, "--off", "--home", programmers.Home().string(), "--wait",
                    "30" })) {
            state.SkipWithError("cannot start " VKGEN_JOB_EXE);
            return;
        }
        int linked = 0;
        while (linked < bench::PacedProgrammers::kCount) {
            const auto line = station.ReadLine(30s);
            if (!line)
                break;
            if (line->find("找到设备：") != std::string::npos)
                ++linked;
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        station.Stop();
        if (linked < bench::PacedProgrammers::kCount) {
            state.SkipWithError("the programmers did not all link");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["search_waits_s"] = kSearchWaitSeconds;
        state.counters["beyond_waits_s"] = seconds - kSearchWaitSeconds;
    }
}
BENCHMARK(BM_StartUpToTenLinked)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// "Load From Project File" of a job with a 512 KiB image: read, check,
// chip applied, settings restored, checksums reported, views refreshed.
// The file is in the page cache, as right after it was saved or copied.
void BM_OpenProject512KiB(benchmark::State& state)
{
    bench::TemporaryDirectory dir;
    const std::string job = (dir.Path() / "job512.pmw").string();
    if (!dir.Made() || !WriteJob512KiB(job)) {
        state.SkipWithError("cannot write the project file");
        return;
    }
    core::SilentUi ui;
    core::SystemClock clock;
    auto station = std::make_unique<core::Station>(ui, clock);
    for (auto _ : state) {
        if (!app::OpenProject(*station, job)) {
            state.SkipWithError("the project did not open");
            return;
        }
    }
}
BENCHMARK(BM_OpenProject512KiB)->Unit(benchmark::kMillisecond);

} // namespace
