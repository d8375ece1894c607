#include "tools/JobProject.h"

#include "app/ApplySettings.h"
#include "app/ProjectCommands.h"
#include "app/ProjectRestore.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "core/Format.h"
#include "data/AddressDialogs.h"
#include "data/FileResult.h"
#include "data/ObjectFileLoad.h"
#include "data/ProjectFile.h"
#include "tools/JobCommands.h"
#include "tools/JobUi.h"

#include <functional>
#include <iostream>
#include <map>

namespace vk::tools {

namespace {

constexpr const char* kProjectHelp
    = R"(usage: vkgen-job project create --chip NAME [--more FILE]... [--eep FILE]
                               [SETTINGS] -o JOB.pmw FILE
       vkgen-job project show JOB.pmw

create: selects the chip, loads FILE (and --more, --eep) as the station
does, takes the settings below (station defaults where not given) and
saves the job as a project file, as "Save to Project File" does.
show: prints the chip, file name, ranges, checksums and settings of a
project file; exit 1 with the station's message when it is corrupted.

settings (numbers decimal, or hexadecimal after 0x; switches on|off):
  --sn on|off             serial numbers written by the programmers (off)
  --sn-start N            first serial number (0x00000000)
  --sn-step N             increment (0x01)
  --sn-address N          chip address of the serial number (0x0000FFF0)
  --sn-big-endian on|off  most significant byte first (on)
  --count-limit N         stop after N chips; 0 means no limit (0)
  --auto-detect on|off    automatic chip detection (off)
  --chip-in MS            chip-in stable time, 300..1500 (510)
  --chip-out MS           chip-out stable time, 300..2000 (510)
  --power-on MS           power-on stable time, 10..2000 (100)
  --reset MS              reset stable time, 10..2000 (100)
  --reset-signal 0..3     reset-signal choice (0)
  --power-off-after on|off  switch the power output off after programming (off)
  --run-after on|off      start the chip after programming (off)
  --run-and-shut on|off   "Run and then Shut" (off)
  --level 3.3|5.0         interface level (3.3)
  --speed slow|fast       programming speed (slow)
  --blank 00|FF           blank fill (the chip's default)
  --blank-error on|off    stop with an error when the chip is not blank (off)
  --option on|off         program the option bytes (as the load leaves it)
  --program-eep on|off    program the EEP data (as the load leaves it)
)";

int Usage(const std::string& text)
{
    std::cerr << "vkgen-job: project: " << text
              << "\n(run \"vkgen-job project --help\" for the usage)\n";
    return kExitUsage;
}

std::optional<bool> Switch(const std::string& value)
{
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    return std::nullopt;
}

struct CreateOptions
{
    std::string chip;
    std::vector<std::string> more;
    std::string eep;
    std::string out;
    std::vector<std::string> files;
    // Settings as "control setter" closures, applied after the loads.
    std::vector<std::function<void(core::Controls&)>> settings;
    std::optional<int> blankItem;
};

// A number within [low, high]; an error text otherwise.
std::string Number(const std::string& option, const std::string& value, std::uint32_t low,
    std::uint32_t high, std::uint32_t& out)
{
    const std::optional<std::uint32_t> number = data::ParseSettingNumber(value);
    if (!number || *number < low || *number > high)
        return option + " takes a number from " + std::to_string(low) + " to "
            + std::to_string(high) + ", not \"" + value + "\"";
    out = *number;
    return {};
}

std::string ParseCreate(const std::vector<std::string>& args, CreateOptions& o)
{
    using Flag = bool core::Controls::*;
    const std::map<std::string, Flag> switches {
        { "--sn", &core::Controls::CheckBoxSN },
        { "--sn-big-endian", &core::Controls::SNOrderChk },
        { "--auto-detect", &core::Controls::ChkBoxAuto },
        { "--power-off-after", &core::Controls::ChkBoxVDD },
        { "--run-after", &core::Controls::CheckBoxRun },
        { "--run-and-shut", &core::Controls::ChkBoxRunSHT },
        { "--blank-error", &core::Controls::ChkBoxBlkEr },
        { "--option", &core::Controls::CheckBoxOpt },
        { "--program-eep", &core::Controls::ChkBoxEEP },
    };
    using Text = std::string core::Controls::*;
    const std::map<std::string, Text> texts {
        { "--sn-start", &core::Controls::SNEdit1 },
        { "--sn-step", &core::Controls::GainEdit },
        { "--sn-address", &core::Controls::AddrEdit },
    };
    struct Range
    {
        int core::Controls::*field;
        std::uint32_t low, high;
    };
    const std::map<std::string, Range> spins {
        { "--chip-in", { &core::Controls::SpinEditIn, 300, 1500 } },
        { "--chip-out", { &core::Controls::SpinEditOut, 300, 2000 } },
        { "--power-on", { &core::Controls::SpinEditVddTim, 10, 2000 } },
        { "--reset", { &core::Controls::SpinEditPWDTim, 10, 2000 } },
        { "--reset-signal", { &core::Controls::RadioGrpRST, 0, 3 } },
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("-")) {
            o.files.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size())
            return arg + " needs a value";
        const std::string& v = args[++i];
        if (arg == "--chip") {
            o.chip = v;
        } else if (arg == "--more") {
            o.more.push_back(v);
        } else if (arg == "--eep") {
            o.eep = v;
        } else if (arg == "-o") {
            o.out = v;
        } else if (const auto s = switches.find(arg); s != switches.end()) {
            const std::optional<bool> on = Switch(v);
            if (!on)
                return arg + " takes on or off, not \"" + v + "\"";
            const Flag flag = s->second;
            o.settings.push_back([flag, on = *on](core::Controls& c) { c.*flag = on; });
        } else if (const auto t = texts.find(arg); t != texts.end()) {
            std::uint32_t number = 0;
            if (std::string error = Number(arg, v, 0, 0xFFFFFFFF, number); !error.empty())
                return error;
            const Text field = t->second;
            const std::string shown = arg == "--sn-step" ? core::Format("0x%0.2x", number)
                                                         : core::Format("0x%0.8x", number);
            if (arg == "--sn-step" && number > 0xFFFF)
                return "--sn-step takes a number from 0 to 65535, not \"" + v + "\"";
            o.settings.push_back([field, shown](core::Controls& c) { c.*field = shown; });
        } else if (const auto r = spins.find(arg); r != spins.end()) {
            std::uint32_t number = 0;
            if (std::string error = Number(arg, v, r->second.low, r->second.high, number);
                !error.empty())
                return error;
            const Range range = r->second;
            o.settings.push_back([range, number](core::Controls& c) {
                c.*(range.field) = static_cast<int>(number);
            });
        } else if (arg == "--count-limit") {
            std::uint32_t number = 0;
            if (std::string error = Number(arg, v, 0, 999999999, number); !error.empty())
                return error;
            o.settings.push_back([number](core::Controls& c) {
                c.CheckBoxCtrl = number > 0;
                c.SpinEditNum = number;
            });
        } else if (arg == "--level") {
            if (v != "3.3" && v != "5.0" && v != "5")
                return "--level takes 3.3 or 5.0, not \"" + v + "\"";
            const int item = v == "3.3" ? 0 : 1;
            o.settings.push_back([item](core::Controls& c) { c.RadioGpVolt = item; });
        } else if (arg == "--speed") {
            if (v != "slow" && v != "fast")
                return "--speed takes slow or fast, not \"" + v + "\"";
            const int item = v == "slow" ? 0 : 1;
            o.settings.push_back([item](core::Controls& c) { c.RadioGrpSpdF = item; });
        } else if (arg == "--blank") {
            if (v != "00" && v != "FF" && v != "ff")
                return "--blank takes 00 or FF, not \"" + v + "\"";
            o.blankItem = v == "00" ? 0 : 1;
        } else {
            return "unknown option \"" + arg + "\"";
        }
    }
    if (o.chip.empty())
        return "create needs --chip NAME";
    if (o.out.empty())
        return "create needs -o JOB.pmw";
    if (o.files.size() != 1)
        return "create takes one object file";
    return {};
}

void PrintLines(JobUi& ui)
{
    for (const std::string& line : ui.TakeLines())
        std::cout << line << '\n';
}

int Create(const std::vector<std::string>& args)
{
    CreateOptions o;
    if (const std::string error = ParseCreate(args, o); !error.empty())
        return Usage(error);
    JobUi ui(LineErrorPolicy::Abort);
    NoClock clock;
    core::Station station(ui, clock);
    if (!chips::SelectChipByName(station, o.chip)) {
        std::cerr << "vkgen-job: error: unknown chip \"" << o.chip
                  << "\" (\"vkgen-job chips\" lists the catalogue)\n";
        return kExitFailed;
    }
    chips::SetMCUNameEditText(station, station.chip.modelName);
    if (o.blankItem)
        station.controls.RadioGrpBKF = *o.blankItem;
    const data::LoadHooks hooks = chips::ChipLoadHooks();
    data::LoadObjectFileCommand(station, o.files[0], hooks);
    for (const std::string& more : o.more)
        if (!ui.stopped())
            data::LoadMoreCommand(station, more, hooks);
    if (!o.eep.empty() && !ui.stopped())
        data::LoadEepDataFileCommand(station, o.eep);
    if (ui.failed() || !station.shared.imageLoaded) {
        PrintLines(ui);
        std::cerr << "vkgen-job: error: the object files did not load; no project written\n";
        return kExitFailed;
    }
    for (const auto& set : o.settings)
        set(station.controls);
    station.chip.blankFill = station.controls.RadioGrpBKF == 0 ? 1 : 0;
    if (!app::ApplySettings(station)) {
        PrintLines(ui);
        return kExitFailed;
    }
    PrintLines(ui);
    const std::vector<std::uint8_t> bytes
        = data::EncodeProject(app::CurrentProject(station, station.chip.modelCode), station.random);
    if (const std::string error = data::WriteFileReplacing(o.out, bytes); !error.empty()) {
        std::cerr << "vkgen-job: error: " << error << '\n';
        return kExitFailed;
    }
    std::cout << "Created Project File : " << o.out << '\n';
    return kExitOk;
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

int Show(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].starts_with("-"))
        return Usage("show takes one project file");
    std::vector<std::uint8_t> bytes;
    if (!data::ReadWholeFile(args[0], bytes)) {
        std::cerr << "vkgen-job: error: cannot open \"" << args[0] << "\"\n";
        return kExitFailed;
    }
    data::ProjectContents p;
    const int result = data::DecodeProject(bytes, p);
    if (result != data::kProjectOk) {
        std::cerr << "vkgen-job: error: " << data::ProjectResultMessage(result) << " (code "
                  << result << ")\n";
        return kExitFailed;
    }
    JobUi ui(LineErrorPolicy::Abort);
    NoClock clock;
    core::Station st(ui, clock);
    app::TakeProjectHeader(st, p);
    app::RestoreConfigBlock(st, p);
    const core::SelectedChip& chip = st.chip;
    const core::Images& images = st.images;
    const core::Controls& c = st.controls;
    using core::Format;
    std::cout << "chip=" << chip.modelName << '\n'
              << "chipFamily=" << unsigned { chip.chipFamily } << '\n'
              << "programmer=" << p.programmerName
              << Format(" (model code 0x%0.2x)", chip.modelCode) << '\n'
              << "file=" << images.LoadedFileName << '\n'
              << Format("dataRange=0x%0.8x..0x%0.8x", images.DataStartAddr, images.DataEndAddr)
              << '\n'
              << Format("fileSum=0x%0.8x", images.FileSum) << '\n'
              << Format("flash=0x%0.8x..0x%0.8x (%u KB)", chip.flashStart, chip.flashEnd,
                     unsigned { chip.flashSizeKB })
              << '\n'
              << Format("eep=0x%0.8x, %u bytes", chip.eepStart, unsigned { chip.eepSize }) << '\n'
              << Format("optionStart=0x%0.8x", chip.OptionStartAddr) << '\n'
              << Format("flashAcc32=0x%0.8x", images.FlashAcc32) << '\n'
              << Format("flashCrc/Acc=0x%0.4x/0x%0.4x", unsigned { images.FlashCrc },
                     unsigned { images.FlashAcc16 })
              << '\n'
              << Format("eepCrc/Acc=0x%0.4x/0x%0.4x", unsigned { images.EepCrc },
                     unsigned { images.EepAcc })
              << '\n'
              << Format("optionCrc/Acc=0x%0.4x/0x%0.4x", unsigned { images.OptionCrc },
                     unsigned { images.OptionAcc })
              << '\n'
              << "sn=" << OnOff(c.CheckBoxSN) << '\n'
              << "snStart=" << c.SNEdit1 << '\n'
              << "snStep=" << c.GainEdit << '\n'
              << "snAddress=" << c.AddrEdit << '\n'
              << "snBigEndian=" << OnOff(c.SNOrderChk) << '\n'
              << "countLimit=" << (c.CheckBoxCtrl ? std::to_string(c.SpinEditNum) : "off") << '\n'
              << "autoDetect=" << OnOff(c.ChkBoxAuto) << '\n'
              << "chipIn=" << c.SpinEditIn << " ms\n"
              << "chipOut=" << c.SpinEditOut << " ms\n"
              << "powerOn=" << c.SpinEditVddTim << " ms\n"
              << "reset=" << c.SpinEditPWDTim << " ms\n"
              << "resetSignal=" << c.RadioGrpRST << '\n'
              << "powerOffAfter=" << OnOff(c.ChkBoxVDD) << '\n'
              << "runAfter=" << OnOff(c.CheckBoxRun) << '\n'
              << "runAndShut=" << OnOff(c.ChkBoxRunSHT) << '\n'
              << "level="
              << (c.RadioGpVolt == 0          ? "3.3V"
                         : c.RadioGpVolt == 1 ? "5.0V"
                                              : "other")
              << '\n'
              << "speed=" << (c.RadioGrpSpdF == 0 ? "slow" : "fast") << '\n'
              << "blank=" << ((p.blankFillChoice & 1) == 0 ? "00" : "FF") << '\n'
              << "blankError=" << OnOff(c.ChkBoxBlkEr) << '\n'
              << "option=" << OnOff(c.CheckBoxOpt) << '\n'
              << "programEep=" << OnOff(c.ChkBoxEEP) << '\n';
    return kExitOk;
}

} // namespace

int ProjectCommand(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << kProjectHelp;
        return args.empty() ? kExitUsage : kExitOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const std::string& arg : rest)
        if (arg == "--help" || arg == "-h") {
            std::cout << kProjectHelp;
            return kExitOk;
        }
    if (args[0] == "create")
        return Create(rest);
    if (args[0] == "show")
        return Show(rest);
    return Usage("unknown subcommand \"" + args[0] + "\" (create or show)");
}

} // namespace vk::tools
