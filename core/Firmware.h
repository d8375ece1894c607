#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vk::core {

constexpr std::size_t kFirmwareImageSize = 65536;
constexpr std::uint16_t kFirmwareFirstAddress = 4096;

// The programmers' firmware as read from the firmware file at start-up:
// 4-byte program words, the first at programmer address 4096; every 1024
// programmer addresses take 2048 image bytes.
struct FirmwareImage
{
    std::uint16_t lastAddress = 0;
    // The firmware file's version text ("V1.07") and the 32-bit sum it
    // stores over its bytes: what the memo and the trace name an upgrade by.
    std::string version;
    std::uint32_t fileSum = 0;
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kFirmwareImageSize, 0);
};

} // namespace vk::core
