/*
 * Maps an object file to the reader that should parse it: first by its upper-case extension, and
 * for extensions it does not know, by the first non-blank character of its content.
 */
#include "data/ObjectFileType.h"

#include <cctype>

namespace vk::data {

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching the ctype functions as negative
// values.
bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

ObjectFileType TypeByExtension(const std::string& upperExtension)
{
    if (upperExtension == ".HEX")
        return ObjectFileType::IntelHex;
    // Only the characters after index 0 are tested. Example: ".S10" and ".S195" are S-records,
    // while ".S1" (too short) and ".S2X" are not.
    if (upperExtension == ".MOT"
        || (upperExtension.size() >= 4 && upperExtension[1] == 'S' && upperExtension[2] == '1'
            && IsDigit(upperExtension[3])))
        return ObjectFileType::SRecord;
    if (upperExtension == ".SOCPRJ")
        return ObjectFileType::SocProject;
    if (upperExtension == ".BIN")
        return ObjectFileType::Binary;
    return ObjectFileType::Unknown;
}

ObjectFileType TypeByContent(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    // An empty file, or one that is all blanks, is Unknown.
    if (first == text.size())
        return ObjectFileType::Unknown;
    if (text[first] == ':')
        return ObjectFileType::IntelHex;
    if (text[first] == 'S' && first + 1 < text.size() && IsDigit(text[first + 1]))
        return ObjectFileType::SRecord;
    return ObjectFileType::Unknown;
}

} // namespace vk::data
