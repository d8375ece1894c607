// One Intel HEX line, parsed into the images as an object file would be.
#include "FuzzStation.h"
#include "data/RecordParse.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vk::fuzz::FuzzStation& fuzz = vk::fuzz::FuzzStation::Get();
    fuzz.ChooseWindows(data, size);
    vk::data::ParseState state;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    vk::data::ParseHexRecord(fuzz.station, line, fuzz.station.chip.flashStart, fuzz.station.images.FlashImage, state);
    return 0;
}
