#pragma once

#include <cstdint>
#include <string_view>

namespace vk::chips {

// Per-model values of the KF8 parts. One row per group of models with the
// same values.
struct Kf8ModelRow
{
    std::string_view models; // blank-separated model names
    std::uint16_t flashSizeKB;
    std::uint16_t eepSize;
    std::uint8_t pageClass;
    std::uint8_t kf8OptionClass;
    std::uint16_t chipId;
    std::uint8_t reservedTopWords;
    std::uint8_t supplyFlags;
    std::uint8_t chipFlags2;
};

// Flash and EEP sizes of the SinOne parts.
struct SinOneModelRow
{
    std::string_view models; // blank-separated model names
    std::uint16_t flashSizeKB;
    std::uint16_t eepSize;
};

struct Mc96fModelRow
{
    std::string_view model;
    std::uint16_t flashSizeKB;
    std::uint16_t chipId;
    std::uint8_t featureFlags;
};

// The row that lists a model, or null when no row does.
const Kf8ModelRow* FindKf8Model(std::string_view modelName);
const SinOneModelRow* FindSinOneModel(std::string_view modelName);
const Mc96fModelRow* FindMc96fModel(std::string_view modelName);

// optionSize and flashTiming of a KF8 part follow its pageClass.
std::uint16_t Kf8OptionSize(std::uint8_t pageClass);
std::uint16_t Kf8FlashTiming(std::uint8_t pageClass);

} // namespace vk::chips
