/*
 * Keeps the serial-number settings and the fixed SN data dialog. Edits are read into
 * station.shared.serial. SerialNumberBytes turns a value into image offsets and bytes, which
 * InsertSerialNumber writes into FlashImage. AdvanceSerialNumber counts on after a run, and
 * StandAloneSerialProblem checks the numbers a download would hand the programmers. The dialog
 * runs in order: ButtonCfgSNClick gates it, ShowConfigSNDialog fills it, RadioGrpSNClick changes
 * the proposed address, and ConfirmConfigSNDialog parses the data with HexTokenBytes, writes it
 * into FlashImage or EepImage and then takes over the series.
 */
#include "data/SerialNumbers.h"

#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/AddressDialogs.h"
#include "data/ChecksumReports.h"
#include "data/HexViews.h"
#include "data/JobSettings.h"

#include <algorithm>
#include <optional>

namespace vk::data {

namespace {

// Image offsets of serial numbers wrap at 1 MiB (a 16-bit row of 16 bytes).
constexpr std::uint32_t kSerialOffsetMask = 0xFFFFF;

std::string ShownValue(bool decimal, std::uint32_t value)
{
    return decimal ? core::Format("%u", value) : core::Format("0x%0.8x", value);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}


} // namespace

// The fields are read in the order step, first number, address. Each failed conversion returns
// before station.shared.serial is touched, so a refused field leaves every setting as it was.
bool CollectSerialNumberSettings(core::Station& station)
{
    const core::Controls& c = station.controls;
    const auto step = SettingNumber(station, kFieldSerialStep, c.GainEdit);
    if (!step)
        return false;
    const auto first = SettingNumber(station, kFieldSerialFirst, c.SNEdit1);
    if (!first)
        return false;
    const auto address = SettingNumber(station, kFieldSerialAddress, c.AddrEdit);
    if (!address)
        return false;
    core::SerialNumberSettings& serial = station.shared.serial;
    // Bit 0 (0x01) follows CheckBoxSN and is the bit StandAloneSerialProblem tests; 0x04 follows
    // SNOrderChk and 0x40 follows CheckBoxCtrl.
    serial.SNFlags = static_cast<std::uint8_t>(
        (c.CheckBoxCtrl ? 0x40 : 0) | (c.CheckBoxSN ? 0x01 : 0) | (c.SNOrderChk ? 0x04 : 0));
    serial.SNWidth = 4;
    serial.SNStep = static_cast<std::uint16_t>(*step);
    serial.SNValue = *first;
    serial.SNAddress = *address;
    return true;
}

std::vector<std::pair<std::size_t, std::uint8_t>> SerialNumberBytes(const core::Station& station, std::uint32_t value)
{
    const core::SerialNumberSettings& serial = station.shared.serial;
    // This is an unsigned subtraction: an address below flashStart wraps, and the offset mask in
    // the loop then folds it.
    const std::uint32_t base = serial.SNAddress - station.chip.flashStart;
    // A 32-bit number has four bytes; a wider setting repeats nothing.
    const int width = std::min<int>(serial.SNWidth, 4);
    // The byte order comes from the live SNOrderChk check box, not from the bit stored in SNFlags.
    const bool bigEndian = station.controls.SNOrderChk;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    for (int j = 0; j < width; ++j) {
        // Byte j is always bits 8j..8j+7 of the value; only its place changes. With an offset of
        // 0x1000 and value 0x12345678, big-endian puts 0x78 at 0x1003 and 0x12 at 0x1000.
        const std::uint32_t place
            = bigEndian ? static_cast<std::uint32_t>(width - 1 - j) : static_cast<std::uint32_t>(j);
        bytes.emplace_back((base + place) & kSerialOffsetMask, static_cast<std::uint8_t>(value >> (8 * j)));
    }
    return bytes;
}

void InsertSerialNumber(core::Station& station)
{
    for (const auto& [offset, value] : SerialNumberBytes(station, station.shared.serial.SNValue))
        station.images.FlashImage[offset] = value;
    ReportSerialNumberChecksums(station);
    station.ui.ImageViewChanged(core::ImageView::Flash);
}

void AdvanceSerialNumber(core::Station& station)
{
    core::Controls& c = station.controls;
    // Counting on needs both online serial numbers (ChkBoxPCSN) and serial numbers themselves
    // (CheckBoxSN); otherwise even the edit stays unchanged.
    if (!c.ChkBoxPCSN || !c.CheckBoxSN)
        return;
    core::SerialNumberSettings& serial = station.shared.serial;
    // The series ends at 0xFFFFFFFF: wrapping to 0 would hand out numbers
    // again. The value stays and the next command refuses to start.
    if (std::uint64_t { serial.SNValue } + serial.SNStep > 0xFFFFFFFFu) {
        core::LogMessage(station,
            core::Format("Serial numbers exhausted: 0x%0.8x + %u would pass 0xFFFFFFFF; set a new first number.",
                serial.SNValue, unsigned { serial.SNStep }));
        return;
    }
    serial.SNValue += serial.SNStep;
    c.SNEdit1 = ShownValue(c.ChkBoxSNDP, serial.SNValue);
    station.ui.ControlsChanged();
}

std::string StandAloneSerialProblem(const core::SerialNumberSettings& serial, int slotCount)
{
    if ((serial.SNFlags & 1) == 0 || slotCount <= 0)
        return {};
    if (serial.SNStep == 0)
        return core::Format("The serial-number step (序列号增量) is 0: every chip of every programmer would get "
                            "the number 0x%0.8x. Set a step of at least 1; nothing was downloaded.",
            serial.SNValue);
    // Each programmer counts on by step × slotCount, so the programmers' numbers interleave. Step
    // 0x2000 with 8 programmers gives 0x10000, one past what a programmer takes, and is refused.
    const std::uint32_t programmersStep = std::uint32_t { serial.SNStep } * static_cast<std::uint32_t>(slotCount);
    if (programmersStep > 0xFFFF)
        return core::Format("The serial-number step (序列号增量) 0x%0.4x times %d programmers is 0x%x, more than "
                            "the 0xFFFF a programmer takes: its numbers would repeat another programmer's. Set a "
                            "smaller step; nothing was downloaded.",
            unsigned { serial.SNStep }, slotCount, programmersStep);
    // The last programmer, slot slotCount - 1, gets the highest first number. For example, SNValue
    // 0xFFFFFF00, step 0x40 and 5 programmers give 0x100000000, which is refused.
    const std::uint64_t lastFirst = serial.SNValue + std::uint64_t { serial.SNStep } * static_cast<std::uint64_t>(slotCount - 1);
    if (lastFirst > 0xFFFFFFFFu)
        return core::Format("Serial numbers exhausted: %d programmers from 0x%0.8x in steps of %u would pass "
                            "0xFFFFFFFF. Set a new first number (序列号1初值); nothing was downloaded.",
            slotCount, serial.SNValue, unsigned { serial.SNStep });
    return {};
}

void ChkBoxSNDPClick(core::Station& station)
{
    core::Controls& c = station.controls;
    const auto value = SettingNumber(station, kFieldSerialFirst, c.SNEdit1);
    if (!value)
        return;
    c.SNEdit1 = ShownValue(c.ChkBoxSNDP, *value);
    station.ui.ControlsChanged();
}

bool ButtonCfgSNClick(core::Station& station)
{
    if (!core::MayChangeJob(station, "设置固定SN初始数据"))
        return false;
    if (station.shared.chipConfirmed && station.shared.imageLoaded)
        return true;
    station.ui.ShowMessage(
        core::MessageKind::Warning, "请先选择芯片并加载数据文件！", core::MessageButtons::Ok);
    return false;
}

ConfigSNDialog ShowConfigSNDialog(const core::Station& station)
{
    ConfigSNDialog dialog;
    dialog.AddrEditSN = core::Format("0x%0.8x", station.chip.flashStart);
    dialog.EditSeries = station.job.series;
    return dialog;
}

void RadioGrpSNClick(const core::Station& station, ConfigSNDialog& dialog, int item)
{
    dialog.RadioGrpSN = item;
    dialog.AddrEditSN
        = core::Format("0x%0.8x", item == 1 ? station.chip.eepStart : station.chip.flashStart);
}

std::vector<std::uint8_t> HexTokenBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t value = 0;
    bool inToken = false;
    // Only a space separates tokens, so a tab counts as digit 0. A token longer than two digits
    // folds modulo 256: "123" gives 0x12, then 0x123, which is kept as 0x23.
    for (char c : text) {
        if (c == ' ') {
            if (inToken)
                bytes.push_back(value);
            value = 0;
            inToken = false;
            continue;
        }
        value = static_cast<std::uint8_t>(value * 16 + HexDigit(c));
        inToken = true;
    }
    if (inToken)
        bytes.push_back(value);
    return bytes;
}

