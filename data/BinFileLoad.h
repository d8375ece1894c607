#pragma once

#include "data/FileResult.h"

#include <cstdint>
#include <span>
#include <string>

namespace vk::data {

// Raw binary files are read up to this size; the rest is ignored.
constexpr std::uint32_t kBinFileLimit = 0x100000;

struct BinLoadResult
{
    FileResult file;
    // Bytes of the file that did not fit the image were dropped; the
    // offset within the file of the first one.
    bool dropped = false;
    std::uint32_t firstDroppedOffset = 0;
};

// Copies a raw file (its first 1 MiB at most) to the start of image;
// lastOffset = size - 1 of what was read from the file (0xFFFFFFFF for an
// empty file). Bytes beyond the image's end are dropped, never written.
BinLoadResult LoadBinFile(const std::string& path, std::span<std::uint8_t> image, std::uint32_t& lastOffset);

// The same, with sum = the byte sum of everything read from the file.
BinLoadResult LoadBinFileSum(const std::string& path, std::span<std::uint8_t> image,
    std::uint32_t& lastOffset, std::uint32_t& sum);

} // namespace vk::data
