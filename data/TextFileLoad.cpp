/*
 * Reads Intel HEX or S-record text into the caller's image one line at a time, handing each line
 * to ParseHexRecord or ParseSRecord with a single ParseState for the whole text. LoadText is the
 * core: it splits lines, keeps the caller's min, max and sum outputs current, and asks the
 * operator about line errors, stopping on Abort. LoadFile first reads the whole file, then runs
 * LoadText and logs how many lines had a wrong checksum. The four public functions only pick the
 * format and whether the text comes from memory or from a file.
 */
#include "data/TextFileLoad.h"

#include "core/Format.h"

namespace vk::data {

namespace {

enum class Format { IntelHex, SRecord };

// The next line of text, without its line end (LF, CR LF or a lone CR).
std::string_view NextLine(std::string_view text, std::size_t& position)
{
    const std::size_t start = position;
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    position = end;
    // A CR directly followed by LF is taken as one line end: for "AB\r\nC" the line is "AB" and
    // position moves from 2 to 4, so no empty line appears between the two lines; a lone CR or LF
    // ends a line by itself.
    if (position < text.size() && text[position] == '\r')
        ++position;
    if (position < text.size() && text[position] == '\n')
        ++position;
    return text.substr(start, end - start);
}

// What a line error code means, and what the two buttons of its question
// do, so the operator can decide without knowing the codes.
std::string LineErrorExplanation(Format format, RecordResult code)
{
    const bool hex = format == Format::IntelHex;
    const char* const readOn
        = "OK skips this line and reads on; Abort stops reading (what was loaded so far stays).";
    std::string what;
    switch (code) {
    case kRecordNoMark:
        what = hex ? "The line does not start with ':': it is no Intel HEX record."
                   : "The line does not start with 'S': it is no S-record.";
        break;
    case kRecordBadSType:
        what = "The record type is not one of S0 to S3 and S5 to S9.";
        break;
    case kRecordBadBaseAddress:
        what = "A segment or linear address record (type 02 or 04) must have 0000 in its "
               "address field.";
        break;
    case kRecordBadChecksum:
        // The checksum case returns on its own because its OK means something else: LoadText asks
        // only at the first wrong checksum of the file and loads the later ones silently.
        return std::string(hex ? "The record checksum of this line is wrong."
                               : "The record checksum of this line is wrong, or its byte count is "
                                 "too small for its address.")
            + " OK reads on and loads further lines with a wrong checksum without asking (the "
              "load report counts them); Abort stops reading.";
    case kRecordBadHexType:
        what = "The record type is 06 or higher; Intel HEX records are of type 00 to 05.";
        break;
    case kRecordUnsupportedAddress:
        what = "The record's address lies outside the flash, option and EEP areas of the "
               "selected chip, so its data was not loaded: check that the file is meant for "
               "this chip.";
        break;
    // LoadText never asks about kRecordOk, so this case only makes the switch cover every code.
    case kRecordOk:
        break;
    }
    return what + " " + readOn;
}

// Compared as whole lines, so an end record in lower case or with trailing spaces is not matched
// and goes to the parser instead.
bool IsHexEnd(std::string_view line) { return line == ":00000001FF" || line == ":00FFFF0101"; }

TextLoadResult LoadText(core::Station& station, Format format, std::string_view text, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum)
{
    ParseState state;
    // The outputs are set before the first line, so an empty text still leaves them at the fresh
    // ParseState values and sum at 0.
    minAddr = state.minAddr;
    maxAddr = state.maxAddr;
    sum = 0;
    TextLoadResult result;
    std::uint32_t lineNumber = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::string_view line = NextLine(text, position);
        ++lineNumber;
        // Skipped lines still count toward lineNumber, so messages name the line as it stands in
        // the file.
        if (line.size() < 3)
            continue;
        if (format == Format::IntelHex && IsHexEnd(line))
            break;
        // Each line adds its own growth of state.sum to the caller's sum at once, so sum is
        // already current when the loop stops on Abort.
        const std::uint32_t sumBefore = state.sum;
        const RecordResult code = format == Format::IntelHex
            ? ParseHexRecord(station, line, base, image, state)
            : ParseSRecord(station, line, base, image, state);
        sum += state.sum - sumBefore;
        // A wrong checksum is asked about once per file: a damaged file can
        // have thousands of such lines. Every other line error is asked
        // about on its line.
        const bool badChecksum = code == kRecordBadChecksum;
        if (badChecksum && ++result.badChecksumLines == 1)
            result.firstBadChecksumLine = lineNumber;
        if (code != kRecordOk && (!badChecksum || result.badChecksumLines == 1)) {
            const std::string question = core::Format("Line %d Data Error : %d.", lineNumber, code) + "\n"
                + LineErrorExplanation(format, code);
            const core::MessageAnswer answer
                = station.ui.ShowMessage(core::MessageKind::Error, question, core::MessageButtons::OkAbort);
            // Leaving here skips the copy below, so min and max keep their values from the line
            // before the aborted one.
            if (answer == core::MessageAnswer::Abort) {
                result.aborted = true;
                break;
            }
        }
        minAddr = state.minAddr;
        maxAddr = state.maxAddr;
    }
    // Copied after the loop, however it ended: at the text's end, at an Intel HEX end record or on
    // Abort.
    result.dropped = state.dropped;
    result.firstDroppedAddr = state.firstDroppedAddr;
    result.dataRecords = state.dataRecords;
    result.bytesBeyondFlash = state.bytesBeyondFlash;
    if (state.dropped)
        ReportDroppedData(station, state.firstDroppedAddr);
    return result;
}

// When the file cannot be read, only result.file is set and minAddr, maxAddr and sum are left as
// the caller passed them.
TextLoadResult LoadFile(core::Station& station, Format format, const std::string& path, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum)
{
    std::string text;
    TextLoadResult result;
    result.file = ReadWholeFile(path, text);
    if (!result.file.ok)
        return result;
    result = LoadText(station, format, text, base, image, minAddr, maxAddr, sum);
    // After an Abort no count is logged, and neither is one when every checksum was right.
    if (result.badChecksumLines > 0 && !result.aborted)
        core::LogMessage(station,
            core::Format("Lines with a wrong record checksum in \"%s\": %u, the first is line %u; their data "
                         "was loaded.",
                path.c_str(), result.badChecksumLines, result.firstBadChecksumLine));
    return result;
}

} // namespace

