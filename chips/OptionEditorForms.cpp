/*
 * Holds the static field tables of every option editor, and EditorForm maps an editor to its form.
 * Each OptionField gives its control and label, its kind, the editor byte it lives in, its bit
 * shift and width, its item texts and, optionally, a visibility rule with a reference byte and
 * bit. An item's index is the value written to the field's bits, so item order must match the bit
 * codes in the texts. ShowOptionEditor keeps pointers into these constexpr tables, and the confirm
 * routines in the editing code read the same byte and bit positions.
 */
#include "chips/OptionField.h"

#include <array>

namespace vk::chips {

namespace {

using namespace std::string_view_literals;
using FK = FieldKind;
using FS = FieldShown;

// ---- ChipON KF8: byte 0 and 1 are the configuration word (optionCode0,
// optionCode1), byte 2 the third option byte.

constexpr std::array kDatapItems = { "0 = 使能DATA EEPROM 加密"sv, "1 = 禁止DATA EEPROM 加密"sv };
// Same meaning as kDatapItems; only the Fx form uses this wording.
constexpr std::array kDatapFxItems
    = { "DATAP = 0 使能DATA EEPROM 加密"sv, "DATAP = 1 禁止DATA EEPROM 加密"sv };
constexpr std::array kWdtItems = { "WDTEN=0 禁止WDT"sv, "WDTEN=1 使能WDT"sv };
constexpr std::array kPwrtItems = { "0 = 使能上电延时"sv, "1 = 禁止上电延时"sv };
constexpr std::array kRstItems
    = { "RSTEN=0 P0.3/引脚功能为数字输入口RSTRST"sv, "RSTEN=1 P0.3/引脚配置为外部复位输入 "sv };
constexpr std::array kLvrItems = { "LVREN =0 禁止欠压检查功能"sv, "LVREN =1 使能欠压检查功能 "sv };
constexpr std::array kCpItems
    = { "CODEP=0 使能程序存储器代码保护"sv, "CODEP=1 禁止程序存储器代码保护 "sv };
constexpr std::array kSwrItems = { "SWRTEN =0 禁止写保护，此时BLOCK EEPROM可写，(可读) "sv,
    "SWRTEN =1 使能写保护，此时BLOCK EEPROM不能写操作,(可读) "sv };
// The X2W SWRTEN field drives one bit, so items 2 and 3 write the same bit as item 1.
constexpr std::array kSwr4Items = { "SWRTEN<1:0> =00 写保护关闭，全区域可写"sv,
    "SWRTEN<1:0> =01 0000H 至01FFH 受写保护"sv, "SWRTEN<1:0> =10 0000H 至0FFFH 受写保护"sv,
    "SWRTEN<1:0> =11 0000H 至27FFH受写保护, 全区域不可"sv };
constexpr std::array kDbgItems = { "DEBUG=0 使能在线调试"sv, "DEBUG=1 禁止在线调试"sv };
constexpr std::array kLpolItems = { "0 = P5B、P5D引脚上的输出信号极性为低电平有效"sv,
    "1 = P5B、P5D引脚上的输出信号极性为高电平有效"sv };
constexpr std::array kHpolItems = { "0 = P5A、P5C引脚上的输出信号极性为低电平有效"sv,
    "1 = P5A、P5C引脚上的输出信号极性为高电平有效"sv };
constexpr std::array kPwmpItems
    = { "0 = I/O 端口控制复位时的引脚状态"sv, "1 = PWM5 模块控制复位时的引脚输出状态"sv };
// Item index equals the two clock-select bits written into byte 0 bits 0..1.
constexpr std::array kFoscItems
    = { "FOSC<1:0> = 00 选择内部低频时钟"sv, "FOSC<1:0> = 01 选择外部低频时钟"sv,
          "FOSC<1:0> = 10 选择外部高频时钟"sv, "FOSC<1:0> = 11 选择内部高频时钟"sv };

// Fields shared by the three KF8 forms: byte 0 bits 3..7 for WDTEN, PWRT, RSTEN, LVREN and CODEP.
// Item 0 clears the bit; item 1 keeps the reference bit.
constexpr OptionField kWdtField { "ComBoxWDT", "WDTEN", FK::Choice, 0, 3, 1, kWdtItems };
constexpr OptionField kPwrtField { "ComBoxPWRT", "PWRT", FK::Choice, 0, 4, 1, kPwrtItems };
constexpr OptionField kRstField { "ComBoxRST", "RSTEN", FK::Choice, 0, 5, 1, kRstItems };
constexpr OptionField kLvrField { "ComBoxLVR", "LVREN", FK::Choice, 0, 6, 1, kLvrItems };
constexpr OptionField kCpField { "ComBoxCP", "CODEP", FK::Choice, 0, 7, 1, kCpItems };
// DEBUG sits in byte 1 bit 2 on every KF8 form.
constexpr OptionField kDbgField { "ComBoxDBG", "DEBUG", FK::Choice, 1, 2, 1, kDbgItems };

// Fx hides DATAP unless bit 2 of reference byte 16 is set, and SWRTEN unless bit 1 of byte 17 is
// set. FOSC (byte 0 bits 0..1) appears only for class 3, and ConfirmKf8 writes it only then.
constexpr std::array kKf8FxFields = {
    OptionField { "ComBoxDATAP", "DATAP", FK::Choice, 0, 2, 1, kDatapFxItems,
        FS::WhenReferenceBitSet, 16, 2 },
    kWdtField,
    kPwrtField,
    kRstField,
    kLvrField,
    kCpField,
    OptionField {
        "ComboxSWR", "SWRTEN", FK::Choice, 1, 1, 1, kSwrItems, FS::WhenReferenceBitSet, 17, 1 },
    kDbgField,
    OptionField { "ComBoxFOSCX", "FOSC<1:0>", FK::Choice, 0, 0, 2, kFoscItems, FS::ClockClassOnly },
};

// AxEx shows every field, adding LPOL, HPOL and PWMPIN at byte 1 bits 3..5.
constexpr std::array kKf8AxExFields = {
    OptionField { "ComBoxDATAP", "DATAP", FK::Choice, 0, 2, 1, kDatapItems },
    kWdtField,
    kPwrtField,
    kRstField,
    kLvrField,
    kCpField,
    OptionField { "ComboxSWR", "SWRTEN", FK::Choice, 1, 1, 1, kSwrItems },
    kDbgField,
    OptionField { "ComBoxLPOL", "LPOL", FK::Choice, 1, 3, 1, kLpolItems },
    OptionField { "ComBoxHPOL", "HPOL", FK::Choice, 1, 4, 1, kHpolItems },
    OptionField { "ComBoxPWMP", "PWMPIN", FK::Choice, 1, 5, 1, kPwmpItems },
};

// The four SWRTEN items show and drive bit 1 of byte 1 only: item 0 clears
// it, items 1..3 keep the reference bit.
constexpr std::array kKf8X2WFields = {
    OptionField { "ComBoxDATAP", "DATAP", FK::Choice, 0, 2, 1, kDatapItems },
    kWdtField,
    kPwrtField,
    kRstField,
    kLvrField,
    kCpField,
    OptionField { "ComboxSWR", "SWRTEN", FK::Choice, 1, 1, 1, kSwr4Items },
    kDbgField,
    OptionField {
        "ComBoxLPOL", "LPOL", FK::Choice, 1, 3, 1, kLpolItems, FS::WhenReferenceBitSet, 17, 3 },
    OptionField {
        "ComBoxHPOL", "HPOL", FK::Choice, 1, 4, 1, kHpolItems, FS::WhenReferenceBitSet, 17, 4 },
    OptionField {
        "ComBoxPWMP", "PWMPIN", FK::Choice, 1, 5, 1, kPwmpItems, FS::WhenReferenceBitSet, 17, 5 },
    OptionField { "SpinEditBOD", "BOD", FK::Spin, 2, 0, 5, {} },
    OptionField { "SpinEditPOR", "POR", FK::Spin, 2, 5, 3, {} },
};

// ---- ChipON KF32: byte 0 the protection level (optionCode0), byte 1 the
// chip mode (optionCode1).

constexpr std::array kEncryItems
    = { "不加密: 0xA5A5_5A5A"sv, "加密A : 0xF1A5_0E5A 必须先MASE 擦除FLASH，才能解锁读/写操作"sv,
          "加密C : 0xF4F3_F2F1 必须先MASE 擦除FLASH，才能解锁读/写操作"sv,
          "加密D : 0x4321_BCDE 必须先MASE 擦除FLASH，才能解锁读/写操作"sv };
// Item index is the mode code. The hex in each text is the word kModes writes, so this order must
// match kModes and Kf32Mode.
constexpr std::array kCpModItems = { "NO_SET : 0xFFFF_FFFF"sv, "NO_ISP : 0x8765_4321"sv,
    "ODMOD  : 0x1234_5678"sv, "ODMOD+NO_ISP : 0x4321_8765"sv };

// Each radio group is two bits at shift 0 of its byte, so its choices 0..3 index kLevels and
// kModes directly.
constexpr std::array kKf32Fields = {
    OptionField { "RadioGrpEncry", "加密控制", FK::Choice, 0, 0, 2, kEncryItems },
    OptionField { "RadioGrpCpMod", "芯片模式", FK::Choice, 1, 0, 2, kCpModItems },
};

// ---- SinOne: bytes 0..3 are option image bytes 0..3 (marker, read
// protection, option bytes A and B).

constexpr std::array kRopItems
    = { "0x96 ------- 未加密（可读）"sv, "0xFF -------- 加密（不可读）"sv, ""sv };
// Index is the two-bit LVR voltage code, 00..11.
constexpr std::array kLvrsItems
    = { "00： 1.9V复位"sv, "01： 2.9V复位"sv, "10： 3.7V复位"sv, "11： 4.3V 复位"sv };
constexpr std::array kDlvrItems = { "0：LVR正常使用"sv, "1：LVR无效"sv };
constexpr std::array kDrst95Items = { "0 ：P5.2 当复位脚使用"sv, "1 ：P5.2当正常的I/O 管脚使用"sv };
constexpr std::array kDrst92Items
    = { "0 ：P1.1 当复位脚使用"sv, "1 ：P1.1 当正常的I/O 管脚使用"sv };
constexpr std::array kSclkItems = { "00：系统时钟频率为高频振荡器频率除以1；"sv,
    "01：系统时钟频率为高频振荡器频率除以2；"sv, "10：系统时钟频率为高频振荡器频率除以4；"sv,
    "11：系统时钟频率为高频振荡器频率除以8。"sv };
constexpr std::array kExtlItems
    = { "0：外部高频晶振关闭，P5.0、P5.1有效；"sv, "1：外部高频晶振打开，P5.0、P5.1无效。"sv };
constexpr std::array kWdteItems
    = { "0：WDT无效 "sv, "1：WDT有效（但IC在执行IAP过程中WDT停止计数） \t"sv };
// The trailing empty item lies outside the two-bit range, so choosing it writes back the bits
// shown on open.
constexpr std::array kLdsz95Items = { "00: 无LDROM，APROM地址为00000H~1FFFFH  "sv,
    "01: Flash ROM最后1K APROM区域为LDROM，APROM地址为00000H~1FBFFH  "sv,
    "10: Flash ROM最后2K APROM区域为LDROM，APROM地址为00000H~1F7FFH  "sv,
    "11: Flash ROM最后4K APROM区域为LDROM，APROM地址为00000H~1EFFFH"sv, ""sv };
constexpr std::array kLdsz92Items = { "00: 无LDROM，APROM地址为0000H~7FFFH  "sv,
    "01: Flash ROM最后1K APROM区域为LDROM，其余为APROM"sv,
    "10: Flash ROM最后2K APROM区域为LDROM，其余为APROM"sv,
    "11: Flash ROM最后4K APROM区域为LDROM，其余为APROM"sv, ""sv };
constexpr std::array kIap95Items = { "00: 最后1K Code区域允许IAP操作(FC00H ~FFFFH)"sv,
    "01: 最后2K Code区域允许IAP操作(F800H ~FFFFH)"sv,
    "10: 最后4K Code区域允许IAP操作(F000H~FFFFH)"sv, "11: 全部Code区域允许IAP操作(0000H~FFFFH)"sv };
constexpr std::array kIap92Items
    = { "00: 全部ROM不允许IAP操作"sv, "01: 最后1K Code区域允许IAP操作"sv,
          "10: 最后2K Code区域允许IAP操作"sv, "11: 全部Code区域允许IAP操作"sv };
constexpr std::array kJtagItems
    = { "0：P1.1、P1.3作为tCK/tDIO使用"sv, "1：P1.1、P1.3作为正常的IO使用"sv };
constexpr std::array kOpblItems = { "0：芯片复位后进入APROM"sv, "1：芯片复位后进入LDROM；"sv };
constexpr std::array kVrefItems
    = { "00：设定ADC的VREF为VDD  "sv, "01：设定ADC的VREF为内部准确的2.048V  "sv,
          "10：设定ADC的VREF为内部准确的1.024V  "sv, "11：保留\t"sv };

// ReadProtect kind on byte 1. ValueOnShow maps 0x96 to item 0, ComposeByte skips the field, and
// ConfirmSinOne writes 0x96 or 0xFF from its item. The shift and width play no part for this kind
// in these routines.
constexpr OptionField kRopField { "ComBoxROP", "加密设置", FK::ReadProtect, 1, 0, 8, kRopItems };
// Byte 2 is fully covered: LVRS bits 0..1, DLVR 2, DRST 3, SCLK 4..5, EXTL 6, WDTE 7.
constexpr OptionField kLvrsField { "ComBoxLVRS", "LVR电压选择控制", FK::Choice, 2, 0, 2,
    kLvrsItems };
constexpr OptionField kDlvrField { "ComBoxDLVR", "LVR使能设置", FK::Choice, 2, 2, 1, kDlvrItems };
constexpr OptionField kSclkField { "ComBoxSCLK", "系统时钟频率选择", FK::Choice, 2, 4, 2,
    kSclkItems };
constexpr OptionField kExtlField { "ComBoxEXTL", "外部高频晶振选择开关", FK::Choice, 2, 6, 1,
    kExtlItems };
constexpr OptionField kWdteField { "ComBoxWDTE", "WDT开关", FK::Choice, 2, 7, 1, kWdteItems };
// Byte 3 is fully covered: LDSZ bits 0..1, IAP 2..3, JTAG 4, OPBL 5, VREF 6..7.
constexpr OptionField kJtagField { "ComBoxJTAG", "IO/JTAG口切换控制", FK::Choice, 3, 4, 1,
    kJtagItems };
constexpr OptionField kOpblField { "ComBoxOPBL", "程序运行区域控制位", FK::Choice, 3, 5, 1,
    kOpblItems };
constexpr OptionField kVrefField { "ComBoxVREF", "参考电压选", FK::Choice, 3, 6, 2, kVrefItems };

// SC95 and SC92 share one bit layout; only the DRST, LDSZ and IAP texts differ.
constexpr std::array kSc95Fields = {
    kRopField,
    kLvrsField,
    kDlvrField,
    OptionField { "ComBoxDRST", "复位切换控制", FK::Choice, 2, 3, 1, kDrst95Items },
    kSclkField,
    kExtlField,
    kWdteField,
    OptionField { "ComBoxLDSZ", "LDROM空间范围选择", FK::Choice, 3, 0, 2, kLdsz95Items },
    OptionField { "ComBoxIAP", "IAP空间范围选择", FK::Choice, 3, 2, 2, kIap95Items },
    kJtagField,
    kOpblField,
    kVrefField,
};

constexpr std::array kSc92Fields = {
    kRopField,
    kLvrsField,
    kDlvrField,
    OptionField { "ComBoxDRST", "复位切换控制", FK::Choice, 2, 3, 1, kDrst92Items },
    kSclkField,
    kExtlField,
    kWdteField,
    OptionField { "ComBoxLDSZ", "LDROM空间范围选择", FK::Choice, 3, 0, 2, kLdsz92Items },
    OptionField { "ComBoxIAP", "IAP空间范围选择", FK::Choice, 3, 2, 2, kIap92Items },
    kJtagField,
    kOpblField,
    kVrefField,
};

// ---- MC96F: byte 0 is option image byte optionSize (byte A), byte 1 the
// one after it (byte B).

constexpr std::array kAreaSizeItems = { "0 0 0: 0.7k Bytes (Address 0100H -03FFH)"sv,
    "0 0 1: 1.7k Bytes (Address 0100H -07FFH)"sv, "0 1 0: 2.7k Bytes (Address 0100H -0BFFH)"sv,
    "0 1 1: 3.7k Bytes (Address 0100H -0FFFH)"sv, "1 0 0: 29.7k Bytes (Address 0100H -77FFH)"sv,
    "1 0 1: 30.7k Bytes (Address 0100H -7BFFH)"sv, "1 1 0: 31.2k Bytes (Address 0100H -7DFFH)"sv,
    "1 1 1: 31.5k Bytes (Address 0100H -7EFFH)"sv };
// Shared by SAEN and VAP here and by PAEN on the Z51F form.
constexpr std::array kProtectionItems = { "0 : Disable Protection (Erasable by instruction)"sv,
    "1 : Enable Protection (Not erasable by instruction)"sv };
constexpr std::array kRstpItems
    = { "0 : Disable RESETB pin (P55)"sv, "1 : Enable RESETB pin with a pull-up resistor"sv };
constexpr std::array kCodeWriteItems
    = { "0 : Disable Write Protection "sv, "1 : Enable Write Protection "sv };
// Shared by Abov CRP and Z51F ROP. The Z51F field is a plain Choice, and ConfirmSinOne's lookup of
// "ComBoxROP" runs only for SinOne sessions.
constexpr std::array kReadProtectionItems
    = { "0 : Disable Read Protection"sv, "1 : Enable Read Protectionp"sv };

// Byte A holds SAWP at bits 0..2 and SAEN at bit 3. Byte B holds RSTP at 0, VAP at 4, CWP at 6 and
// CRP at 7. Every other bit is written as 0.
constexpr std::array kAbovFields = {
    OptionField { "ComBoxSAWP", "Select Specific Area for Write Protection:  ", FK::Choice, 0, 0, 3,
        kAreaSizeItems },
    OptionField {
        "ComBoxSAEN", "Specific Area Write Protection:  ", FK::Choice, 0, 3, 1, kProtectionItems },
    OptionField { "ComBoxRSTP", "Select RESETB Pin:  ", FK::Choice, 1, 0, 1, kRstpItems },
    OptionField { "ComBoxVAP", "Vectoe Area Protection:  ", FK::Choice, 1, 4, 1, kProtectionItems },
    OptionField { "ComBoxCWP", "Code Write Protection:   ", FK::Choice, 1, 6, 1, kCodeWriteItems },
    OptionField {
        "ComBoxCRP", "Code Read Protection:   ", FK::Choice, 1, 7, 1, kReadProtectionItems },
};

// ---- Z51F: byte 0 is option image byte 62, byte 1 byte 63.

constexpr std::array kPassItems = { "0 0 : 3.8k Bytes (Address 0100H - 0FFFH)"sv,
    "0 1 : 1.7k Bytes (Address 0100H - 07FFH)"sv, "1 0 : 768 Bytes (Address 0100H - 03FFH)"sv,
    "1 1 : 256 Bytes (Address 0100H - 01FFH)"sv };
constexpr std::array kRstbItems = { "0 P55 port"sv, "1 RESETB port with a pull-up resistor"sv };
constexpr std::array kHlckItems = { "0 : Disable Hard-lock"sv, "1 : Enable Hard-lock"sv };

// Byte 62 holds PASS at bits 0..1 and PAEN at bit 2, matching the 0x07 mask ConfirmZ51f applies.
// Byte 63 holds RSTB at 0, HLCK at 6 and ROP at 7.
constexpr std::array kZ51fFields = {
    OptionField { "ComBoxPASS", "Protection Area Size Select:  ", FK::Choice, 0, 0, 2, kPassItems },
    OptionField {
        "ComBoxPAEN", "Protection Area Enable/Disable: ", FK::Choice, 0, 2, 1, kProtectionItems },
    OptionField { "ComBoxRSTB", "RESETB Select:  ", FK::Choice, 1, 0, 1, kRstbItems },
    OptionField { "ComBoxHLCK", "Hard-Lock:   ", FK::Choice, 1, 6, 1, kHlckItems },
    OptionField { "ComBoxROP", "Read Protection:   ", FK::Choice, 1, 7, 1, kReadProtectionItems },
};

// Returned for None; a session built from it has no fields.
constexpr OptionEditorForm kNoEditor { "", "", {} };
// The KF8 captions here go unused, including AxEx's, because ShowOptionEditor builds every KF8
// caption from the model name.
constexpr OptionEditorForm kKf8FxForm { "TCfgKF8FxFRM", "", kKf8FxFields };
constexpr OptionEditorForm kKf8AxExForm { "TKF8AxExFRM", "KF8A100E配置位设置", kKf8AxExFields };
constexpr OptionEditorForm kKf8X2WForm { "TCfgKF8X2WFRM", "", kKf8X2WFields };
constexpr OptionEditorForm kKf32Form { "TCfgKF32xxFrm", "ChipOn配置位设置", kKf32Fields };
constexpr OptionEditorForm kSc95Form { "TSC95XxOpbForm", "Config SC9Xx Option Byte Wizard",
    kSc95Fields };
constexpr OptionEditorForm kSc92Form { "TSC92XxOpbForm", "Config SC9Xx Option Byte Wizard",
    kSc92Fields };
constexpr OptionEditorForm kAbovForm { "TCfgAbovOpbF", "Config Abov Chip Options", kAbovFields };
constexpr OptionEditorForm kZ51fForm { "TZ51FxCfgOpbF", "Z51Fxx Option Byte Set.", kZ51fFields };

} // namespace

// Returns a reference to a static form. None, and any value without a case, gets kNoEditor.
const OptionEditorForm& EditorForm(OptionEditor editor)
{
    switch (editor) {
    case OptionEditor::Kf8Fx:
        return kKf8FxForm;
    case OptionEditor::Kf8AxEx:
        return kKf8AxExForm;
    case OptionEditor::Kf8X2W:
        return kKf8X2WForm;
    case OptionEditor::Kf32:
        return kKf32Form;
    case OptionEditor::Sc95:
        return kSc95Form;
    case OptionEditor::Sc92:
        return kSc92Form;
    case OptionEditor::Abov:
        return kAbovForm;
    case OptionEditor::Z51F:
        return kZ51fForm;
    case OptionEditor::None:
        break;
    }
    return kNoEditor;
}

} // namespace vk::chips
