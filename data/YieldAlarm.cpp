/*
 * Reads the [Yield] section of an INI text into YieldAlarmSettings: Threshold as a percentage and
 * MinParts as a whole count. Section and key names are matched without regard to case and values
 * are trimmed. A value that cannot be read keeps the setting as it was and adds a message naming
 * the value and the setting in force; other sections, other keys and lines without '=' are
 * ignored.
 */
#include "data/YieldAlarm.h"

#include "core/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace vk::data {

namespace {

std::string Trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    // For an all-blank text first is the end and last is the beginning, so the first < last test
    // gives an empty string.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The whole text as a number, or false.
template <typename Number> bool WholeNumber(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    // from_chars takes no leading blanks or '+', and stop must reach the end, so "50%" and "" fail
    // while "1e2" reads as 100 into a double.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

} // namespace

YieldAlarmSettings ReadYieldAlarm(const std::string& iniText)
{
    YieldAlarmSettings settings;
    std::istringstream in(iniText);
    std::string line;
    bool inSection = false;
    bool firstLine = true;
    while (std::getline(in, line)) {
        // A UTF-8 byte order mark before the first line, as some editors save.
        if (firstLine && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        firstLine = false;
        line = Trimmed(line);
        // Each bracketed line starts a new section; only one that is exactly "[yield]" after
        // trimming and lowering turns reading on, so "[Yield] ; note" does not.
        if (line.starts_with("[")) {
            inSection = Lower(line) == "[yield]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        const std::string key = Lower(Trimmed(line.substr(0, equals)));
        const std::string value = Trimmed(line.substr(equals + 1));
        if (key == "threshold") {
            double percent = 0;
            // isfinite is needed because from_chars also reads "inf" and "nan". A later Threshold
            // line overrides an earlier one, and a bad one keeps the last good value.
            if (WholeNumber(value, percent) && std::isfinite(percent) && percent >= 0
                && percent <= 100)
                settings.alarm.percent = percent;
            else
                settings.problems.push_back(
                    core::Format("[Yield] Threshold=%s is no percentage from 0 to 100: "
                                 "the yield alarm stays at %g %%",
                        value.c_str(), settings.alarm.percent));
        } else if (key == "minparts") {
            int parts = 0;
            // A value such as "2.5" fails because from_chars stops at the '.', before the end of
            // the text.
            if (WholeNumber(value, parts) && parts >= 1)
                settings.alarm.minParts = parts;
            else
                settings.problems.push_back(
                    core::Format("[Yield] MinParts=%s is no whole number of at least 1: "
                                 "the yield alarm waits for %d parts",
                        value.c_str(), settings.alarm.minParts));
        }
    }
    return settings;
}

} // namespace vk::data
