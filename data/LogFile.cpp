/*
 * Keeps the log settings in a small line-based config file in the program folder, and writes the
 * session's memo lines to a log file when the main window closes. LogConfigLines with
 * WriteLogConfig and ReadLogConfig are the two directions of one keyword format, so a setting
 * survives a round trip only if it is both written and recognised. WriteLogFile chooses between a
 * date-and-time-named file in the folder from SystemLogFolder and the operator's named file, which
 * it replaces or appends to. The dialog functions edit a LogConfigDialog copy of the settings, and
 * only LogConfigDialogClose copies them back and rewrites the config file.
 */
#include "data/LogFile.h"

#include "data/FileResult.h"
#include "data/OwnFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vk::data {

namespace {

// The memo must hold more lines than this before a system-named log is written, so with 6 a memo
// of 7 lines is the first that produces a file.
constexpr std::size_t kSystemLogMinLines = 6;

// Adds a single '/' so that a name can be appended; an empty dir stays empty, so the joined path
// is then relative to the current directory.
std::string Folder(const std::string& dir)
{
    if (dir.empty() || dir.back() == '/')
        return dir;
    return dir + "/";
}

// An unset variable reads as empty, so the folder choice below treats unset and set-but-empty
// alike.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

// Example: logging on, operator file, append mode, name a.log, trace off gives [ConfigLog], EnLog,
// Customer, CusDef2, SpcFile=a.log, DnTrace, [EndCfg]. In system mode the mode and name lines are
// left out, so reading the file back leaves those two at their defaults.
std::vector<std::string> LogConfigLines(const LogSettings& s)
{
    std::vector<std::string> lines { "[ConfigLog]", s.CheckBoxLog ? "EnLog" : "DnLog" };
    if (s.RadioGrpCreat == 0) {
        lines.push_back("System");
    } else {
        lines.push_back("Customer");
        lines.push_back("CusDef" + std::to_string(s.RadioGrpMod));
        lines.push_back("SpcFile=" + s.EditLogName);
    }
    if (!s.traceOn)
        lines.push_back("DnTrace");
    lines.push_back("[EndCfg]");
    return lines;
}

LogSettings ReadLogConfig(const std::string& appDir)
{
    LogSettings settings;
    // The file is opened in binary mode, so the CR before each LF reaches the reader and is
    // stripped there.
    std::ifstream in(Folder(appDir) + kLogConfigFile, std::ios::binary);
    if (!in)
        return settings;
    auto next = [&in](std::string& line) {
        if (!std::getline(in, line))
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    };
    std::string line;
    if (!next(line) || line != "[ConfigLog]")
        return settings;
    // Lines are applied in order, so a later duplicate wins, and a file without [EndCfg] is read
    // to its end. CusDef is accepted only for 0 to 2, which keeps RadioGrpMod within the dialog's
    // three items.
    while (next(line) && line != "[EndCfg]") {
        if (line == "EnLog")
            settings.CheckBoxLog = true;
        else if (line == "DnLog")
            settings.CheckBoxLog = false;
        else if (line == "System")
            settings.RadioGrpCreat = 0;
        else if (line == "Customer")
            settings.RadioGrpCreat = 1;
        else if (line == "CusDef0" || line == "CusDef1" || line == "CusDef2")
            settings.RadioGrpMod = line.back() - '0';
        else if (line == "EnTrace" || line == "DnTrace")
            settings.traceOn = line == "EnTrace";
        else if (line.starts_with("SpcFile="))
            settings.EditLogName = line.substr(8);
    }
    return settings;
}

// Only WriteWholeFile's ok flag is returned; its error text is dropped.
bool WriteLogConfig(const std::string& appDir, const LogSettings& settings)
{
    std::string text;
    for (const std::string& line : LogConfigLines(settings))
        text += line + "\r\n";
    return WriteWholeFile(Folder(appDir) + kLogConfigFile, text.data(), text.size()).ok;
}

LogPlaces LogPlaces::FromEnvironment()
{
    return { Env("VKGEN_HOME"), Env("XDG_STATE_HOME"), Env("HOME") };
}

// Example: with VKGEN_HOME and XDG_STATE_HOME unset and HOME /home/op, the result is
// /home/op/.local/state/velkorgenkfx/ followed by the log folder name. If HOME is empty too, the
// path becomes relative.
std::string SystemLogFolder(const LogPlaces& places)
{
    if (!places.vkgenHome.empty())
        return Folder(places.vkgenHome) + kLogFolderName;
    const std::string state
        = places.xdgStateHome.empty() ? Folder(places.home) + ".local/state" : places.xdgStateHome;
    return Folder(state) + "velkorgenkfx/" + kLogFolderName;
}

std::string SystemLogFileName(const std::string& shortDate, const std::string& longTime)
{
    // A time such as 12:30:00 becomes 12_30_00, so no separator from the clock text ends up in the
    // file name.
    std::string name = "VurAZE_" + shortDate + "_" + longTime + ".log";
    for (char& c : name)
        if (c == '-' || c == '/' || c == ':')
            c = '_';
    return name;
}

std::optional<std::string> WriteLogFile(core::Station& station, const LogSettings& settings,
    const std::vector<std::string>& memoLines, const std::string& systemFolder)
{
    if (!settings.CheckBoxLog)
        return std::nullopt;
    // The file is written whole through a temporary file and a rename, so a
    // full disk or a crash leaves the earlier log as it was; a failure is
    // shown with its reason, in both modes.
    auto failed = [&station](const std::string& reason) {
        station.ui.ShowMessage(
            core::MessageKind::Plain, "Write Log File error!\n" + reason, core::MessageButtons::Ok);
        return std::nullopt;
    };
    std::string path;
    std::string text;
    // In system mode each name is new, taken from the date and time, so text starts empty and
    // nothing is appended.
    if (settings.RadioGrpCreat == 0) {
        if (memoLines.size() <= kSystemLogMinLines)
            return std::nullopt;
        path = Folder(systemFolder)
            + SystemLogFileName(station.clock.ShortDateText(), station.clock.LongTimeText());
        // create_directories succeeds without complaint when the folder already exists; a real
        // failure stops here, before any file is touched.
        std::error_code error;
        std::filesystem::create_directories(systemFolder, error);
        if (error)
            return failed("Cannot create folder \"" + systemFolder + "\": " + error.message());
    } else {
        // Modes 0 and 1 both leave text empty, so the named file is replaced whole; only mode 2
        // reads the old content in first.
        path = settings.EditLogName;
        if (path.empty())
            return std::nullopt;
        if (settings.RadioGrpMod == 2) {
            std::error_code error;
            // With an error_code, exists does not throw; an error counts as a missing file, so the
            // new-file header is used.
            if (std::filesystem::exists(path, error)) {
                // What the file held stays at its top; a file that cannot be
                // read is left alone rather than replaced by this run's lines.
                if (const FileResult read = ReadWholeFile(path, text); !read.ok)
                    return failed(read.error);
            } else {
                text = "Tarnix Log File!\r\n";
            }
        }
    }
    for (const std::string& line : memoLines)
        text += line + "\r\n";
    // The station's own log in the log folder is never written through a
    // link; a file the operator named is theirs, and a link there is
    // followed as any save follows it.
    const FileResult written = settings.RadioGrpCreat == 0
        ? WriteOwnFile(path, text.data(), text.size())
        : WriteWholeFile(path, text.data(), text.size());
    // The returned path tells the caller where the log went; nullopt means that no file was
    // written, either by choice or after the error was shown.
    if (!written.ok)
        return failed(written.error);
    return path;
}

LogConfigDialog ShowLogConfigDialog(const LogSettings& settings)
{
    LogConfigDialog dialog;
    dialog.settings = settings;
    // The mode group follows the check box alone; the write mode, the browse button and the name
    // field also need operator-file mode.
    const bool operatorFile = settings.CheckBoxLog && settings.RadioGrpCreat == 1;
    dialog.RadioGrpCreatEnabled = settings.CheckBoxLog;
    dialog.RadioGrpModEnabled = operatorFile;
    dialog.SpeedButtonOPEnabled = operatorFile;
    dialog.EditLogNameEnabled = operatorFile;
    return dialog;
}

void CheckBoxLogClick(LogConfigDialog& dialog)
{
    const bool on = dialog.settings.CheckBoxLog;
    dialog.RadioGrpCreatEnabled = on;
    dialog.RadioGrpModEnabled = on;
    dialog.SpeedButtonOPEnabled = on;
    dialog.EditLogNameEnabled = on;
}

void RadioGrpCreatClick(LogConfigDialog& dialog, int item)
{
    dialog.settings.RadioGrpCreat = item;
    const bool operatorFile = item == 1;
    dialog.RadioGrpModEnabled = operatorFile;
    dialog.SpeedButtonOPEnabled = operatorFile;
    dialog.EditLogNameEnabled = operatorFile;
    dialog.settings.RadioGrpMod = 0;
}

void SpeedButtonOPChosen(LogConfigDialog& dialog, const std::string& path)
{
    dialog.settings.EditLogName = path;
}

bool LogConfigOkClick(core::Station& station, LogConfigDialog& dialog)
{
    // The flag is cleared first, so an earlier rejected OK does not leave it set after a valid
    // one.
    dialog.focusOnName = false;
    if (dialog.settings.RadioGrpCreat == 1 && dialog.settings.EditLogName.empty()) {
        station.ui.ShowMessage(
            core::MessageKind::Plain, "请输入有效的Log文件名称！", core::MessageButtons::Ok);
        dialog.focusOnName = true;
        return false;
    }
    return true;
}

void LogConfigDialogClose(
    const std::string& appDir, const LogConfigDialog& dialog, LogSettings& settings)
{
    settings = dialog.settings;
    // The result of WriteLogConfig is not checked, so the new settings take effect in memory even
    // when the file cannot be rewritten.
    WriteLogConfig(appDir, settings);
}

} // namespace vk::data
