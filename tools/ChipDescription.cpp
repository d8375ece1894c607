/*
 * Turns the station's selected-chip descriptor into an ordered list of name/value text pairs for
 * printing. The helpers in the unnamed namespace only format numbers. DescribeChip reads
 * station.chip field by field and adds three more things: the vendor caption the catalogue gives
 * for the chip family, the form class of the option editor chosen for the whole station, and two
 * four-byte slices of the station's option image. The list is printed in the order it is built.
 */
#include "tools/ChipDescription.h"

#include "chips/ChipCatalogue.h"
#include "chips/OptionEditing.h"
#include "core/Format.h"

namespace vk::tools {

namespace {

// Hex2, Hex4 and Hex8 differ only in the digit width of their pattern (2, 4 or 8), matching the
// byte, 16-bit and 32-bit fields they are used for.
std::string Hex2(unsigned value)
{
    return core::Format("0x%0.2x", value);
}
std::string Hex4(unsigned value)
{
    return core::Format("0x%0.4x", value);
}
std::string Hex8(std::uint32_t value)
{
    return core::Format("0x%0.8x", value);
}
std::string Dec(unsigned value)
{
    return std::to_string(value);
}

// Joins count bytes starting at from as two-digit hex values with a single blank between them.
// image must hold at least from + count bytes, which for the two calls below means at least 20.
std::string Bytes(const std::vector<std::uint8_t>& image, std::size_t from, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += core::Format(i == 0 ? "%0.2x" : " %0.2x", image[from + i]);
    return text;
}

} // namespace

std::vector<std::pair<std::string, std::string>> DescribeChip(const core::Station& station)
{
    const core::SelectedChip& c = station.chip;
    std::vector<std::pair<std::string, std::string>> fields = {
        { "modelName", c.modelName },
        { "chipFamily", Dec(c.chipFamily) },
        { "vendor", std::string(chips::VendorCaption(c.chipFamily)) },
        { "modelCode", Hex2(c.modelCode) },
        { "chipSeries", Hex2(c.chipSeries) },
        { "chipVariant", Hex2(c.chipVariant) },
        { "flashSizeKB", Dec(c.flashSizeKB) },
        { "optionSize", Dec(c.optionSize) },
        { "pageCount", Dec(c.pageCount) },
        { "eepSize", Dec(c.eepSize) },
        { "blankFill", Dec(c.blankFill) },
        { "flashStart", Hex8(c.flashStart) },
        { "flashEnd", Hex8(c.flashEnd) },
        { "eepStart", Hex8(c.eepStart) },
        { "eepEnd", Hex8(c.eepEnd) },
        { "OptionStartAddr", Hex8(c.OptionStartAddr) },
        { "OptionEndAddr", Hex8(c.OptionEndAddr) },
        { "EepFileBase", Hex8(c.EepFileBase) },
        { "optionKind", Hex2(c.optionKind) },
        { "optionCode0", Hex2(c.optionCode0) },
        { "optionCode1", Hex2(c.optionCode1) },
        { "deviceAddress", Hex2(c.deviceAddress) },
        { "kf8OptionClass", Dec(c.kf8OptionClass) },
        { "eraseKeyValue", Dec(c.eraseKeyValue) },
        { "programTiming1", Dec(c.programTiming1) },
        { "programTiming2", Dec(c.programTiming2) },
        { "flashTiming", Dec(c.flashTiming) },
        { "reservedTopWords", Dec(c.reservedTopWords) },
        { "modeFlags", Hex2(c.modeFlags) },
        { "supplyFlags", Hex2(c.supplyFlags) },
        { "signalFlags", Hex2(c.signalFlags) },
        { "functionFlags", Hex2(c.functionFlags) },
        { "featureFlags", Hex2(c.featureFlags) },
        { "chipFlags1", Hex2(c.chipFlags1) },
        { "pageClass", Dec(c.pageClass) },
        { "chipFlags2", Hex2(c.chipFlags2) },
        { "chipId", Hex4(c.chipId) },
        { "chipSubId", Hex4(c.chipSubId) },
    };
    // The editor is chosen from the whole station, not from the descriptor alone, and an empty
    // form class is printed as "none".
    const std::string_view editor = chips::EditorForm(chips::ChooseOptionEditor(station)).formClass;
    fields.emplace_back("optionEditor", editor.empty() ? "none" : std::string(editor));
    fields.emplace_back("OptionImage[0..3]", Bytes(station.images.OptionImage, 0, 4));
    fields.emplace_back("OptionImage[16..19]", Bytes(station.images.OptionImage, 16, 4));
    return fields;
}

} // namespace vk::tools
