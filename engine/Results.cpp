/*
 * Turns one-byte result codes from the programmer into operator text, and drives each slot's busy
 * state and progress gauge around a step. StartStep arms a slot's block counters, watchdog and bar
 * before a command goes out. EndOperation or ReportResult closes the step, and ReportResult also
 * logs ResultMessage's text. DisplayProgrammerReport stands apart from that cycle: it reads an
 * 8-byte report from the slot's packetBuffer and only moves the bar, writes log lines and counts
 * passes and failures.
 */
#include "engine/Results.h"

#include "core/ByteOrder.h"
#include "core/Format.h"

#include <array>
#include <numeric>
#include <utility>

namespace vk::engine {

namespace {

// Failure messages; looked up with bit 7 cleared except for the codes of
// kCodesMatchedAsReceived.
constexpr std::array<std::pair<std::uint8_t, const char*>, 23> kFailureMessages { {
    { 4, "芯片错误：Arm Fault响应!" },
    { 7, "芯片错误：Arm Fault响应!" },
    { 0x0B, "芯片错误: 无响应!" },
    { 0x10, "芯片已被写保护！" },
    { 0x13, "芯片已被读保护！" },
    { 0x15, "命令执行失败!" },
    { 0x20, "数据包错误！" },
    { 0x25, "命令不正确或不认识!" },
    { 0x2C, "Flash Memory错误！" },
    { 0x31, "数据编程校验错误!" },
    { 0x34, "芯片校验和不正确！" },
    { 0x36, "芯片型号错误或不存在!" },
    { 0x38, "芯片型号与厂家不匹配!" },
    { 0x40, "命令执行超时!" },
    { 0x45, "命令执行错误!" },
    { 0x47, "写产品代码数据错误" },
    { 0x60, "编程接口错误：无响应!" },
    { 0xA6, "USB设备接收超时！" },
    { 0xB2, "ID 检查错误或不匹配!" },
    { 0xE0, "USB设备通讯错误！" },
    { 0xFA, "Socket Detect Error or Not Connected!" },
    { 0xFB, "Socket Life Time is Out of Cycles!" },
    { 0xFD, "Socket Is Not Identificated!" },
} };

// These codes keep bit 7 when looked up, because masking would change them: 0xE0 would become 0x60
// and show that code's text, and 0xA6 would become 0x26, which has no entry.
constexpr std::array<std::uint8_t, 6> kCodesMatchedAsReceived { 0xA6, 0xB2, 0xE0, 0xFA, 0xFB, 0xFD };

// Linear search over the table; it returns nullptr when no entry has the code, and the caller then
// falls back to the generic text.
const char* FailureText(std::uint8_t code)
{
    for (const auto& [known, text] : kFailureMessages)
        if (known == code)
            return text;
    return nullptr;
}

void SetBar(core::Station& station, int slot, int value, int maximum)
{
    core::Gauge& gauge = station.gauges[slot];
    gauge.SetProgress(value);
    gauge.SetMaxValue(maximum);
}

// The overload above leaves the gauge's colour as it was, and this one also sets it.
void SetBar(core::Station& station, int slot, int value, int maximum, core::GaugeColour colour)
{
    SetBar(station, slot, value, maximum);
    station.gauges[slot].colour = colour;
}

} // namespace

std::string ResultMessage(std::uint8_t code)
{
    if (IsSuccess(code))
        return "操作成功！";
    // Example: 0x8B is not special, so it is looked up as 0x0B and shows that entry's text; 0xFA
    // is special and is looked up as 0xFA.
    bool asReceived = false;
    for (std::uint8_t special : kCodesMatchedAsReceived)
        asReceived = asReceived || special == code;
    // With bit 7 cleared 0x80 and 0x86 would read as success codes; a
    // failure must never be shown as success, so they take the generic text.
    if (const char* text = FailureText(asReceived ? code : code & 0x7F))
        return text;
    // Any code without an entry, masked or as received, ends up here.
    return GenericFailureMessage(code);
}

std::string GenericFailureMessage(std::uint8_t code)
{
    // The code is printed twice, as decimal after a literal 0 and as hex; with printf-style
    // formatting, 0x31 reads 049/0x31.
    return core::Format("操作失败！错误代码: 0%d/0x%0.2x", code, code);
}

void StartStep(core::Station& station, std::uint16_t timeoutTicks, std::uint16_t total, bool blockwise, int slot)
{
    core::ProgrammerSlot& state = station.shared.slots[slot];
    state.blockPos = 0;
    state.watchdog = timeoutTicks;
    state.busy = true;
    // blockEnd is never left at 0: a total of 0 stores 2.
    state.blockEnd = total == 0 ? 2 : total;
    // A step that is not blockwise shows a bar sized by its timeout, so 500 ticks gives 15 of 500.
    // A blockwise step with total 64 shows 4 of 64, and with total 0 it shows 2 of 4.
    if (!blockwise)
        SetBar(station, slot, timeoutTicks / 100 + 10, timeoutTicks);
    else if (total != 0)
        SetBar(station, slot, 4, total);
    else
        SetBar(station, slot, 2, 4);
    // Blue is set here because SetBar keeps the previous colour, which may still be red from a
    // failed operation.
    station.gauges[slot].colour = core::GaugeColour::Blue;
    core::RefreshGauge(station, slot);
}

void EndOperation(core::Station& station, bool failed, int slot)
{
    core::ProgrammerSlot& state = station.shared.slots[slot];
    state.busy = false;
    core::Gauge& gauge = station.gauges[slot];
    gauge.colour = failed ? core::GaugeColour::Red : core::GaugeColour::Blue;
    // The bar is filled on success and failure alike; only the colour tells them apart.
    gauge.SetProgress(gauge.maxValue);
    state.opState = core::kNoStep;
    core::RefreshGauge(station, slot);
}

void ReportResult(core::Station& station, std::uint8_t code, int slot)
{
    // Any code other than 0 or 6 colours the bar red before its message is logged.
    EndOperation(station, !IsSuccess(code), slot);
    core::SlotLog(station, ResultMessage(code), slot);
}

void DisplayProgrammerReport(core::Station& station, int slot)
{
    core::ProgrammerSlot& state = station.shared.slots[slot];
    const std::uint8_t* report = state.packetBuffer.data();
    // The bytes are summed as unsigned and only the low byte is kept: a sum of 0x300 passes and
    // 0x2FF is dropped.
    if (std::accumulate(report, report + 8, 0u) % 256 != 0)
        return;
    const std::uint8_t phase = report[1];
    const std::uint8_t sub = report[2];
    const std::uint16_t first = core::GetU16(report + 3);
    const std::uint16_t second = core::GetU16(report + 5);
    constexpr auto kBlue = core::GaugeColour::Blue;

    std::string text;
    // log turns false only in the two block phases after their first block, so each of them logs
    // its line once instead of once per block.
    bool log = true;
    switch (phase) {
    case 0x10:
        if (sub == 0x00) {
            text = "Initial Programming Interface ....";
            SetBar(station, slot, 5, 100, kBlue);
        } else if (sub == 0x13) {
            text = core::Format("Read Chip ID is : 0x%0.2x,0x%0.2x.", first, second);
            SetBar(station, slot, 10, 100, kBlue);
        } else {
            // Phase 0x10 with any other sub-code is ignored entirely: no bar, no refresh, no log.
            return;
        }
        break;
    case 0x20:
        text = "Chip Blank Checking....";
        // Phases set without a colour keep whatever colour the gauge already has.
        SetBar(station, slot, 50, 100);
        break;
    case 0x30:
        text = "Do Chip Erasing....";
        SetBar(station, slot, 50, 100);
        break;
    case 0x40:
        text = "Do Main Flash Programming....";
        // Progress is first + 2 out of second: first 0 with second 64 shows 2 of 64.
        SetBar(station, slot, first + 2, second, kBlue);
        log = first == 0;
        break;
    case 0x49:
        text = sub == 1 ? "Do Parameters Data Section Programming...." : "Do Script Data Section Programming....";
        SetBar(station, slot, 50, 100, kBlue);
        break;
    case 0x50:
        text = "Do EEP Data Programming....";
        SetBar(station, slot, first + 2, second);
        log = first == 0;
        break;
    case 0x70:
        text = "Do Main Flash Verification....";
        SetBar(station, slot, 50, 100, kBlue);
        break;
    case 0x80:
        text = "Do EEP Data Verification....";
        SetBar(station, slot, 50, 100);
        break;
    case 0xA0:
        text = "Do Chip Option Byte Programming....";
        SetBar(station, slot, 50, 100);
        break;
    case 0xF0: {
        core::Gauge& gauge = station.gauges[slot];
        text = "Progrmming Completed : ";
        // Only sub-code 6 counts as a pass here; 0, which IsSuccess also accepts, is counted as a
        // failure.
        if (sub == kResultDone) {
            text += "Successed !";
            ++state.passCount;
            gauge.colour = kBlue;
        } else {
            text += core::Format("Failed : Error=0x%0.2x!", sub);
            ++state.failCount;
            gauge.colour = core::GaugeColour::Red;
        }
        core::SlotLog(station, text, slot);
        core::SlotLog(station, core::Format("OK=%d, NG=%d.", state.passCount, state.failCount), slot);
        gauge.SetProgress(gauge.maxValue);
        core::RefreshGauge(station, slot);
        // This phase refreshes and logs by itself, so it returns before the shared tail below.
        return;
    }
    default:
        return;
    }
    core::RefreshGauge(station, slot);
    if (log)
        core::SlotLog(station, text, slot);
}

} // namespace vk::engine
