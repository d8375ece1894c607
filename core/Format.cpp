/*
 * Builds printf-style text with hexadecimal conversions forced to upper case, upper-cases ASCII
 * letters, and checks that bytes form well-formed UTF-8. Format first rewrites its format. It
 * measures the output with one vsnprintf pass over a copy of the arguments, then writes it with a
 * second pass.
 */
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
        // %% is a literal percent, so both characters are skipped and the next one is left
        // untouched.
        if (j < out.size() && out[j] == '%') {
            i = j;
            continue;
        }
        // Flags, width, precision and length modifiers are passed over, so %08lx becomes %08lX.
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
    // Only ASCII a to z change; any other byte, including the bytes of multi-byte UTF-8
    // characters, stays as it is.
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
    // The arguments are read twice, once to measure and once to write, and a va_list can be walked
    // only once, hence the copy.
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::vsnprintf(nullptr, 0, upper.c_str(), copy);
    va_end(copy);
    std::string text;
    // An empty result or a failed format (negative length) leaves the text empty.
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), upper.c_str(), args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
#pragma GCC diagnostic pop
    va_end(args);
    return text;
}

bool IsUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int more = 0;
        unsigned low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Lead bytes 0xC0, 0xC1 and 0xF5 or above are rejected. 0xE0, 0xED, 0xF0 and 0xF4 narrow
        // the first continuation range, which rules out overlong forms, surrogates and code points
        // above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c == 0xE0)
            more = 2, low = 0xA0;
        else if (c == 0xED)
            more = 2, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF)
            more = 2;
        else if (c == 0xF0)
            more = 3, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            more = 3;
        else if (c == 0xF4)
            more = 3, high = 0x8F;
        else
            return false;
        // The lead needs more bytes after it: with p on the last byte and more = 1, end - p is 1,
        // so the text is refused.
        if (end - p <= more)
            return false;
        // Only the first continuation byte has the narrower range.
        for (int i = 1; i <= more; ++i, low = 0x80, high = 0xBF)
            if (p[i] < low || p[i] > high)
                return false;
        p += more + 1;
    }
    return true;
}

} // namespace vk::core
