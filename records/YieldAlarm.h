#pragma once

#include <string>
#include <vector>

namespace vk::records {

// When a slot's yield this shift counts as low: below `percent` once the
// slot has made at least `minParts` parts (fewer say too little to act on).
struct YieldAlarm
{
    double percent = 95.0;
    int minParts = 20;
};

// The [Yield] section of a ConfigVkg.ini text: "Threshold=" (a percentage,
// 0 to 100, decimals allowed) and "MinParts=" (a whole number, at least 1).
// Keys and the section header are matched without regard to case; the
// section runs from its header line to the next line that starts with "[".
// A value that is missing or wrong keeps the built-in one.
struct YieldAlarmSettings
{
    YieldAlarm alarm;
    // One text per line that was not taken, saying what was wrong with it
    // and what is used instead.
    std::vector<std::string> problems;
};
YieldAlarmSettings ReadYieldAlarm(const std::string& iniText);

} // namespace vk::records
