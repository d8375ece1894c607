#pragma once

#include <chrono>
#include <string>
#include <thread>

namespace vk::core {

// The local clock as the operator's texts show it: the locale's long time
// format (memo time stamps) and short date format (log file names).
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::string LongTimeText() = 0;
    virtual std::string ShortDateText() = 0;
    // The short blocking waits of the device search and the off-line start.
    virtual void Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
    // The moment now, for waits that are measured rather than slept (the
    // minute Unlock stays locked after wrong passwords).
    virtual std::chrono::system_clock::time_point Now() { return std::chrono::system_clock::now(); }
};

// A moment in the local time zone, formatted with strftime's format.
std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format);

// The real clock, formatted with the process locale (%X and %x).
class SystemClock final : public Clock
{
public:
    std::string LongTimeText() override;
    std::string ShortDateText() override;
};

} // namespace vk::core
