// What one programmer slot costs: the host work per 4 KiB program block
// (station and stand-in in one process, no serial line), and automatic
// programming of ten slots over pseudo-terminals paced at the real line
// rate, against the minimum the line allows, with the station's CPU time.
#include "ChildProgram.h"
#include "LinkedStation.h"

#include "app/StationApp.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"
#include "core/SilentUi.h"
#include "engine/OperationEngine.h"
#include "link/ReceiveHandler.h"
#include "sim/Packets.h"
#include "sim/ProgrammerModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <string>

#include <sys/resource.h>

namespace {

using namespace vk;
using namespace std::chrono_literals;

// A slot channel wired straight to a programmer model: every frame the
// station writes is answered into a queue the benchmark feeds back.
struct ModelChannel : core::SlotChannel
{
    bool SendData(const std::uint8_t* bytes, std::uint16_t length) override
    {
        // The frame without its five fill bytes, as a programmer cuts it.
        const std::span<const std::uint8_t> frame(bytes, length - 5u);
        if (auto answer = model.OnFrame(frame))
            pending.push_back(sim::FrameOf(answer->packet));
        return true;
    }
    bool IsOpen() const override { return true; }
    sim::ProgrammerModel model { sim::ModelSetup {} };
    std::deque<sim::Bytes> pending;
};

struct EngineDispatch : link::FrameDispatch
{
    explicit EngineDispatch(engine::OperationEngine& engine)
        : engine(engine)
    { }
    void RunDispatch(int slot, std::uint16_t length) override { engine.RunDispatch(slot, length); }
    void LinkDispatch(int, std::uint16_t) override { }
    engine::OperationEngine& engine;
};

void BM_ProgramBlockHostCost(benchmark::State& state)
{
    core::SilentUi ui;
    core::SystemClock clock;
    auto station = std::make_unique<core::Station>(ui, clock);
    chips::SelectChipByName(*station, "KF8F4156QP");
    std::mt19937 random(1);
    for (std::size_t i = 0; i < 16 * 1024; ++i)
        station->images.FlashImage[i] = static_cast<std::uint8_t>(random());
    station->shared.slots[0].linked = true;
    ModelChannel channel;
    station->channels[0] = &channel;
    engine::OperationEngine engine(*station);
    EngineDispatch dispatch(engine);

    std::int64_t blocks = 0;
    for (auto _ : state) {
        engine.StartProgram(0);
        while (!channel.pending.empty()) {
            const sim::Bytes answer = std::move(channel.pending.front());
            channel.pending.pop_front();
            link::SlotReceiveData(*station, 0, answer.data(), answer.size(), dispatch);
        }
        blocks += station->chip.flashSizeKB / 4;
    }
    if (station->shared.slots[0].busy)
        state.SkipWithError("programming did not finish");
    // Seconds per block (shown with a µ prefix).
    state.counters["per_block"] = benchmark::Counter(
        static_cast<double>(blocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgramBlockHostCost)->Unit(benchmark::kMicrosecond);

// The station's CPU time so far, all its threads (the serial channels'
// readers and writers included), in seconds.
double StationCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts the slots whose flash verify, the last step of an automatic run,
// succeeded.
struct VerifyCountingUi : core::SilentUi
{
    void AppendMemoLine(const std::string& line) override
    {
        if (line.find("Flash数据校验成功！") != std::string::npos)
            ++verified;
    }
    int verified = 0;
};

// The chip programmed for each image size.
const char* ChipOfSize(std::int64_t sizeKB)
{
    return sizeKB == 512 ? "KF32A150MQT" : "KF8F6345QT";
}

// Ten programmers (vkgen-sim --pace, 1,000,000 baud 8N2, 11 bits a byte)
// through the real serial channels: automatic programming (blank check,
// program, verify) of a 64 KiB or 512 KiB image on all ten at once. The
// line limit of a slot is every byte it sends and receives at 11 µs, as
// requests and answers alternate; line_pct is how close the run comes to
// it. station_cpu_pct is the station's own CPU time (all its threads)
// during the run, in per cent of one core.
void BM_PacedAutoProgramTenSlots(benchmark::State& state)
{
    const std::int64_t sizeKB = state.range(0);
    for (auto _ : state) {
        bench::PacedProgrammers programmers;
        std::string error;
        if (!programmers.Start(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        VerifyCountingUi ui;
        bench::LinkedStation linked(ui, programmers);
        const std::unique_ptr<core::Station>& station = linked.station;
        core::EventLoop& loop = linked.loop;
        app::StationApp& app = linked.app;
        constexpr int kSlots = bench::PacedProgrammers::kCount;
        if (!linked.StartUpAndLink()) {
            state.SkipWithError("the programmers did not all link");
            return;
        }
        chips::SelectChipByName(*station, ChipOfSize(sizeKB));
        if (station->chip.flashSizeKB != sizeKB) {
            state.SkipWithError("the chip has another flash size");
            return;
        }
        std::mt19937 random(2);
        for (std::size_t i = 0; i < static_cast<std::size_t>(sizeKB) * 1024; ++i)
            station->images.FlashImage[i] = static_cast<std::uint8_t>(random());
        station->shared.imageLoaded = true;

        // Count every byte on slot 0's line, both ways.
        std::uint64_t lineBytes = 0;
        link::TComm& channel = app.Channel(0);
        auto deliver = channel.OnReceiveData;
        channel.OnReceiveData
            = [&](link::TComm& comm, const std::uint8_t* bytes, std::uint16_t length) {
                  lineBytes += length;
                  deliver(comm, bytes, length);
              };
        struct CountingChannel : core::SlotChannel
        {
            bool SendData(const std::uint8_t* bytes, std::uint16_t length) override
            {
                count += length;
                return inner.SendData(bytes, length);
            }
            bool IsOpen() const override { return inner.IsOpen(); }
            core::SlotChannel& inner;
            std::uint64_t& count;
            CountingChannel(core::SlotChannel& inner, std::uint64_t& count)
                : inner(inner)
                , count(count)
            { }
        } counting(channel, lineBytes);
        station->channels[0] = &counting;

        const auto allIdle = [&] {
            for (int slot = 0; slot < kSlots; ++slot)
                if (station->shared.slots[slot].busy)
                    return false;
            return true;
        };
        const double cpuBefore = StationCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        app.AutoSpdBtnClick();
        const bool finished = loop.RunUntil(allIdle, 300s);
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuSeconds = StationCpuSeconds() - cpuBefore;
        state.SetIterationTime(seconds);

        const double lineSeconds = static_cast<double>(lineBytes) * 11e-6;
        state.counters["line_limit_s"] = lineSeconds;
        state.counters["line_pct"] = 100.0 * lineSeconds / seconds;
        state.counters["station_cpu_pct"] = 100.0 * cpuSeconds / seconds;
        station->channels[0] = &channel;
        if (!finished || ui.verified != kSlots) {
            state.SkipWithError("programming did not succeed on every slot");
            return;
        }
    }
}
BENCHMARK(BM_PacedAutoProgramTenSlots)
    ->Arg(64)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

} // namespace
