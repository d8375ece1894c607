#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vk::core {

// The controls model: every check box, radio group, spin edit, edit and
// visibility/enabled state of the main window that the logic reads or
// writes, with the window's defaults. The Qt window mirrors it; the logic
// reads and writes only this model. Names are those of the window's
// components.
struct Controls
{
    // "烧写功能配置" pages.
    bool ChkBoxEEP = false; // "烧写EEP数据"
    bool CheckBoxOpt = false; // "Program Option Byte"
    bool ChkBoxAuto = false; // "自动芯片检测"
    bool ChkBoxBlkEr = false; // "非空报错退出"
    bool ChkBoxVDD = false; // "编程完成后关闭电源输出"
    bool CheckBoxRun = false; // "编程完成后启动芯片"
    bool ChkBoxCCX = false; // "Use CC1/CC2 as I2C"
    bool ChkBoxRunSHT = false; // "Run and then Shut"
    bool CheckBoxCtrl = false; // "限制烧写总数"
    bool CheckBoxSN = false; // "添加序列号功能"
    bool SNOrderChk = true; // "大端模式(Big Endian)"
    bool ChkBoxSNDP = false; // "序列号十进制显示"
    bool ChkBoxPCSN = false; // "允许联机序列号"
    int RadioGpVolt = 0; // " 接口电平 ": "3.3V", "5.0V"
    int RadioGrpRST = 0; // "复位信号（RESET）"
    int RadioGrpSpdF = 0; // " 编程速度 ": "Slow SWCLK", "Fast SWCLK"
    int SpinEditIn = 510;
    int SpinEditOut = 510;
    int SpinEditVddTim = 100;
    int SpinEditPWDTim = 100;
    int SpinEditRTM = 500;
    std::uint32_t SpinEditNum = 0;
    std::string GainEdit = "0x01";
    std::string SNEdit1 = "0x00000000";
    std::string AddrEdit = "0x0000FFF0";
    std::string EditDevAdr = "0x00";

    // "通讯配置": the port list (ComboBoxCOM's items; item i is opened on
    // slot i), the text the combo box shows, and the device panel.
    std::vector<std::string> ComboBoxCOMItems;
    std::string ComboBoxCOMText;
    std::string InfoPanel = "Device = ??????";

    // Chip selection.
    std::string MCUNameEdit = "请选择目标MCU的型号...";

    // What the window offers for the selected chip's family (set when a
    // chip is applied).
    bool BtnOptionCfgVisible = true; // "Set Option Byte"
    bool CheckBoxOptVisible = true;
    bool CheckBoxOptEnabled = true;
    bool AutoSpdBtnVisible = true; // "自动"
    bool SpdBtnVerifyVisible = true; // "校验"
    bool SpdBtnWrtOPBVisible = false; // "写Option Byte"
    bool SpdBtnEraseVisible = true; // "擦除"
    bool SpdBtnProgVisible = true; // "编程"
    bool SpdBtnBlankChkVisible = true; // "查空"
    bool SpdBtnOpenVisible = true; // "&加载数据"
    bool SpdBtnLoadMoreVisible = true; // "加载更多数据"
    bool ReadChipDataVisible = false; // "Read Chip Memory"
    bool ReadOptionByte1Visible = true; // menu "Read Chip Option Setting"
    bool WriteOptionByte1Visible = true; // menu "Write &Option Byte"
    bool RadioGpVoltEnabled = true;
    bool ChkBoxEEPEnabled = true;
    // The EEP menu entries "Read EEP Data Memory", "Load EEP Data File",
    // "Write EEP Memory" and "Save EEP Data to File", shown and enabled
    // together.
    bool EepMenuEntriesVisible = true;
    bool EepMenuEntriesEnabled = true;
    std::string TabSheetCfgCaption = "Option Data"; // "Option Data" / "Config Data"
    bool ChkBoxCCXVisible = false; // with LabelDEVA and EditDevAdr
    bool LabelDEVAVisible = false;
    bool EditDevAdrVisible = false;
    std::string lbFlashSize; // flash and EEP size, e.g. "16 KB, EEP=128B."
    // Index of the "烧写功能配置" page shown (2 is "数量设置和芯片检测"), and
    // whether the page "芯片参数配置" (TabSheetCP) exists.
    int PageControlSetActivePage = 2;
    bool TabSheetCPVisible = false;
    int SpinEditEST = 1; // "Erase Key Value: " (1..255)
    int SpinEditPGTM1 = 1; // "Programming Timming 1: " (1..255)
    int SpinEditPGTM2 = 1; // "Programming Timming 2: " (1..255)

    // Data loading and the hex views.
    int RadioGrpBKF = 0; // "空白填充": "空白填00", "空白填FF"
    std::string ProductEdit; // name of the loaded object file
    bool TabSheetEEPVisible = false; // tab "EEP Data"
    bool TabSheetCfgVisible = false; // tab "Option Data"
    // What each hex view shows: rowCount rows of 16 bytes, row r from image
    // offset firstOffset + r * 16, labelled labelBase + r * 16.
    struct HexViewRange
    {
        std::uint32_t firstOffset = 0;
        std::uint32_t labelBase = 0;
        std::uint32_t rowCount = 0;
    };
    HexViewRange HexViewer; // "Main Flash"
    HexViewRange EEPDataView; // "EEP Data"
    HexViewRange CfgDataView; // "Option Data"

    // Whether the controls that change what is programmed take input: all
    // false while production mode holds (core::ShowSealedJobLock sets
    // them). The window applies them over the family's and the settings'
    // own enabling rules. Each is named after its control; a page stands
    // for every control on it.
    struct JobInputs
    {
        bool DevButton = true; // chip selection "..."
        bool SpdBtnOpen = true; // "&加载数据" and "Load Object File"
        bool SpdBtnLoadMore = true; // "加载更多数据" and "Load More"
        bool LoadEEPDataFile1 = true; // "Load EEP Data File"
        bool BtnOptionCfg = true; // "Set Option Byte"
        bool CheckBoxOpt = true; // "Program Option Byte"
        bool ChkBoxEEP = true; // "烧写EEP数据"
        bool RadioGrpBKF = true; // "空白填充"
        bool ChkBoxBlkEr = true; // "非空报错退出"
        bool TabSheetSN = true; // "序列号设置": the serial-number settings
        bool TabSheetNum = true; // "限制烧写总数", SpinEditNum and chip detection
        bool TabSheetSignal = true; // "信号输出控制": the programming parameters
        bool ReadChipMemory1 = true; // "Read Main Memory" and "Read Chip Memory"
        bool ReadEEPMemory1 = true; // "Read EEP Data Memory"
        bool ReadOptionByte1 = true; // "Read Chip Option Setting"
        // "Config Log File" with its trace switch: a sealed job's records
        // always go to the trace.
        bool ConfigLogFile1 = true;
    };
    JobInputs jobInputs;
};

} // namespace vk::core