// Shows the address as eight hex digits in a warning that has only an OK button.
void ReportDroppedData(core::Station& station, std::uint32_t firstDroppedAddr)
{
    station.ui.ShowMessage(core::MessageKind::Warning,
        core::Format("Data from address 0x%0.8x on lies beyond the memory image and was not loaded.",
            firstDroppedAddr),
        core::MessageButtons::Ok);
}

TextLoadResult LoadHexText(core::Station& station, std::string_view text, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum)
{
    return LoadText(station, Format::IntelHex, text, base, image, minAddr, maxAddr, sum);
}

TextLoadResult LoadSRecordText(core::Station& station, std::string_view text, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum)
{
    return LoadText(station, Format::SRecord, text, base, image, minAddr, maxAddr, sum);
}

// Only the file variants log the bad-checksum count; the text variants leave it in the result
// alone.
TextLoadResult LoadHexFile(core::Station& station, const std::string& path, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum)
{
    return LoadFile(station, Format::IntelHex, path, base, image, minAddr, maxAddr, sum);
}

TextLoadResult LoadSRecordFile(core::Station& station, const std::string& path, std::uint32_t base,
    std::span<std::uint8_t> image, std::uint32_t& minAddr, std::uint32_t& maxAddr, std::uint32_t& sum)
{
    return LoadFile(station, Format::SRecord, path, base, image, minAddr, maxAddr, sum);
}

} // namespace vk::data
