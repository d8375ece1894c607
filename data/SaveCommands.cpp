/*
 * Saves the station's images to files: the flash image as binary, Intel HEX or S-record over the
 * chip's flash window, and the EEP image as binary. Each writer's FileResult passes through
 * Reported, which shows its error on failure and returns whether the save succeeded. The flash
 * savers return false without writing when no image is loaded.
 */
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
        // The difference is taken in 64 bits, so a flashEnd below flashStart yields a negative
        // value instead of wrapping.
        return Reported(station, SaveBinFile(path, image, 0, std::int64_t { chip.flashEnd } - chip.flashStart));
    case SaveFormat::IntelHex:
        return Reported(station, SaveHexFile(path, image, chip.flashStart, chip.flashStart, chip.flashEnd));
    case SaveFormat::SRecord:
        return Reported(station, SaveSRecordFile(path, image, chip.flashStart, chip.flashStart, chip.flashEnd));
    }
    // Reached only for a format value outside the three enumerators.
    return false;
}

bool SaveMemoryToFilterEntry(core::Station& station, const std::string& path, int filterEntry)
{
    if (!station.shared.imageLoaded)
        return false;
    // Entries 1, 2 and 3 map to binary, Intel HEX and S-record; any other entry saves nothing and
    // explains why.
    switch (filterEntry) {
    case 1:
        return SaveMemoryToFile(station, path, SaveFormat::Binary);
    case 2:
        return SaveMemoryToFile(station, path, SaveFormat::IntelHex);
    case 3:
        return SaveMemoryToFile(station, path, SaveFormat::SRecord);
    }
    station.ui.ShowMessage(core::MessageKind::Error,
        "Cannot tell which file type was chosen, so nothing was saved to " + path
            + ". Choose the binary, Intel HEX or S-record entry of the file type list and save "
              "again.",
        core::MessageButtons::Ok);
    return false;
}

bool SaveEepDataToFile(core::Station& station, const std::string& path)
{
    // With eepSize 0 the last argument is -1 rather than a wrapped unsigned value.
    return Reported(
        station, SaveBinFile(path, station.images.EepImage, 0, std::int64_t { station.chip.eepSize } - 1));
}

} // namespace vk::data
