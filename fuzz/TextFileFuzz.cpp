// A whole text file: the first byte picks Intel HEX or S-records and object
// file or EEP data file (EepImage with EepFileBase), the rest is the text.
// Whatever is loaded is then written back and must load into the same bytes.
#include "FuzzStation.h"
#include "data/ImageWriters.h"
#include "data/TextFileLoad.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    vk::fuzz::FuzzStation& fuzz = vk::fuzz::FuzzStation::Get();
    fuzz.ChooseWindows(data, size);
    vk::core::Station& station = fuzz.station;
    const bool hex = mode & 1;
    const bool eepFile = mode & 2;
    std::span<std::uint8_t> image = station.images.FlashImage;
    std::uint32_t base = station.chip.flashStart;
    if (eepFile) {
        image = station.images.EepImage;
        base = station.chip.EepFileBase;
    }
    std::uint32_t minAddr = 0, maxAddr = 0, sum = 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (hex)
        vk::data::LoadHexText(station, text, base, image, minAddr, maxAddr, sum);
    else
        vk::data::LoadSRecordText(station, text, base, image, minAddr, maxAddr, sum);

    // Round trip of the first 4 KiB of the flash window through the writer of
    // the same format (when the window is that large).
    const vk::core::SelectedChip& chip = station.chip;
    if (!eepFile && chip.flashEnd >= chip.flashStart && chip.flashEnd - chip.flashStart >= 0xFFF) {
        const std::uint32_t first = station.chip.flashStart;
        const std::uint32_t last = first + 0xFFF;
        const std::vector<std::uint8_t> before(image.begin(), image.begin() + 0x1000);
        const std::string written = hex ? vk::data::HexFileText(image, first, first, last)
                                        : vk::data::SRecordFileText(image, first, first, last);
        std::fill_n(image.begin(), 0x1000, 0);
        if (hex)
            vk::data::LoadHexText(station, written, first, image, minAddr, maxAddr, sum);
        else
            vk::data::LoadSRecordText(station, written, first, image, minAddr, maxAddr, sum);
        if (!std::equal(before.begin(), before.end(), image.begin()))
            std::abort();
    }
    return 0;
}
