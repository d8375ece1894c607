#include "core/EventLoop.h"

#include <algorithm>

namespace vk::core {

void EventLoop::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

int EventLoop::AddTimer(Duration interval, std::function<void()> tick)
{
    const int id = nextTimerId_++;
    timers_.push_back(Timer { id, interval, Clock::now() + interval, std::move(tick) });
    return id;
}

void EventLoop::RemoveTimer(int id)
{
    std::erase_if(timers_, [id](const Timer& timer) { return timer.id == id; });
}

void EventLoop::Quit()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
}

bool EventLoop::RunDueTimer(Clock::time_point now)
{
    for (Timer& timer : timers_) {
        if (timer.due <= now) {
            // On time: keep the beat. Behind: the next tick is a full
            // interval from now, so the late tick is not followed at once by
            // a second one.
            timer.due += timer.interval;
            if (timer.due <= now)
                timer.due = now + timer.interval;
            // The tick may add or remove timers: copy it before calling.
            auto tick = timer.tick;
            tick();
            return true;
        }
    }
    return false;
}

bool EventLoop::RunOnce(Clock::time_point deadline)
{
    for (const Timer& timer : timers_)
        deadline = std::min(deadline, timer.due);

    std::function<void()> task;
    {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, deadline, [this] { return quit_ || !queue_.empty(); });
        if (quit_) {
            quit_ = false;
            return false;
        }
        // A due timer goes first, so a steady stream of posted work cannot
        // hold back the watchdog tick.
        if (!queue_.empty() && !AnyTimerDue(Clock::now())) {
            task = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    if (task)
        task();
    else
        RunDueTimer(Clock::now());
    return true;
}

bool EventLoop::AnyTimerDue(Clock::time_point now) const
{
    return std::any_of(timers_.begin(), timers_.end(), [now](const Timer& timer) { return timer.due <= now; });
}

void EventLoop::Run()
{
    loopThread_ = std::this_thread::get_id();
    while (RunOnce(Clock::now() + std::chrono::hours(1))) { }
    loopThread_ = {};
}

bool EventLoop::RunUntil(const std::function<bool()>& done, Duration timeout)
{
    loopThread_ = std::this_thread::get_id();
    const auto end = Clock::now() + timeout;
    bool reached = done();
    while (!reached && Clock::now() < end) {
        if (!RunOnce(end))
            break;
        reached = done();
    }
    loopThread_ = {};
    return reached;
}

void EventLoop::RunFor(Duration duration)
{
    RunUntil([] { return false; }, duration);
}

} // namespace vk::core

