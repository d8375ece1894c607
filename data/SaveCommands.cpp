#include "data/SaveCommands.h"

#include "data/ImageWriters.h"

namespace vk::data {

namespace {

bool Reported(core::Station& station, const FileResult& result)
{
    if (!result.ok)
        station.ui.ShowMessage(core::MessageKind::Error, result.error, core::MessageButtons::Ok);
    return result.ok;
}

} // namespace

bool SaveMemoryToFile(core::Station& station, const std::string& path, SaveFormat format)
{
    if (!station.shared.imageLoaded)
        return false;
    const core::SelectedChip& chip = station.chip;
    const std::span<const std::uint8_t> image = station.images.FlashImage;
    switch (format) {
    case SaveFormat::Binary:
        return Reported(station, SaveBinFile(path, image, 0, std::int64_t { chip.flashEnd } - chip.flashStart));
    case SaveFormat::IntelHex:
        return Reported(station, SaveHexFile(path, image, chip.flashStart, chip.flashStart, chip.flashEnd));
    case SaveFormat::SRecord:
        return Reported(station, SaveSRecordFile(path, image, chip.flashStart, chip.flashStart, chip.flashEnd));
    }
    return false;
}

bool SaveEepDataToFile(core::Station& station, const std::string& path)
{
    return Reported(
        station, SaveBinFile(path, station.images.EepImage, 0, std::int64_t { station.chip.eepSize } - 1));
}

} // namespace vk::data
