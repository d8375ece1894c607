#pragma once

#include "core/Station.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vk::data {

// Results of the object-file line parsers; the operator sees the number in
// "Line %d Data Error : %d.".
enum RecordResult : std::uint8_t {
    kRecordOk = 0, // accepted (also an ignored record type)
    kRecordNoMark = 1, // first character is not ':' / 'S'
    kRecordBadSType = 2, // S-record type not 0..9, or S4
    kRecordBadBaseAddress = 3, // HEX type 02/04 with a non-zero address field
    kRecordBadChecksum = 4, // checksum wrong (data already stored), or an
                            // S-record whose count cannot hold its address
    kRecordBadHexType = 5, // HEX record type 6 or higher
    kRecordUnsupportedAddress = 21, // outside the flash, option and EEP windows
};

// The parser state of one file, reset at the start of every file.
struct ParseState
{
    std::uint32_t minAddr = 0xFFFFFFFF;
    std::uint32_t maxAddr = 0;
    std::uint32_t sum = 0; // every data byte, modulo 2^32
    std::uint32_t SegmentBase = 0; // Intel HEX type 02
    std::uint32_t LinearBase = 0; // Intel HEX type 04
    std::uint32_t recordAddr = 0; // address of the last S-record
    // Bytes that fell outside their image were dropped; the first one's
    // chip address.
    bool dropped = false;
    std::uint32_t firstDroppedAddr = 0;
    // Records whose data went into an image (a file without any holds no
    // job), and the bytes of flash-window records that lie past flashEnd:
    // they are stored, but no programmer writes them to the chip.
    std::uint32_t dataRecords = 0;
    std::uint64_t bytesBeyondFlash = 0;
};

// Parses one Intel HEX line. A data record goes, by its first address, to
// `image` at address - base (flash window), to OptionImage (option window)
// or to EepImage (EEP window, only for a chip with EEP data: eepSize > 0);
// an address outside all of them shows
// "Unsupport Address=0x%0.8x." and reads nothing. Bytes that would land past
// the end of their image are dropped and noted in the state. Characters a
// short line lacks read as '0'.
RecordResult ParseHexRecord(core::Station& station, std::string_view line, std::uint32_t base,
    std::span<std::uint8_t> image, ParseState& state);

// Parses one Motorola S-record line (S1/S2/S3 carry data, S0/S5/S6/S7/S8/S9
// are ignored), routed like ParseHexRecord. Unlike HEX, the min/max tracking and
// the sum cover every data record, whichever window it falls in.
RecordResult ParseSRecord(core::Station& station, std::string_view line, std::uint32_t base,
    std::span<std::uint8_t> image, ParseState& state);

} // namespace vk::data
