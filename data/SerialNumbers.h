#pragma once

#include "core/Station.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vk::data {

// Reads the serial-number edits (SNEdit1, GainEdit, AddrEdit) and the
// check boxes into the serial-number settings, as the settings collection
// does. A field that holds no number shows the conversion error and
// returns false, changing nothing.
bool CollectSerialNumberSettings(core::Station& station);

// Writes SNValue (SNWidth bytes, at most 4) into FlashImage at SNAddress:
// most significant byte first when SNOrderChk is ticked. Image offsets wrap
// at 1 MiB. Then the flash checksums are recomputed and logged and the
// flash view redrawn.
void InsertSerialNumber(core::Station& station);

// The image offsets and bytes that InsertSerialNumber writes for a value.
std::vector<std::pair<std::size_t, std::uint8_t>> SerialNumberBytes(const core::Station& station, std::uint32_t value);

// After a programmer's successful automatic run, with online serial numbers
// allowed and serial numbers on: SNValue += SNStep, shown in SNEdit1 as "%u"
// with decimal display, else "0x%0.8x". A sum past 0xFFFFFFFF is not
// wrapped: the value stays and the memo says the series is exhausted.
void AdvanceSerialNumber(core::Station& station);

// With serial numbers on (SNFlags bit 0), a download hands each of the
// slotCount programmers a first number SNValue + k × SNStep and a step of
// SNStep × slotCount, and every programmer counts on by itself. Why those
// numbers would repeat between chips, or empty when they cannot: a step of
// 0, a programmers' step past the 16 bits the programmer takes, a first
// number past 0xFFFFFFFF.
std::string StandAloneSerialProblem(const core::SerialNumberSettings& serial, int slotCount);

// Clicking ChkBoxSNDP (already toggled in the controls): SNEdit1 is read as
// a number and rewritten as "%u" (ticked) or "0x%0.8x". A text that is no
// number shows the conversion error and stays.
void ChkBoxSNDPClick(core::Station& station);

// The fixed SN data dialog "Config S/N Constant" (TConfigSNForm) as a model.
struct ConfigSNDialog
{
    std::string AddrEditSN; // "数据存储首地址：   "
    int RadioGrpSN = 0; // " SN地址区域 ": 0 "主数据地址区", 1 "EEP数据地址区"
    int RadioGroupFM = 0; // "数据格式": 0 "字符串数据", 1 "16进制数据"
    std::string EditDataSN; // "数据内容(16进制格式以空格分隔）：   "
    // "序列号系列：": the series the job's serial numbers belong to (the
    // job's settings); empty: the chip model and the serial-number address
    // name it.
    std::string EditSeries;
    bool focusOnData = false; // the confirmation put the focus back on EditDataSN
    bool focusOnSeries = false; // ... on EditSeries
};

// ButtonCfgSN "设置固定SN初始数据": true when the dialog may be shown; without
// a confirmed chip and a loaded image the warning "请先选择芯片并加载数据文件！".
bool ButtonCfgSNClick(core::Station& station);

// The dialog as shown: AddrEditSN = flashStart, EditSeries = the job's
// series name.
ConfigSNDialog ShowConfigSNDialog(const core::Station& station);

// Choosing an area proposes its start address (flashStart or eepStart).
void RadioGrpSNClick(const core::Station& station, ConfigSNDialog& dialog, int item);

// The bytes of the hex format: tokens separated by spaces (a run of spaces
// is one separator, a last token needs none), each accumulated digit by
// digit as byte * 16 + digit modulo 256; a character that is no hex digit
// counts as 0.
std::vector<std::uint8_t> HexTokenBytes(const std::string& text);

// OK: with empty data "请输入有效的序列号数据!", focus back on the data and the
// dialog stays open (false). Otherwise writes the data and returns true.
// The main area writes into FlashImage at (address - flashStart + i)
// modulo 1 MiB and refreshes the flash view and checksums. The EEP area
// writes into EepImage at (address - eepStart + i) and refreshes the EEP
// checksums and view; data that does not fit the chip's EEP data area is
// refused with a message and the dialog stays open. An address that is not
// a number shows the conversion error and the dialog stays open.
// A changed EditSeries becomes the job's series once the dialog closes with
// OK, and with it alone (empty data) OK closes without writing data; a
// name that names no series (SeriesNameProblem) is refused with a message,
// the focus goes back to it and the dialog stays open.
bool ConfirmConfigSNDialog(core::Station& station, ConfigSNDialog& dialog);

} // namespace vk::data
