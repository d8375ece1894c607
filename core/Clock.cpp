#include "core/Clock.h"

#include <ctime>

namespace vk::core {

namespace {

std::string FormatNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

} // namespace

std::string SystemClock::LongTimeText() { return FormatNow("%X"); }

std::string SystemClock::ShortDateText() { return FormatNow("%x"); }

} // namespace vk::core
