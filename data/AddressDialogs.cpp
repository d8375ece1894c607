/*
 * Backs the BIN-offset and read-address dialogs. Each Show call fills the fields from the station.
 * Each Confirm call parses the typed text through SettingNumber, which shows an error box for a
 * bad number, and then stores a value rounded down to 16 bytes. ParseSettingNumber parses without
 * showing any box.
 */
#include "data/AddressDialogs.h"

#include "core/Format.h"

#include <charconv>

namespace vk::data {

std::string ShowBinOffsetDialog(core::Station& station)
{
    // Cleared on show, so a dialog closed without OK leaves the binary at the start of the flash.
    station.images.BinLoadOffset = 0;
    return core::Format("0x%0.8x", station.chip.flashStart);
}

bool ConfirmBinOffsetDialog(core::Station& station, const std::string& editOfsAddr)
{
    const std::optional<std::uint32_t> address
        = SettingNumber(station, kFieldBinOffset, editOfsAddr);
    if (!address)
        return false;
    const core::SelectedChip& chip = station.chip;
    // Both ends are inclusive: flashEnd itself is accepted.
    if (*address < chip.flashStart || *address > chip.flashEnd) {
        station.ui.ShowMessage(core::MessageKind::Error,
            core::Format("0x%0.8x lies outside the chip's flash 0x%0.8x..0x%0.8x: type an address "
                         "inside it.",
                *address, chip.flashStart, chip.flashEnd),
            core::MessageButtons::Ok);
        return false;
    }
    // With flashStart 0x8000 and 0x8123 typed, the offset is 0x123 / 16 * 16 = 0x120.
    station.images.BinLoadOffset = (*address - chip.flashStart) / 16 * 16;
    return true;
}

ReadAddressFields ShowReadAddressDialog(const core::Station& station)
{
    ReadAddressFields fields;
    fields.EditAddr
        = core::Format("0x%0.8x", static_cast<std::uint32_t>(station.shared.ReadAddress));
    // Chips with a non-zero chipSeries allow reads of up to 1024 bytes; the others allow 256.
    fields.SpinEditRDMax = station.chip.chipSeries != 0 ? 1024 : 256;
    fields.SpinEditRD = station.shared.ReadLength;
    fields.SpinEditRDMin = 16;
    fields.SpinEditRDIncrement = 16;
    return fields;
}

bool ConfirmReadAddressDialog(core::Station& station, const std::string& editAddr, int spinEditRD)
{
    const std::optional<std::uint32_t> address
        = SettingNumber(station, kFieldReadAddress, editAddr);
    if (!address)
        return false;
    // Typing 0x1005 stores 0x1000, the start of its 16-byte row.
    station.shared.ReadAddress = static_cast<std::int32_t>(*address / 16 * 16);
    station.shared.ReadLength = static_cast<std::uint16_t>(spinEditRD);
    return true;
}

std::optional<std::uint32_t> SettingNumber(
    core::Station& station, const char* field, const std::string& text)
{
    std::optional<std::uint32_t> value = ParseSettingNumber(text);
    if (!value)
        station.ui.ShowMessage(core::MessageKind::Error,
            std::string(field) + ": '" + text
                + "' is not a valid integer value. Type a decimal number, or a hexadecimal one "
                  "after 0x.",
            core::MessageButtons::Ok);
    return value;
}

std::optional<std::uint32_t> ParseSettingNumber(const std::string& text)
{
    std::size_t begin = text.find_first_not_of(" \t");
    const std::size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    int radix = 10;
    // Needs at least three characters, so a bare "0x" stays decimal and fails at the 'x'.
    if (end - begin >= 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X')) {
        radix = 16;
        begin += 2;
    }
    std::uint32_t value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    // An unsigned parse rejects a sign, and a value above 0xFFFFFFFF fails as out of range.
    // Stopping before the last non-blank character (as in "12 34") also gives nothing.
    const auto [stop, error] = std::from_chars(first, last, value, radix);
    if (error != std::errc() || stop != last)
        return std::nullopt;
    return value;
}

} // namespace vk::data
