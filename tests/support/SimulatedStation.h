#pragma once

#include "app/StationApp.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"
#include "sim/SimServer.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vk::test {

// Simulated programmers on pseudo-terminals, a ConfigVkg.ini that lists
// them in a program directory of its own, and a headless station with both
// timers on the event loop.
class SimulatedStation : public testing::Test
{
protected:
    static constexpr auto kPatience = std::chrono::seconds(20);

    void Start(sim::ServerSetup setup, app::AppHooks hooks = {})
    {
        using namespace std::chrono_literals;
        server = std::make_unique<sim::SimServer>(std::move(setup), simLog);
        std::string error;
        ASSERT_TRUE(server->Open(error)) << error;
        serverThread = std::thread([this] { server->Run(); });

        dir = std::filesystem::temp_directory_path() / ("vk-sim-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        std::filesystem::create_directories(dir);
        std::ofstream ini(dir / "ConfigVkg.ini");
        ini << "; simulated programmers\r\n[Connection]\r\n";
        const std::vector<std::string> paths = server->PortPaths();
        for (std::size_t i = 0; i < paths.size(); ++i)
            ini << "DEV" << i + 1 << "=" << paths[i] << "\r\n";
        ini.close();
        st.shared.appDir = dir.string() + "/";

        app = std::make_unique<app::StationApp>(st, loop, std::move(hooks));
        loop.AddTimer(10ms, [this] { app->OnTimer1(); });
        loop.AddTimer(100ms, [this] {
            if (app->Timer2Enabled())
                app->OnTimer2();
        });
    }

    void TearDown() override
    {
        app.reset();
        if (server) {
            server->Stop();
            serverThread.join();
        }
        std::filesystem::remove_all(dir);
    }

    bool RunUntil(const std::function<bool()>& done) { return loop.RunUntil(done, kPatience); }

    bool AllIdle() const
    {
        for (int slot = 0; slot < st.shared.slotCount; ++slot)
            if (st.shared.slots[slot].busy)
                return false;
        return true;
    }

    // The texts logged for a slot, without time stamp and slot prefix.
    std::vector<std::string> SlotLines(int slot) const
    {
        std::vector<std::string> lines;
        const std::string tag = " C" + std::to_string(slot + 1) + " : ";
        for (const std::string& line : fixture.ui.memo)
            if (line.find(tag) != std::string::npos)
                lines.push_back(line.substr(line.find(tag) + tag.size()));
        return lines;
    }

    bool Logged(int slot, const std::string& text) const
    {
        const auto lines = SlotLines(slot);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    void LinkAll()
    {
        app->StartUp({});
        ASSERT_TRUE(RunUntil([this] { return st.shared.linkedCount == server->PortCount(); })) << simLog.str();
    }

    // Selects the chip and fills its flash (and EEP) range with random bytes.
    void SelectChipWithImage(const std::string& model)
    {
        ASSERT_TRUE(chips::SelectChipByName(st, model)) << model;
        std::mt19937 random(5);
        const std::size_t flash = std::size_t { st.chip.flashSizeKB } * 1024;
        for (std::size_t i = 0; i < flash; ++i)
            st.images.FlashImage[i] = static_cast<std::uint8_t>(random());
        for (std::size_t i = 0; i < st.chip.eepSize; ++i)
            st.images.EepImage[i] = static_cast<std::uint8_t>(random());
        st.shared.imageLoaded = true;
    }

    template <class Fn> auto Inspect(std::size_t port, Fn fn) const { return server->Inspect(port, fn); }

    static inline int runs = 0;
    std::ostringstream simLog;
    std::unique_ptr<sim::SimServer> server;
    std::thread serverThread;
    std::filesystem::path dir;
    StationFixture fixture;
    core::Station& st = *fixture.station;
    core::EventLoop loop;
    std::unique_ptr<app::StationApp> app;
};

} // namespace vk::test
