// What the operator learns from a search against simulated programmers on
// real pseudo-terminals.
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using namespace std::chrono_literals;

class SearchOutcome : public test::SimulatedStation
{
};

sim::ServerSetup Ports(int count)
{
    sim::ServerSetup setup;
    setup.ports.resize(count);
    return setup;
}

// The programmers are probed together: every port is opened first, then
// one wait gives each programmer its full time after its open, however
// many there are.
TEST_F(SearchOutcome, TenProgrammersShareOneWaitBeforeTheirProbes)
{
    Start(Ports(core::kMaxSlots));
    std::vector<std::pair<std::chrono::milliseconds, int>> waits; // and the ports open meanwhile
    fixture.clock.whileSleeping = [&](std::chrono::milliseconds duration) {
        int open = 0;
        for (int slot = 0; slot < core::kMaxSlots; ++slot)
            open += app->Channel(slot).IsOpen() ? 1 : 0;
        waits.emplace_back(duration, open);
    };
    LinkAll();
    const std::vector<std::pair<std::chrono::milliseconds, int>> expected { { 50ms, 10 },
        { 100ms, 10 } };
    EXPECT_EQ(waits, expected);
}

} // namespace
} // namespace vk
