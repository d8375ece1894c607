#pragma once

#include "core/Station.h"

#include <optional>
#include <string>
#include <vector>

namespace vk::data {

// The log settings of the dialog "Config Log File." (TLogCfgForm).
struct LogSettings
{
    bool CheckBoxLog = true; // "生成Logog文件"
    int RadioGrpCreat = 0; // 0 "系统自动生成Logo文件", 1 "客户指定Log文件"
    std::string EditLogName = "ZedAVu2021.log"; // "指定Log文件名：       "
    int RadioGrpMod = 0; // 0 "生成新的文件", 1 "覆盖原文件", 2 "追加到原文件尾部"
    // The traceability record (trace-YYYY-MM-DD.jsonl in the log folder); on
    // unless the file holds "DnTrace". The serial-number ledger is kept
    // whatever this says.
    bool traceOn = true;
};

constexpr const char* kLogConfigFile = "RirOzoV.cfg";
constexpr const char* kLogFolderName = "VurAZExLogS";
constexpr const char* kLogOpenFilter = "All Log Files(*.Log,*.Txt)|*.log;*.Txt";
constexpr const char* kLogDefaultExtension = "*.log";

// The lines of "RirOzoV.cfg" for the settings, in the file's order; a
// switched-off trace adds "DnTrace" before "[EndCfg]" (with the trace on the
// file is what it always was).
std::vector<std::string> LogConfigLines(const LogSettings& settings);

// ReadLogConfig: the settings in appDir's "RirOzoV.cfg"; the defaults when
// the file is missing or its first line is not "[ConfigLog]". Lines are
// compared whole and case-sensitive; unknown lines are ignored.
LogSettings ReadLogConfig(const std::string& appDir);

// WriteLogConfig: rewrites appDir's "RirOzoV.cfg" (CR LF lines); false when
// it cannot be written.
bool WriteLogConfig(const std::string& appDir, const LogSettings& settings);

// Where system-named log files go. The program folder's drive root of the
// original layout is not writable for an operator on Linux: the folder is
// "VurAZExLogS" in VKGEN_HOME when that is set, else in
// $XDG_STATE_HOME/velkorgenkfx (default ~/.local/state/velkorgenkfx).
struct LogPlaces
{
    std::string vkgenHome;
    std::string xdgStateHome;
    std::string home;
    static LogPlaces FromEnvironment();
};
std::string SystemLogFolder(const LogPlaces& places);

// "VurAZE_" + short date + "_" + long time + ".log", with every "-", "/"
// and ":" replaced by "_".
std::string SystemLogFileName(const std::string& shortDate, const std::string& longTime);

// WriteLogFile at the close of the main window: the memo lines, each ended
// by CR LF. System-named mode writes only when the memo holds more than 6
// lines (creating the folder). Operator-named mode writes nothing for an
// empty name, replaces the file for items 0 and 1 and appends for item 2
// (a new file starts with "Tarnix Log File!"). Either way the file is
// replaced whole through a temporary file, so a failed write leaves the
// earlier file as it was, and any error shows "Write Log File error!" with
// its reason on the next line. An unticked CheckBoxLog writes no log file.
// Returns the path written, if any.
std::optional<std::string> WriteLogFile(core::Station& station, const LogSettings& settings,
    const std::vector<std::string>& memoLines, const std::string& systemFolder);

// The dialog as a model: the settings and which controls are enabled.
struct LogConfigDialog
{
    LogSettings settings;
    bool RadioGrpCreatEnabled = true;
    bool RadioGrpModEnabled = false;
    bool SpeedButtonOPEnabled = false;
    bool EditLogNameEnabled = false;
    bool focusOnName = false; // OK put the focus back on EditLogName
};

// The dialog shown with the current settings.
LogConfigDialog ShowLogConfigDialog(const LogSettings& settings);
// CheckBoxLog (already toggled): enables or disables the four controls together.
void CheckBoxLogClick(LogConfigDialog& dialog);
// RadioGrpCreat item chosen: item 1 enables the operator-file controls,
// item 0 disables them; both reset RadioGrpMod to item 0.
void RadioGrpCreatClick(LogConfigDialog& dialog, int item);
// "浏览": the path chosen in OpenDialogLog.
void SpeedButtonOPChosen(LogConfigDialog& dialog, const std::string& path);
// OK: in operator-named mode an empty name shows "请输入有效的Log文件名称！"
// and keeps the dialog open (false); otherwise it may close.
bool LogConfigOkClick(core::Station& station, LogConfigDialog& dialog);
// Every close: the settings are kept and "RirOzoV.cfg" rewritten.
void LogConfigDialogClose(
    const std::string& appDir, const LogConfigDialog& dialog, LogSettings& settings);

} // namespace vk::data