namespace {

// The dialog's series becomes the job's.
bool TakeSeries(core::Station& station, const ConfigSNDialog& dialog)
{
    if (dialog.EditSeries == station.job.series)
        return true;
    station.job.series = dialog.EditSeries;
    core::LogMessage(station,
        dialog.EditSeries.empty()
            ? std::string("Serial numbers of this job belong to the series of its chip and "
                          "serial-number address.")
            : "Serial numbers of this job belong to the series \"" + dialog.EditSeries + "\".");
    return true;
}

} // namespace

bool ConfirmConfigSNDialog(core::Station& station, ConfigSNDialog& dialog)
{
    // Both focus flags are cleared first, so the focus request of an earlier refused OK does not
    // stay behind.
    dialog.focusOnData = false;
    dialog.focusOnSeries = false;
    if (!core::MayChangeJob(station, "设置固定SN初始数据"))
        return false;
    const bool seriesChanged = dialog.EditSeries != station.job.series;
    if (seriesChanged && !dialog.EditSeries.empty())
        if (const std::string problem = SeriesNameProblem(dialog.EditSeries); !problem.empty()) {
            station.ui.ShowMessage(core::MessageKind::Warning, "序列号系列: " + problem + "!",
                core::MessageButtons::Ok);
            dialog.focusOnSeries = true;
            return false;
        }
    // Empty data with a changed series is a series-only change and writes nothing; empty data
    // without a change is refused just below.
    if (dialog.EditDataSN.empty() && seriesChanged)
        return TakeSeries(station, dialog);
    if (dialog.EditDataSN.empty()) {
        station.ui.ShowMessage(
            core::MessageKind::Plain, "请输入有效的序列号数据!", core::MessageButtons::Ok);
        dialog.focusOnData = true;
        return false;
    }
    const auto address = SettingNumber(station, kFieldConstantAddress, dialog.AddrEditSN);
    if (!address)
        return false;
    // The text is upper-cased for both formats, so in string format "abc" writes the bytes of
    // "ABC".
    const std::string text = core::UpperCase(dialog.EditDataSN);
    const std::vector<std::uint8_t> bytes = dialog.RadioGroupFM == 1
        ? HexTokenBytes(text)
        : std::vector<std::uint8_t>(text.begin(), text.end());
    const core::SelectedChip& chip = station.chip;

    // TakeSeries comes last in both branches, so a refused address or an EEP area too small leaves
    // the job's series as it was.
    if (dialog.RadioGrpSN == 1) {
        // The EEP area: the bytes go to the EEP data image, inside the
        // chip's EEP data window only.
        const std::uint64_t first = std::uint64_t { *address } - chip.eepStart;
        // The offset is computed in 64 bits and an address below eepStart is tested first, so
        // nothing wraps into a false fit. With eepStart 0 and eepSize 0x200, 16 bytes at 0x1F0 fit
        // and 17 do not.
        if (*address < chip.eepStart || first + bytes.size() > chip.eepSize) {
            station.ui.ShowMessage(core::MessageKind::Warning,
                core::Format("SN data does not fit the EEP data area 0x%0.8x..0x%0.8x!",
                    chip.eepStart, chip.eepStart + chip.eepSize - 1),
                core::MessageButtons::Ok);
            return false;
        }
        std::copy(bytes.begin(), bytes.end(),
            station.images.EepImage.begin() + static_cast<std::ptrdiff_t>(first));
        ReportEepChecksums(station);
        return TakeSeries(station, dialog);
    }
    const std::uint32_t base = *address - chip.flashStart;
    // Flash offsets are folded with the 1 MiB mask, as in SerialNumberBytes, and are not checked
    // against flashEnd.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        station.images.FlashImage[(base + i) & kSerialOffsetMask] = bytes[i];
    RefreshFlashView(station, chip.flashStart, chip.flashEnd);
    // The download carries the flash checksums: they must describe the image.
    ReportSerialNumberChecksums(station);
    return TakeSeries(station, dialog);
}

} // namespace vk::data
