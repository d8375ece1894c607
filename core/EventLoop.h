#pragma once

#include "core/EventSink.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vk::core {

// A small headless event loop for the tests, the stand-in and the
// command-line tools: closures posted from any thread and repeating timers
// (the station's 10 ms and 100 ms ticks) run on the thread that runs the loop.
class EventLoop final : public EventSink
{
public:
    using Duration = std::chrono::milliseconds;

    void Post(std::function<void()> task) override;

    // Adds a repeating timer; returns its id. Loop thread only. A timer that
    // falls behind fires once and is rescheduled from now, never in bursts.
    int AddTimer(Duration interval, std::function<void()> tick);
    void RemoveTimer(int id);

    // Runs until Quit(); the thread that calls it becomes the loop thread.
    void Run();
    // Callable from any thread: Run() returns after the task at hand.
    void Quit();

    // Runs until done() holds (checked after every task and tick) or the
    // time-out passes; returns done(). For tests and scripted tools.
    bool RunUntil(const std::function<bool()>& done, Duration timeout);

    // Runs for the given time, then returns.
    void RunFor(Duration duration);

    // The thread currently running the loop (default id when none).
    std::thread::id LoopThread() const { return loopThread_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        int id;
        Duration interval;
        Clock::time_point due;
        std::function<void()> tick;
    };

    // Runs whatever is ready, waiting at most until the deadline for
    // something to become ready. Returns false when Quit() was called.
    bool RunOnce(Clock::time_point deadline);
    bool RunDueTimer(Clock::time_point now);
    bool AnyTimerDue(Clock::time_point now) const;

    std::mutex mutex_; //!< Protects queue_ and quit_.
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;

    std::vector<Timer> timers_;
    int nextTimerId_ = 1;
    std::thread::id loopThread_ {};
};

} // namespace vk::core
