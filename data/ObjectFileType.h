#pragma once

#include <string>
#include <string_view>

namespace vk::data {

// The readers an object file can go to.
enum class ObjectFileType { IntelHex, SRecord, SocProject, Binary, Unknown };

// By the file's upper-case extension (with its dot): ".HEX"; ".S10" to
// ".S19" (and longer extensions that start so) and ".MOT"; ".SOCPRJ";
// ".BIN". Anything else is Unknown.
ObjectFileType TypeByExtension(const std::string& upperExtension);

// By the text itself, for a file whose extension says nothing (objcopy and
// srec_cat also write ".srec", ".s28", ".s37", ".ihx", ".ihex"): the first
// character that is not blank decides, ':' for Intel HEX, 'S' followed by
// a digit for an S-record. Anything else is Unknown.
ObjectFileType TypeByContent(std::string_view text);

} // namespace vk::data
