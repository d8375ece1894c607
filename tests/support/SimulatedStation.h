#pragma once

#include "app/StationApp.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "core/EventLoop.h"
#include "data/ObjectFileLoad.h"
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

    // Selects and applies the chip as the selection dialog does, then loads
    // random bytes for its whole flash (and, when asked, its EEP) from files
    // through the station's own load commands, so the image's checksums,
    // FileSum and file name are what the station computes and sends. (EEP
    // data that is loaded also ticks EEP programming, as for the operator.)
    static constexpr bool WithEepData = true;
    void SelectChipWithImage(const std::string& model, bool eepData = false)
    {
        ASSERT_TRUE(chips::SelectChipByName(st, model)) << model;
        chips::SetMCUNameEditText(st, st.chip.modelName);
        const std::size_t shown = fixture.ui.messages.size();
        std::mt19937 random(5);
        auto writeRandom = [&](const std::string& name, std::size_t size) {
            std::string bytes(size, '\0');
            for (char& b : bytes)
                b = static_cast<char>(random());
            std::ofstream(dir / name, std::ios::binary) << bytes;
            return (dir / name).string();
        };
        const std::string flash
            = writeRandom("product.bin", std::size_t { st.chip.flashSizeKB } * 1024);
        data::LoadObjectFileCommand(st, flash, chips::ChipLoadHooks());
        if (eepData)
            data::LoadEepDataFileCommand(st, writeRandom("product-eep.bin", st.chip.eepSize));
        ASSERT_TRUE(st.shared.imageLoaded);
        ASSERT_EQ(fixture.ui.messages.size(), shown)
            << "the load showed: " << fixture.ui.messages.back().text;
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
