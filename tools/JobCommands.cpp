#include "tools/JobCommands.h"

#include "chips/ApplyChip.h"
#include "chips/ChipCatalogue.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "core/Station.h"
#include "data/ObjectFileLoad.h"
#include "data/SaveCommands.h"
#include "tools/ChipDescription.h"
#include "core/Version.h"
#include "tools/JobDownload.h"
#include "tools/JobPorts.h"
#include "tools/JobProduction.h"
#include "tools/JobProject.h"
#include "tools/JobUi.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <set>

namespace vk::tools {

namespace {

constexpr const char* kMainHelp = R"(usage: vkgen-job COMMAND [OPTIONS]

Prepares production jobs for the VelkorGenKFX station without a display.

commands:
  chips [--family NAME]     list the chip catalogue, one model a line
  chip NAME                 print the descriptor that selecting NAME gives
  load --chip NAME FILE     load object files as the station does and print
                            the load reports and the option line
  convert --chip NAME IN OUT
                            load IN for the chip and write its flash image
  project create|show ...   make a project file (.pmw) from a chip, object
                            files and settings, or print what one holds
  download JOB.pmw [--off]  download a project into every programmer, as
                            the station's batch mode does
  program JOB.pmw           automatic programming on every programmer ("自动")
  verify JOB.pmw            verify every programmer's chip against the project
  read JOB.pmw -o FILE      read the first programmer's chip into a file
  stats [DATE]              a day's yield per slot from the trace
  ports [--json]            the serial ports the station could use: stable
                            names, driver, adapter serial, in use, speed

Run "vkgen-job COMMAND --help" for a command's options; "vkgen-job --version"
prints the version.
Exit codes: 0 done, 1 failed (unknown chip, unreadable file, line error,
write error), 2 wrong arguments.
)";

constexpr const char* kChipsHelp = R"(usage: vkgen-job chips [--family NAME]

Lists the catalogue's model names, one a line, in the selection dialog's
order; a name that a list repeats is printed once.
  --family NAME   only one list: Z51F, SinOne, ITE, MC96F, Analogix, KF8,
                  KF32 (any case)
)";

constexpr const char* kChipHelp = R"(usage: vkgen-job chip NAME

Selects the catalogue model NAME (exact spelling) as the station's chip
selection does and prints the descriptor, one "field=value" a line.
)";

constexpr const char* kLoadHelp = R"(usage: vkgen-job load --chip NAME [--more FILE]... [--eep FILE]
                     [--blank 00|FF] [--on-line-error abort|continue] FILE

Selects the chip, loads FILE as "Load Object File" does (Intel HEX .hex,
S-records .s10-.s19 and .mot, raw binary .bin, SoC project .socprj), lays
each --more FILE over it as "Load More" does and loads --eep FILE as "Load
EEP Data File" does. Prints the memo lines of the load reports (ranges,
ACC32, CRC/ACC), then the chip's option line where its family has one.
  --blank 00|FF          byte that blanks the images before the load
                         (default: the chip's blank fill)
  --on-line-error MODE   abort (default): stop reading a file at its first
                         bad line; continue: read on. Either way a bad line
                         is reported on stderr and the exit code is 1.
)";

constexpr const char* kConvertHelp
    = R"(usage: vkgen-job convert --chip NAME [--format hex|srec|bin] [--blank 00|FF]
                        [--on-line-error abort|continue] IN OUT

Loads IN for the chip as "Load Object File" does and writes the flash image
over the chip's flash range to OUT as "Save Memory to File" does. The format
comes from OUT's extension (.hex; .s19, .s28, .s37, .srec, .mot; .bin)
unless --format says it. Prints the load reports like "load".
)";

int VersionCommand()
{
    std::cout << "vkgen-job " << core::kVersion << '\n';
    return kExitOk;
}

