#pragma once

#include "core/Station.h"
#include "data/FileResult.h"
#include "data/RecordParse.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vk::data {

// What a whole-file load found, beyond the caller's min/max/sum outputs.
struct TextLoadResult
{
    FileResult file; // the file could not be read: nothing was parsed
    bool aborted = false; // the operator chose Abort on a line error
    // Lines whose record checksum was wrong (their data was stored), and the
    // line number of the first.
    std::uint32_t badChecksumLines = 0;
    std::uint32_t firstBadChecksumLine = 0;
    bool dropped = false; // some data fell outside its image
    std::uint32_t firstDroppedAddr = 0;
    std::uint32_t dataRecords = 0; // records whose data went into an image
    std::uint64_t bytesBeyondFlash = 0; // flash-window data past flashEnd
};

// Reads an Intel HEX or S-record text file line by line into the images
// (see ParseHexRecord / ParseSRecord). minAddr, maxAddr and sum start at
// 0xFFFFFFFF, 0 and 0; min and max are copied out after each line that was
// not aborted, sum as bytes are added. Lines shorter than three characters
// are skipped but counted. A line whose result is not 0 asks
// "Line %d Data Error : %d.", followed by what the code means and what the
// buttons do, with OK (go on) and Abort (stop; what was stored stays). A
// wrong record checksum (4) is asked about too, so a corrupted file
// never loads unnoticed, but only at the first such line of the file: after
// OK the others are loaded and counted, and the file readers log how many
// there were and the first one's line. Intel HEX reading stops at a line
// that is exactly ":00000001FF" or ":00FFFF0101". Data dropped at an image's
// end is reported once, after the file, with the first dropped address.
TextLoadResult LoadHexFile(core::Station& station, const std::string& path, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum);
TextLoadResult LoadSRecordFile(core::Station& station, const std::string& path, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum);

// The same over text already in memory (the file readers and the fuzzers
// use them).
TextLoadResult LoadHexText(core::Station& station, std::string_view text, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum);
TextLoadResult LoadSRecordText(core::Station& station, std::string_view text, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum);

// Tells the operator, once, that data beyond an image's end was not loaded.
void ReportDroppedData(core::Station& station, std::uint32_t firstDroppedAddr);

} // namespace vk::data
