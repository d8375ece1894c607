/*
 * Formats a moment as local-time text with strftime, and gives SystemClock's long time (%X) and
 * short date (%x) for the current moment.
 */
#include "core/Clock.h"

#include <ctime>

namespace vk::core {

std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[128];
    // strftime returns 0 when the text does not fit in 128 bytes, so the result is then empty.
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string SystemClock::LongTimeText() { return LocalTimeText(std::chrono::system_clock::now(), "%X"); }

std::string SystemClock::ShortDateText() { return LocalTimeText(std::chrono::system_clock::now(), "%x"); }

} // namespace vk::core
