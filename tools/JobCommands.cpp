/*
 * Implements the chips, chip, load and convert commands of vkgen-job. Each sets up a CLI11 parser
 * with SetUpCommand and returns at once when Parse yields an exit code. Otherwise it builds a
 * Station on a JobUi and a NoClock and selects the chip by name. Load and convert share
 * LoadOptions, SelectAndApply and LoadFiles. The JobUi gathers the memo lines that PrintLines
 * writes, and its stopped and failed states decide whether loading goes on and which exit code
 * results.
 */
#include "tools/JobCommands.h"

#include "chips/ApplyChip.h"
#include "chips/ChipCatalogue.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "core/Station.h"
#include "data/ObjectFileLoad.h"
#include "data/SaveCommands.h"
#include "tools/ChipDescription.h"
#include "tools/JobArguments.h"
#include "tools/JobUi.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <set>

namespace vk::tools {

namespace {

// Casting each char to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
// values; only ASCII letters change.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The catalogue list a family name (any case) stands for.
std::optional<chips::CatalogueList> Family(const std::string& name)
{
    // Both sides are folded to lower case, so a name matches in any case. The first list in
    // kAllLists whose name matches wins, and no match gives null.
    for (chips::CatalogueList list : chips::kAllLists)
        if (Lower(std::string(chips::ListName(list))) == Lower(name))
            return list;
    return std::nullopt;
}

// Options shared by load and convert.
struct LoadOptions
{
    std::string chip;
    // Filled by --more in load only; each file is laid over the first in the order given.
    std::vector<std::string> more;
    std::string eep;
    // Empty leaves the blank-fill control as the chip selection set it; otherwise "00" or "FF".
    std::string blank;
    std::string lineErrors = "abort";
    std::string format;
};

void AddLoadOptions(CLI::App& app, LoadOptions& options)
{
    app.add_option("--chip", options.chip, "the catalogue model (exact spelling)")
        ->type_name("NAME")
        ->required();
    // OneOf rewrites each value to its listed spelling, so "ff" arrives as "FF" and the exact
    // comparisons in LoadFiles and LineErrors hold.
    OneOf(app.add_option("--blank", options.blank,
              "byte that blanks the images before the load (default: the chip's blank fill)"),
        { "00", "FF" });
    OneOf(app.add_option("--on-line-error", options.lineErrors,
              "abort (default): stop reading a file at its first bad line; continue: read on. "
              "Either way a bad line is reported on stderr and the exit code is 1."),
        { "abort", "continue" });
}

LineErrorPolicy LineErrors(const LoadOptions& options)
{
    return options.lineErrors == "abort" ? LineErrorPolicy::Abort : LineErrorPolicy::Continue;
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
    // ChipCommand stops after this selection. Load and convert also write the model name into the
    // MCU name edit text, the step this function treats as applying the chip.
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
    // Set before the first load so the chosen fill is in place when the images are blanked: "00"
    // selects 0 and "FF" selects 1.
    if (!options.blank.empty())
        station.controls.RadioGrpBKF = options.blank == "00" ? 0 : 1;
    const data::LoadHooks hooks = chips::ChipLoadHooks();
    data::LoadObjectFileCommand(station, file, hooks);
    for (const std::string& more : options.more) {
        // Checked before each further file, so once the UI reports a stop, the remaining --more
        // files and the EEP file are skipped.
        if (ui.stopped())
            break;
        data::LoadMoreCommand(station, more, hooks);
    }
    if (!options.eep.empty() && !ui.stopped())
        data::LoadEepDataFileCommand(station, options.eep);
    // Reports only the stopped state; callers test ui.failed() separately, since the exit code
    // follows it.
    return !ui.stopped();
}

} // namespace

int ChipsCommand(const std::vector<std::string>& args)
{
    std::string familyName;
    CLI::App app;
    SetUpCommand(app, "chips",
        "Lists the catalogue's model names, one a line, in the selection dialog's\n"
        "order; a name that a list repeats is printed once.\n");
    // Rejecting an unknown family at parse time means Family(familyName) below always finds a list
    // when the name is not empty.
    const CLI::Validator knownFamily(
        [](std::string& name) -> std::string {
            return Family(name)
                ? ""
                : "unknown family \"" + name + "\" (Z51F, SinOne, ITE, MC96F, Analogix, KF8, KF32)";
        },
        "");
    app.add_option("--family", familyName,
           "only one list: Z51F, SinOne, ITE, MC96F, Analogix, KF8, KF32 (any case)")
        ->check(knownFamily)
        ->type_name("NAME");
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    const std::optional<chips::CatalogueList> only
        = familyName.empty() ? std::nullopt : Family(familyName);
    for (chips::CatalogueList list : chips::kAllLists) {
        if (only && *only != list)
            continue;
        // The set is renewed for each list, so repeats are dropped within one list only: a name
        // found in two lists prints once per list.
        std::set<std::string_view> printed;
        for (std::string_view name : chips::CatalogueNames(list))
            if (printed.insert(name).second)
                std::cout << name << '\n';
    }
    return kExitOk;
}

int ChipCommand(const std::vector<std::string>& args)
{
    std::string model;
    CLI::App app;
    SetUpCommand(app, "chip",
        "Selects the catalogue model NAME (exact spelling) as the station's chip\n"
        "selection does and prints the descriptor, one \"field=value\" a line.\n");
    app.add_option("NAME", model, "the catalogue model")->required();
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    JobUi ui(LineErrorPolicy::Abort);
    NoClock clock;
    core::Station station(ui, clock);
    if (!chips::SelectChipByName(station, model)) {
        std::cerr << "vkgen-job: error: unknown chip \"" << model
                  << "\" (\"vkgen-job chips\" lists the catalogue)\n";
        return kExitFailed;
    }
    for (const auto& [name, value] : DescribeChip(station))
        std::cout << name << '=' << value << '\n';
    return kExitOk;
}

int LoadCommand(const std::vector<std::string>& args)
{
    LoadOptions options;
    std::string file;
    CLI::App app;
    SetUpCommand(app, "load",
        "Selects the chip, loads FILE as \"Load Object File\" does (Intel HEX .hex,\n"
        "S-records .s10-.s19 and .mot, raw binary .bin, SoC project .socprj; any other\n"
        "name by its content: Intel HEX or S-records, else it fails), lays\n"
        "each --more FILE over it as \"Load More\" does and loads --eep FILE as \"Load\n"
        "EEP Data File\" does. Prints the memo lines of the load reports (ranges,\n"
        "ACC32, CRC/ACC), then the chip's option line where its family has one.\n");
    app.add_option("FILE", file, "the object file")->required();
    AddLoadOptions(app, options);
    AddRepeated(app, "--more", options.more, "an object file laid over the first; may be repeated")
        ->type_name("FILE");
    app.add_option("--eep", options.eep, "the EEP data file")->type_name("FILE");
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    JobUi ui(LineErrors(options));
    NoClock clock;
    core::Station station(ui, clock);
    if (!SelectAndApply(station, options.chip))
        return kExitFailed;
    const bool loaded = LoadFiles(station, ui, options, file);
    // A KF8 file with option data has had its option line logged already.
    if (loaded && chips::IsKf8Part(station.chip) && !station.images.OptionDataLoaded)
        chips::AppendKf8OptionLine(station);
    // Printed whether or not loading stopped, so the reports up to the stop are shown; the exit
    // code then follows ui.failed() alone.
    PrintLines(ui);
    return ui.failed() ? kExitFailed : kExitOk;
}

int ConvertCommand(const std::vector<std::string>& args)
{
    LoadOptions options;
    std::string in;
    std::string out;
    CLI::App app;
    SetUpCommand(app, "convert",
        "Loads IN for the chip as \"Load Object File\" does and writes the flash image\n"
        "over the chip's flash range to OUT as \"Save Memory to File\" does. The format\n"
        "comes from OUT's extension (.hex; .s19, .s28, .s37, .srec, .mot; .bin)\n"
        "unless --format says it. Prints the load reports like \"load\".\n");
    app.add_option("IN", in, "the object file")->required();
    app.add_option("OUT", out, "the image file to write")->required();
    AddLoadOptions(app, options);
    OneOf(
        app.add_option("--format", options.format, "the format of OUT (default: by its extension)"),
        { "hex", "srec", "bin" });
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    // The format is settled before any station is built, so an unknown extension is a usage error
    // with exit code 2 and nothing is loaded.
    const std::optional<data::SaveFormat> format = FormatOf(options.format, out);
    if (!format)
        return UsageError("convert",
            "cannot tell the format of \"" + out
                + "\" from its extension; use --format hex|srec|bin");
    JobUi ui(LineErrors(options));
    NoClock clock;
    core::Station station(ui, clock);
    if (!SelectAndApply(station, options.chip))
        return kExitFailed;
    const bool loaded = LoadFiles(station, ui, options, in);
    PrintLines(ui);
    // Nothing is written when loading stopped or any failure was reported, including a bad line
    // read past under "continue".
    if (!loaded || ui.failed())
        return kExitFailed;
    if (!data::SaveMemoryToFile(station, out, *format))
        return kExitFailed;
    return kExitOk;
}

std::optional<data::SaveFormat> FormatOf(const std::string& format, const std::string& path)
{
    std::string name = format;
    if (name.empty()) {
        // The dot counts only after the last slash. "out/image.S19" gives "s19" and so SRecord,
        // while "build.d/out" and "out/file." have no usable extension and give none.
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
    // An explicit --format arrives in its listed lower-case spelling from OneOf; any name other
    // than hex or srec, "bin" included, gives Binary.
    if (name == "hex")
        return data::SaveFormat::IntelHex;
    if (name == "srec")
        return data::SaveFormat::SRecord;
    return data::SaveFormat::Binary;
}

} // namespace vk::tools
