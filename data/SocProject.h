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
// FileSum = sum of every byte read. Past the end of the file each missing
// byte repeats the last one read; image bytes beyond an image's end are
// dropped and reported once. A signature other than "[SOC_Project]"
// (UTF-16LE) shows "文件格式不对，请确认！" and gives kSocProjectBadSignature.
SocProjectLoad LoadSocProject(core::Station& station, const std::string& path);

// The same over the file's bytes (used by the fuzzer).
SocProjectResult LoadSocProjectBytes(core::Station& station, std::string_view bytes);

} // namespace vk::data