int UsageError(const std::string& text)
{
    std::cerr << "vkgen-job: " << text << "\n(run \"vkgen-job --help\" for the usage)\n";
    return kExitUsage;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool WantsHelp(const std::vector<std::string>& args)
{
    return std::find_if(args.begin(), args.end(), [](const std::string& a) {
        return a == "--help" || a == "-h";
    }) != args.end();
}

// Options shared by load and convert.
struct LoadOptions
{
    std::string chip;
    std::vector<std::string> more;
    std::string eep;
    std::optional<int> blankItem;
    LineErrorPolicy lineErrors = LineErrorPolicy::Abort;
    std::string format;
    std::vector<std::string> files;
};

// Parses the options; returns an error text, empty when all is well.
std::string ParseLoadOptions(
    const std::vector<std::string>& args, bool convert, LoadOptions& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        auto value = [&]() -> const std::string& { return args[++i]; };
        if (arg == "--chip" || arg == "--more" || arg == "--eep" || arg == "--blank"
            || arg == "--on-line-error" || arg == "--format") {
            if (!hasValue)
                return arg + " needs a value";
            if ((arg == "--more" || arg == "--eep") && convert)
                return arg + " is an option of \"load\"";
            if (arg == "--format" && !convert)
                return "--format is an option of \"convert\"";
            const std::string& v = value();
            if (arg == "--chip") {
                options.chip = v;
            } else if (arg == "--more") {
                options.more.push_back(v);
            } else if (arg == "--eep") {
                options.eep = v;
            } else if (arg == "--blank") {
                const std::string blank = Lower(v);
                if (blank != "00" && blank != "ff")
                    return "--blank takes 00 or FF, not \"" + v + "\"";
                options.blankItem = blank == "00" ? 0 : 1;
            } else if (arg == "--on-line-error") {
                if (v != "abort" && v != "continue")
                    return "--on-line-error takes abort or continue, not \"" + v + "\"";
                options.lineErrors
                    = v == "abort" ? LineErrorPolicy::Abort : LineErrorPolicy::Continue;
            } else {
                options.format = Lower(v);
                if (options.format != "hex" && options.format != "srec" && options.format != "bin")
                    return "--format takes hex, srec or bin, not \"" + v + "\"";
            }
        } else if (arg.starts_with("--")) {
            return "unknown option \"" + arg + "\"";
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.chip.empty())
        return "--chip NAME is required";
    const std::size_t wanted = convert ? 2 : 1;
    if (options.files.size() != wanted)
        return convert ? "convert takes an input and an output file" : "load takes one object file";
    return {};
}

void PrintLines(JobUi& ui)
{
    for (const std::string& line : ui.TakeLines())
        std::cout << line << '\n';
}

// A station with the chip selected and applied, as after the selection
// dialog; false (with the message) for a name the catalogue lacks.
bool SelectAndApply(core::Station& station, const std::string& model)
{
    if (!chips::SelectChipByName(station, model)) {
        std::cerr << "vkgen-job: error: unknown chip \"" << model
                  << "\" (\"vkgen-job chips\" lists the catalogue)\n";
        return false;
    }
    chips::SetMCUNameEditText(station, station.chip.modelName);
    return true;
}

// Loads the files of a load or convert command; false when loading stopped.
bool LoadFiles(
    core::Station& station, JobUi& ui, const LoadOptions& options, const std::string& file)
{
    if (options.blankItem)
        station.controls.RadioGrpBKF = *options.blankItem;
    const data::LoadHooks hooks = chips::ChipLoadHooks();
    data::LoadObjectFileCommand(station, file, hooks);
    for (const std::string& more : options.more) {
        if (ui.stopped())
            break;
        data::LoadMoreCommand(station, more, hooks);
    }
    if (!options.eep.empty() && !ui.stopped())
        data::LoadEepDataFileCommand(station, options.eep);
    return !ui.stopped();
}

int ChipsCommand(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kChipsHelp;
        return kExitOk;
    }
    std::optional<chips::CatalogueList> only;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--family")
            return UsageError("chips: unknown argument \"" + args[i] + "\"");
        if (i + 1 >= args.size())
            return UsageError("--family needs a value");
        const std::string wanted = Lower(args[++i]);
        for (chips::CatalogueList list : chips::kAllLists)
            if (Lower(std::string(chips::ListName(list))) == wanted)
                only = list;
        if (!only)
            return UsageError("unknown family \"" + args[i]
                + "\" (Z51F, SinOne, ITE, MC96F, Analogix, KF8, KF32)");
    }
    for (chips::CatalogueList list : chips::kAllLists) {
        if (only && *only != list)
            continue;
        std::set<std::string_view> printed;
        for (std::string_view name : chips::CatalogueNames(list))
            if (printed.insert(name).second)
                std::cout << name << '\n';
    }
    return kExitOk;
}

