#include "core/Format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vk::core {

namespace {

// Copies the format with each 'x' conversion turned into 'X'; flags, width,
// precision and length modifiers are kept as they are.
std::string UpperHexFormat(const char* format)
{
    std::string out(format);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '%')
            continue;
        std::size_t j = i + 1;
        if (j < out.size() && out[j] == '%') {
            i = j;
            continue;
        }
        while (j < out.size() && std::strchr("-+ #0123456789.*hljztL", out[j]))
            ++j;
        if (j < out.size() && out[j] == 'x')
            out[j] = 'X';
        i = j;
    }
    return out;
}

} // namespace

std::string UpperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Format(const char* format, ...)
{
    const std::string upper = UpperHexFormat(format);
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::vsnprintf(nullptr, 0, upper.c_str(), copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), upper.c_str(), args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
#pragma GCC diagnostic pop
    va_end(args);
    return text;
}

} // namespace vk::core
