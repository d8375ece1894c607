#pragma once

#include "data/FileResult.h"

#include <cstdint>
#include <span>
#include <string>

namespace vk::data {

// Writers of an image range. first and last are inclusive; for the text
// formats they are chip addresses and the byte of address a is
// image[a - base]. Text files end their lines with CR LF and write upper-case
// hexadecimal. A range that does not lie inside the image is refused (the
// file is not touched). The file is written through a temporary file that
// replaces it only once complete: a failed write is reported and leaves an
// earlier file of that name as it was.

// Raw bytes image[first..last]; an empty file when last < first.
FileResult SaveBinFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t first,
    std::int64_t last);

// Intel HEX. Below 0x10000: 16-byte records, no extended address record.
// From 0x10000: an extended linear address record first, 32-byte records,
// none crossing a 64 KiB page, a new extended record at each page. Records
// are aligned to first; ends with ":00000001FF".
FileResult SaveHexFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
    std::uint32_t first, std::uint32_t last);

// Motorola S-records with 32 data bytes each, aligned to first: S1 and S9
// for last < 0x10000, S2 and S8 up to 0xFFFFFF, S3 and S7 above. No S0.
FileResult SaveSRecordFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
    std::uint32_t first, std::uint32_t last);

// The text the two writers put in their files (empty when the range lies
// outside the image).
std::string HexFileText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
    std::uint32_t last);
std::string SRecordFileText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
    std::uint32_t last);

} // namespace vk::data