int ChipCommand(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kChipHelp;
        return kExitOk;
    }
    if (args.size() != 1 || args[0].starts_with("--"))
        return UsageError("chip takes one model name");
    JobUi ui(LineErrorPolicy::Abort);
    NoClock clock;
    core::Station station(ui, clock);
    if (!chips::SelectChipByName(station, args[0])) {
        std::cerr << "vkgen-job: error: unknown chip \"" << args[0]
                  << "\" (\"vkgen-job chips\" lists the catalogue)\n";
        return kExitFailed;
    }
    for (const auto& [name, value] : DescribeChip(station))
        std::cout << name << '=' << value << '\n';
    return kExitOk;
}

int LoadCommand(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kLoadHelp;
        return kExitOk;
    }
    LoadOptions options;
    if (const std::string error = ParseLoadOptions(args, false, options); !error.empty())
        return UsageError("load: " + error);
    JobUi ui(options.lineErrors);
    NoClock clock;
    core::Station station(ui, clock);
    if (!SelectAndApply(station, options.chip))
        return kExitFailed;
    const bool loaded = LoadFiles(station, ui, options, options.files[0]);
    // A KF8 file with option data has had its option line logged already.
    if (loaded && chips::IsKf8Part(station.chip) && !station.images.OptionDataLoaded)
        chips::AppendKf8OptionLine(station);
    PrintLines(ui);
    return ui.failed() ? kExitFailed : kExitOk;
}

int ConvertCommand(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << kConvertHelp;
        return kExitOk;
    }
    LoadOptions options;
    if (const std::string error = ParseLoadOptions(args, true, options); !error.empty())
        return UsageError("convert: " + error);
    const std::string& out = options.files[1];
    const std::optional<data::SaveFormat> format = FormatOf(options.format, out);
    if (!format)
        return UsageError("convert: cannot tell the format of \"" + out
            + "\" from its extension; use --format hex|srec|bin");
    JobUi ui(options.lineErrors);
    NoClock clock;
    core::Station station(ui, clock);
    if (!SelectAndApply(station, options.chip))
        return kExitFailed;
    const bool loaded = LoadFiles(station, ui, options, options.files[0]);
    PrintLines(ui);
    if (!loaded || ui.failed())
        return kExitFailed;
    if (!data::SaveMemoryToFile(station, out, *format))
        return kExitFailed;
    return kExitOk;
}

} // namespace

std::optional<data::SaveFormat> FormatOf(const std::string& format, const std::string& path)
{
    std::string name = format;
    if (name.empty()) {
        const std::size_t dot = path.find_last_of('.');
        const std::size_t slash = path.find_last_of('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return std::nullopt;
        const std::string extension = Lower(path.substr(dot + 1));
        if (extension == "hex")
            name = "hex";
        else if (extension == "bin")
            name = "bin";
        else if (extension == "srec" || extension == "mot" || extension == "s19"
            || extension == "s28" || extension == "s37")
            name = "srec";
        else
            return std::nullopt;
    }
    if (name == "hex")
        return data::SaveFormat::IntelHex;
    if (name == "srec")
        return data::SaveFormat::SRecord;
    return data::SaveFormat::Binary;
}

int RunJob(const std::vector<std::string>& args)
{
    if (args.empty())
        return UsageError("no command given");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kMainHelp;
        return kExitOk;
    }
    if (command == "--version")
        return VersionCommand();
    if (command == "ports")
        return PortsCommand(rest);
    if (command == "chips")
        return ChipsCommand(rest);
    if (command == "chip")
        return ChipCommand(rest);
    if (command == "load")
        return LoadCommand(rest);
    if (command == "convert")
        return ConvertCommand(rest);
    if (command == "project")
        return ProjectCommand(rest);
    if (command == "download")
        return DownloadCommand(rest);
    if (command == "program" || command == "verify" || command == "read")
        return ProductionCommand(args);
    if (command == "stats")
        return StatsCommand(rest);
    return UsageError("unknown command \"" + command + "\"");
}

} // namespace vk::tools
