#pragma once

#include "core/Station.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vk::data {

// The logic of the two small address dialogs; the windows show the fields.

// "设置BIN文件偏移地址" (TFormOfsAddr) on show: proposes the start of the
// flash (BinLoadOffset = 0, so closing the dialog without OK loads there)
// and returns the text of EditOfsAddr, the chip address "0x%0.8x".
std::string ShowBinOffsetDialog(core::Station& station);
// Its OK button with the address the operator typed (decimal, or
// hexadecimal after "0x"): BinLoadOffset = address - flashStart, rounded
// down to 16 bytes as the binary is placed. An address that is no number,
// or lies outside flashStart..flashEnd, shows why and changes nothing
// (returns false).
bool ConfirmBinOffsetDialog(core::Station& station, const std::string& editOfsAddr);

// "Specify Read Address" (TSetAddressForm) on show.
struct ReadAddressFields
{
    std::string EditAddr; // ReadAddress as "0x%0.8x"
    int SpinEditRDMax; // 1,024 with a non-zero chipSeries, else 256
    int SpinEditRD; // ReadLength
    // The length is read in whole rows of 16 bytes: at least one row, and
    // the spin edit steps row by row.
    int SpinEditRDMin;
    int SpinEditRDIncrement;
};
ReadAddressFields ShowReadAddressDialog(const core::Station& station);

// Its OK button: ReadAddress = the typed number (decimal, or hexadecimal
// after "0x") rounded down to a multiple of 16, ReadLength = the spin value.
// A text that is not a number says so (see SettingNumber) and changes
// nothing (returns false).
bool ConfirmReadAddressDialog(core::Station& station, const std::string& editAddr, int spinEditRD);

// A settings number: decimal, or hexadecimal when it starts with "0x" (or
// "0X"); leading and trailing blanks allowed. Empty on anything else.
std::optional<std::uint32_t> ParseSettingNumber(const std::string& text);

// The same for a field the operator typed, named by its caption on screen:
// a text that is not a number shows "<field>: '<text>' is not a valid
// integer value." with what the field takes, and gives nothing.
std::optional<std::uint32_t> SettingNumber(
    core::Station& station, const char* field, const std::string& text);

// The captions of the number fields, as the forms show them.
constexpr const char* kFieldBinOffset = "BIN文件偏移地址";
constexpr const char* kFieldReadAddress = "Start Address";
constexpr const char* kFieldSerialStep = "序列号增量";
constexpr const char* kFieldSerialFirst = "序列号1初值";
constexpr const char* kFieldSerialAddress = "序列号地址";
constexpr const char* kFieldConstantAddress = "数据存储首地址";
constexpr const char* kFieldDeviceAddress = "器件地址";

} // namespace vk::data
