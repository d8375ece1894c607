#pragma once

#include "ChildProgram.h"
#include "app/StationApp.h"
#include "core/EventLoop.h"

#include <chrono>
#include <memory>

namespace vk::bench {

// The headless station on the paced programmers with its two timers, as
// the paced benchmarks start from it: StartUpAndLink runs the start-up and
// the search until every programmer is linked.
struct LinkedStation
{
    LinkedStation(core::Ui& ui, const PacedProgrammers& programmers)
        : station(std::make_unique<core::Station>(ui, clock))
        , app(*station, loop)
    {
        using namespace std::chrono_literals;
        station->shared.appDir = programmers.Home().string() + "/";
        loop.AddTimer(10ms, [this] { app.OnTimer1(); });
        loop.AddTimer(100ms, [this] {
            if (app.Timer2Enabled())
                app.OnTimer2();
        });
    }

    // False when not every programmer linked within 30 s.
    bool StartUpAndLink()
    {
        app.StartUp({});
        return loop.RunUntil(
            [this] { return station->shared.linkedCount == PacedProgrammers::kCount; },
            std::chrono::seconds(30));
    }

    core::SystemClock clock;
    std::unique_ptr<core::Station> station;
    core::EventLoop loop;
    app::StationApp app;
};

} // namespace vk::bench
