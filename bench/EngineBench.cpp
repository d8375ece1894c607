// What one programmer slot costs: the host work per 4 KiB program block
// (station and stand-in in one process, no serial line), and automatic
// programming of ten slots over pseudo-terminals paced at the real line
// rate, against the minimum the line allows.
#include "app/StationApp.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"
#include "core/SilentUi.h"
#include "engine/OperationEngine.h"
#include "link/ReceiveHandler.h"
#include "sim/Packets.h"
#include "sim/ProgrammerModel.h"
#include "sim/SimServer.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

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
    {
    }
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
    state.counters["per_block"]
        = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgramBlockHostCost)->Unit(benchmark::kMicrosecond);

// Ten programmers at 1,000,000 baud 8N2 (11 bits a byte): automatic
// programming of a 64 KiB image. The line-limited time of a slot is every
// byte it sends and receives at 11 µs, as requests and answers alternate.
void BM_PacedAutoProgramTenSlots(benchmark::State& state)
{
    constexpr int kSlots = 10;
    for (auto _ : state) {
        state.PauseTiming();
        sim::ServerSetup setup;
        setup.ports.resize(kSlots);
        setup.pace = true;
        std::ostringstream log;
        sim::SimServer server(setup, log);
        std::string error;
        if (!server.Open(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::thread serverThread([&] { server.Run(); });
        const auto dir = std::filesystem::temp_directory_path() / ("vk-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        {
            std::ofstream ini(dir / "ConfigVkg.ini");
            ini << ";\r\n[Connection]\r\n";
            const auto paths = server.PortPaths();
            for (std::size_t i = 0; i < paths.size(); ++i)
                ini << "DEV" << i + 1 << "=" << paths[i] << "\r\n";
        }
        core::SilentUi ui;
        core::SystemClock clock;
        auto station = std::make_unique<core::Station>(ui, clock);
        station->shared.appDir = dir.string() + "/";
        core::EventLoop loop;
        app::StationApp app(*station, loop);
        loop.AddTimer(10ms, [&] { app.OnTimer1(); });
        loop.AddTimer(100ms, [&] {
            if (app.Timer2Enabled())
                app.OnTimer2();
        });
        app.StartUp({});
        loop.RunUntil([&] { return station->shared.linkedCount == kSlots; }, 30s);
        chips::SelectChipByName(*station, "KF8F6345QT");
        std::mt19937 random(2);
        for (std::size_t i = 0; i < 64 * 1024; ++i)
            station->images.FlashImage[i] = static_cast<std::uint8_t>(random());
        station->chip.flashSizeKB = 64;
        station->chip.flashEnd = 64 * 1024 - 1;
        station->shared.imageLoaded = true;

        // Count every byte on slot 0's line, both ways.
        std::uint64_t lineBytes = 0;
        link::TComm& channel = app.Channel(0);
        auto deliver = channel.OnReceiveData;
        channel.OnReceiveData = [&](link::TComm& comm, const std::uint8_t* bytes, std::uint16_t length) {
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
            {
            }
        } counting(channel, lineBytes);
        station->channels[0] = &counting;

        const auto allIdle = [&] {
            for (int slot = 0; slot < kSlots; ++slot)
                if (station->shared.slots[slot].busy)
                    return false;
            return true;
        };
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        app.AutoSpdBtnClick();
        const bool finished = loop.RunUntil(allIdle, 120s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();

        const double lineSeconds = static_cast<double>(lineBytes) * 11e-6;
        state.counters["seconds"] = seconds;
        state.counters["line_limit_seconds"] = lineSeconds;
        state.counters["efficiency_pct"] = 100.0 * lineSeconds / seconds;
        if (!finished)
            state.SkipWithError("programming did not finish");
        station->channels[0] = &channel;
        server.Stop();
        serverThread.join();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PacedAutoProgramTenSlots)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
