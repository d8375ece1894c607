#pragma once

#include "core/Station.h"
#include "data/FileResult.h"

#include <string>
#include <string_view>

namespace vk::data {

// Result of LoadSocProject.
enum SocProjectResult : std::uint8_t {
    kSocProjectOk = 0,
    kSocProjectBadSignature = 2,
    kSocProjectTruncated = 3,
};

struct SocProjectLoad
{
    FileResult file;
    SocProjectResult result = kSocProjectOk;
};

// Loads a ".socprj" container: the APROM image into FlashImage from offset
// 0, data image 2 into EepImage from 0, data image 3 into EepImage from
// 0x8000 (from 0 when only its alternative length is given), the option
// values' low bytes into OptionImage[address & 0xFF] (setting
// socOptionRequest), and writes the container's header to the memo.
// DataStartAddr = 0, DataEndAddr = APROM length - 1 (0 without APROM),
// FileSum = sum of every byte up to the end of data image 3. Image bytes
// beyond an image's end are dropped and reported once. A signature other
// than "[SOC_Project]" (UTF-16LE) shows "文件格式不对，请确认！" and gives
// kSocProjectBadSignature. A file that ends before a part its header and
// section headers call for (header, APROM image, section headers, data
// images) shows an error naming the file and the part and gives
// kSocProjectTruncated; nothing is loaded then (images and options are
// untouched, the load results are 0).
SocProjectLoad LoadSocProject(core::Station& station, const std::string& path);

// The same over the file's bytes; fileName names the file in messages.
SocProjectResult LoadSocProjectBytes(core::Station& station, std::string_view bytes, const std::string& fileName);

} // namespace vk::data
