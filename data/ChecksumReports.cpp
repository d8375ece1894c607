/*
 * Fills the checksum fields of station.images from FlashImage, EepImage and OptionImage and
 * reports them to the memo and status bar. ComputeFlashChecksums is the step every flash report
 * shares: it writes FlashCrc and FlashAcc16 and, on request, FlashAcc32, so each report prints
 * fields it has just refreshed. ShowProjectChecksumStatus computes nothing and shows whatever
 * FileSum and FlashAcc16 already hold, so those fields must be set before it is called.
 */
#include "data/ChecksumReports.h"

#include "core/Format.h"
#include "data/Checksum.h"
#include "data/HexViews.h"

namespace vk::data {

namespace {

using core::Format;

void ComputeFlashChecksums(core::Station& station, bool withAcc32)
{
    core::Images& images = station.images;
    // flashEnd and flashStart are addresses, and their difference is the last image offset: a
    // window from 0x0000 to 0x7FFF checks offsets 0 to 0x7FFF.
    const std::uint32_t last = station.chip.flashEnd - station.chip.flashStart;
    images.FlashCrc = CrcChecksum(images.FlashImage, 0, last);
    const std::uint32_t acc = AccChecksum(images.FlashImage, 0, last);
    if (withAcc32)
        images.FlashAcc32 = acc;
    // FlashAcc16 is the low half of the same 32-bit sum, so a sum of 0x0001FFFF gives 0xFFFF.
    images.FlashAcc16 = static_cast<std::uint16_t>(acc);
}

void BlankLine(core::Station& station) { station.ui.AppendMemoLine(""); }

} // namespace

void ReportFlashChecksums(core::Station& station)
{
    ComputeFlashChecksums(station, true);
    const core::Images& images = station.images;
    const core::SelectedChip& chip = station.chip;
    BlankLine(station);
    core::LogMessage(station, Format("目标文件首地址 = 0x%0.4x.", images.DataStartAddr));
    core::LogMessage(station, Format("目标文件尾地址 = 0x%0.4x.", images.DataEndAddr));
    core::LogMessage(station, Format("目标文件 ACC32 CheckSum = 0x%0.8x", images.FileSum));
    BlankLine(station);
    core::LogMessage(station, Format("目标Flash首地址 = 0x%0.4x.", chip.flashStart));
    core::LogMessage(station, Format("目标Flash尾地址 = 0x%0.4x.", chip.flashEnd));
    BlankLine(station);
    core::LogMessage(station, Format("Chip Main Flash ACC32 CheckSum = 0x%0.8x", images.FlashAcc32));
    core::LogMessage(station,
        Format("Main Flash CRC/ACC CheckSum = 0x%0.4x/0x%0.4x", unsigned { images.FlashCrc },
            unsigned { images.FlashAcc16 }));
    if (chip.eepSize > 0) {
        BlankLine(station);
        core::LogMessage(station, Format("目标EEP Data首地址 = 0x%0.4x.", chip.eepStart));
        core::LogMessage(station, Format("目标EEP Data尾地址 = 0x%0.4x.", chip.eepEnd));
    }
    BlankLine(station);
    station.ui.SetStatusPanel(0, Format("文件校验和：0x%0.8x", images.FileSum));
    station.ui.SetStatusPanel(1, Format("芯片校验和：0x%0.8x", images.FlashAcc32));
}

void ReportEepChecksums(core::Station& station)
{
    core::Images& images = station.images;
    const std::uint16_t size = station.chip.eepSize;
    // size - 1u is evaluated only when size > 0, so with eepSize 0 both fields become 0 and no
    // checksum is called.
    images.EepCrc = size > 0 ? CrcChecksum(images.EepImage, 0, size - 1u) : 0;
    images.EepAcc = size > 0 ? static_cast<std::uint16_t>(AccChecksum(images.EepImage, 0, size - 1u)) : 0;
    BlankLine(station);
    core::LogMessage(station,
        Format("EEP Data CRC/ACC CheckSum = 0x%0.4x/0x%0.4x", unsigned { images.EepCrc },
            unsigned { images.EepAcc }));
    RefreshEepView(station);
}

void ReportSerialNumberChecksums(core::Station& station)
{
    ComputeFlashChecksums(station, true);
    core::LogMessage(station,
        Format("Main Flash SN CRC/ACC CheckSum = 0x%0.4x/0x%0.4x", unsigned { station.images.FlashCrc },
            unsigned { station.images.FlashAcc16 }));
}

void ReportReadBackChecksums(core::Station& station)
{
    // Passing false keeps FlashAcc32 as the last full flash report left it, so a read-back changes
    // only FlashCrc and FlashAcc16.
    ComputeFlashChecksums(station, false);
    core::LogMessage(station,
        Format("Read Chip Data CRC/ACC CheckSum = 0x%0.4x/0x%0.4x", unsigned { station.images.FlashCrc },
            unsigned { station.images.FlashAcc16 }));
}

void ComputeOptionChecksums(core::Station& station)
{
    core::Images& images = station.images;
    // The window is fixed at 256 bytes, so an OptionImage shorter than that gives 0 for both
    // values.
    images.OptionCrc = CrcChecksum(images.OptionImage, 0, 255);
    images.OptionAcc = static_cast<std::uint16_t>(AccChecksum(images.OptionImage, 0, 255));
}

void ShowProjectChecksumStatus(core::Station& station)
{
    const core::Images& images = station.images;
    // Only the low 16 bits of FileSum are shown, so 0x00012345 appears as 0x2345.
    station.ui.SetStatusPanel(0, Format("文件校验和：0x%0.4x", images.FileSum & 0xFFFFu));
    station.ui.SetStatusPanel(1, Format("芯片校验和：0x%0.4x", unsigned { images.FlashAcc16 }));
}

} // namespace vk::data
