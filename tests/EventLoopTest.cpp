/*
 * Checks EventLoop from the side of its callers. Post queues closures from any thread, and they
 * run in order on the thread that called Run or RunUntil. AddTimer makes a repeating timer that
 * RemoveTimer can stop from inside its own tick. RunUntil reports whether its predicate came true
 * in time, and Quit from another thread ends Run.
 */
#include "core/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vk::core {
namespace {

using namespace std::chrono_literals;

TEST(EventLoop, RunsClosuresFromOtherThreadsOnTheLoopThreadInOrder)
{
    EventLoop loop;
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.Post([&, i] {
                order.push_back(i);
                ranOn.push_back(std::this_thread::get_id());
            });
    });
    // RunUntil is true only if all 100 closures ran before the timeout.
    ASSERT_TRUE(loop.RunUntil([&] { return order.size() == 100; }, 5s));
    poster.join();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);
    for (const auto& id : ranOn)
        ASSERT_EQ(id, std::this_thread::get_id());
}

TEST(EventLoop, TimersRepeatAndCanBeRemovedFromTheirOwnTick)
{
    EventLoop loop;
    int fast = 0;
    int slow = 0;
    // The id is stored before the first tick can run, since ticks run only inside RunUntil on this
    // thread.
    int fastId = 0;
    fastId = loop.AddTimer(10ms, [&] {
        if (++fast == 5)
            loop.RemoveTimer(fastId);
    });
    loop.AddTimer(100ms, [&] { ++slow; });
    ASSERT_TRUE(loop.RunUntil([&] { return slow >= 2; }, 10s));
    // Slow needs at least 200 ms, enough for many more 10 ms ticks, so a count of exactly 5 shows
    // the removal held.
    EXPECT_EQ(fast, 5) << "a removed timer stays quiet";
}

TEST(EventLoop, PostedWorkDoesNotStarveTimers)
{
    EventLoop loop;
    std::atomic<bool> stop = false;
    int ticks = 0;
    loop.AddTimer(10ms, [&] { ++ticks; });
    std::thread flood([&] {
        // Posts empty closures without pause, so the queue is never empty while the timer must
        // still tick.
        while (!stop)
            loop.Post([] { });
    });
    const bool ticked = loop.RunUntil([&] { return ticks >= 3; }, 10s);
    stop = true;
    flood.join();
    EXPECT_TRUE(ticked);
}

TEST(EventLoop, QuitFromAnotherThreadEndsRun)
{
    EventLoop loop;
    bool ran = false;
    // Work posted before Run starts is still run by it.
    loop.Post([&] { ran = true; });
    std::thread quitter([&] {
        std::this_thread::sleep_for(20ms);
        loop.Quit();
    });
    loop.Run();
    quitter.join();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace vk::core
