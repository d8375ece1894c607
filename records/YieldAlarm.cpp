/*
 * Reads the Threshold and MinParts values of the [Yield] section into a YieldAlarm, starting from
 * its built-in values and adding a problem text for each value it turns down.
 */
#include "records/YieldAlarm.h"

#include "core/Format.h"
#include "data/SettingsSection.h"

#include <charconv>
#include <cmath>

namespace vk::records {

namespace {

// The whole text as a number, or false.
template <typename Number> bool WholeNumber(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    // std::from_chars skips no spaces and takes no leading plus, so " 12" and "+5" fail; stop must
    // also reach the end, so "90%" is refused rather than read as 90.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

} // namespace

YieldAlarmSettings ReadYieldAlarm(const std::string& iniText)
{
    YieldAlarmSettings settings;
    for (const auto& [key, value] : data::SectionEntries(iniText, "Yield")) {
        if (key == "threshold") {
            double percent = 0;
            // For a double, from_chars also reads "inf" and "nan", which the finite check turns
            // away; "97.5" is taken, while "150" keeps the current value and names it in the
            // problem text.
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

} // namespace vk::records
