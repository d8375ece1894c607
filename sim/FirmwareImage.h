#pragma once

#include "sim/Protocol.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vk::sim {

// A programmer firmware image is a run of 4-byte program words whose fourth
// byte is never transmitted (always 0). Each 2048 image bytes cover 1024
// programmer addresses from 0x1000 on. The stand-in's images start with a
// version record, "VKF" in word 0 and the version text three characters a
// word in words 1..3, so a programmer that received one knows its version.
constexpr std::size_t kFirmwareImageLimit = 65536;
constexpr std::size_t kFirmwareBlockImageBytes = 2048;
constexpr std::uint32_t kFirmwareFirstAddress = 0x1000;

// A firmware image of the given size (rounded up to whole blocks) with the
// version record and seeded program words.
Bytes MakeFirmwareImage(const std::string& version, std::size_t size, std::uint32_t seed);

// The version an image's record names; nothing when it has no record.
std::optional<std::string> FirmwareImageVersion(std::span<const std::uint8_t> image);

} // namespace vk::sim
