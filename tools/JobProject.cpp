/*
 * Builds, seals or prints a project file from the command line without a window. For "create",
 * AddCreateOptions records each setting as a closure on CreateOptions, and Create then drives a
 * windowless core::Station: it selects the chip, loads the object files, runs the closures over
 * the controls, applies them and writes the job bytes. For "show", Show checks the file against
 * the installed policy and trusted keys, rebuilds a station from the project's header and config
 * block, prints its fields as key=value lines and then prints the seal. ProjectCommand parses the
 * arguments and sends control to Create, Seal or Show.
 */
#include "tools/JobProject.h"

#include "app/ApplySettings.h"
#include "app/JobSeries.h"
#include "app/ProgramDirectory.h"
#include "app/ProjectCommands.h"
#include "app/ProjectRestore.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "core/Format.h"
#include "data/AddressDialogs.h"
#include "data/FileResult.h"
#include "data/JobSettings.h"
#include "data/ObjectFileLoad.h"
#include "data/ProjectFile.h"
#include "seal/StationPolicy.h"
#include "tools/JobArguments.h"
#include "tools/JobSeal.h"
#include "tools/JobUi.h"

#include <functional>
#include <iostream>

namespace vk::tools {

namespace {

// Parsed "create" arguments. An empty eep, blank or series means the option was not given: no EEP
// load, the chip's default blank fill, and the chip@address series.
struct CreateOptions
{
    // Catalogue model name, matched by SelectChipByName in the exact spelling.
    std::string chip;
    // Further object files, loaded in order over the first one.
    std::vector<std::string> more;
    std::string eep;
    std::string out;
    // The first object file, which must load for a project to be written.
    std::string file;
    // Settings as "control setter" closures, applied after the loads.
    std::vector<std::function<void(core::Controls&)>> settings;
    // "00", "FF" or empty. It is set on the control before the loads rather than through the
    // settings closures.
    std::string blank;
    // Stored into the job settings only after ApplySettings has succeeded.
    std::string series;
};

// The options of "create": the files, then the settings, each as the
// station's control that it sets.
void AddCreateOptions(CLI::App& create, CreateOptions& o)
{
    // The help texts end with the station default in parentheses, which applies when the option is
    // absent, since no closure is then queued.
    create.add_option("FILE", o.file, "the object file")->required();
    create.add_option("--chip", o.chip, "the catalogue model (exact spelling)")
        ->type_name("NAME")
        ->required();
    create.add_option("-o", o.out, "the project file to write")->type_name("JOB.pmw")->required();
    AddRepeated(create, "--more", o.more, "an object file laid over the first; may be repeated")
        ->type_name("FILE");
    create.add_option("--eep", o.eep, "the EEP data file")->type_name("FILE");
    create
        .add_option("--series", o.series,
            "the serial-number series the job's numbers belong to, kept with the job (default: "
            "chip@address, e.g. KF8F4156QP@0x0000FFF0, which copies, renames and new firmware of "
            "the same product share)")
        ->type_name("NAME")
        ->check([](const std::string& name) { return data::SeriesNameProblem(name); });

    using Flag = bool core::Controls::*;
    // An on/off option becomes a closure that sets a bool member through the pointer-to-member
    // flag. The lambdas capture o by reference, so o must outlive parsing and stay alive until
    // Create runs them.
    const auto addSwitch = [&](const std::string& name, Flag flag, const std::string& description) {
        OneOf(create.add_option_function<std::string>(
                  name,
                  [&o, flag](const std::string& value) {
                      // "on" is compared once when the option is parsed, and the result is
                      // captured. Any other accepted value ("off") stores false.
                      o.settings.push_back(
                          [flag, on = value == "on"](core::Controls& c) { c.*flag = on; });
                  },
                  description),
            { "on", "off" });
    };
    using Text = std::string core::Controls::*;
    // For controls that hold hexadecimal text. The number is range-checked against 0..high by
    // AddNumber, then formatted with the shown pattern when parsed, so the closure only assigns
    // the finished string.
    const auto addHex = [&](const std::string& name, Text field, std::uint32_t high,
                            const char* shown, const std::string& description) {
        AddNumber(
            create, name,
            [&o, field, shown](std::uint32_t number) {
                // The text is formatted here, at parse time, not when the closure runs.
                o.settings.push_back([field, text = core::Format(shown, number)](
                                         core::Controls& c) { c.*field = text; });
            },
            0, high, description);
    };
    // For spin-box controls holding an int. The value is limited to low..high, and the closure
    // casts it back from uint32 to int.
    const auto addSpin = [&](const std::string& name, int core::Controls::*field, std::uint32_t low,
                             std::uint32_t high, const std::string& description) {
        AddNumber(
            create, name,
            [&o, field](std::uint32_t number) {
                o.settings.push_back(
                    [field, number](core::Controls& c) { c.*field = static_cast<int>(number); });
            },
            low, high, description);
    };
    // The first listed item maps to 0 and every other listed item to 1. For --level, "3.3" gives
    // 0, while "5.0" and "5" both give 1.
    const auto addItem = [&](const std::string& name, int core::Controls::*field,
                             const std::vector<std::string>& items,
                             const std::string& description) {
        OneOf(create.add_option_function<std::string>(
                  name,
                  [&o, field, items](const std::string& value) {
                      // OneOf limits value to items, so anything that is not items[0] is one of
                      // the later spellings.
                      const int item = value == items[0] ? 0 : 1;
                      o.settings.push_back([field, item](core::Controls& c) { c.*field = item; });
                  },
                  description),
            items);
    };

    // Each call below pairs a command-line name with the station control it drives and that
    // control's range.
    addSwitch(
        "--sn", &core::Controls::CheckBoxSN, "serial numbers written by the programmers (off)");
    addHex("--sn-start", &core::Controls::SNEdit1, 0xFFFFFFFF, "0x%0.8x",
        "first serial number (0x00000000)");
    // The step is limited to 16 bits and shown with at least two hex digits, unlike the 8-digit
    // start and address.
    addHex("--sn-step", &core::Controls::GainEdit, 0xFFFF, "0x%0.2x", "increment (0x01)");
    addHex("--sn-address", &core::Controls::AddrEdit, 0xFFFFFFFF, "0x%0.8x",
        "chip address of the serial number (0x0000FFF0)");
    addSwitch("--sn-big-endian", &core::Controls::SNOrderChk, "most significant byte first (on)");
    // One option sets two controls. For example, 500 sets CheckBoxCtrl true and SpinEditNum 500,
    // while 0 clears CheckBoxCtrl and stores 0.
    AddNumber(
        create, "--count-limit",
        [&o](std::uint32_t number) {
            o.settings.push_back([number](core::Controls& c) {
                c.CheckBoxCtrl = number > 0;
                c.SpinEditNum = number;
            });
        },
        0, 999999999, "stop after N chips; 0 means no limit (0)");
    addSwitch("--auto-detect", &core::Controls::ChkBoxAuto, "automatic chip detection (off)");
    addSpin("--chip-in", &core::Controls::SpinEditIn, 300, 1500,
        "chip-in stable time in ms, 300..1500 (510)");
    addSpin("--chip-out", &core::Controls::SpinEditOut, 300, 2000,
        "chip-out stable time in ms, 300..2000 (510)");
    addSpin("--power-on", &core::Controls::SpinEditVddTim, 10, 2000,
        "power-on stable time in ms, 10..2000 (100)");
    addSpin("--reset", &core::Controls::SpinEditPWDTim, 10, 2000,
        "reset stable time in ms, 10..2000 (100)");
    addSpin("--reset-signal", &core::Controls::RadioGrpRST, 0, 3, "reset-signal choice, 0..3 (0)");
    addSwitch("--power-off-after", &core::Controls::ChkBoxVDD,
        "switch the power output off after programming (off)");
    addSwitch(
        "--run-after", &core::Controls::CheckBoxRun, "start the chip after programming (off)");
    addSwitch("--run-and-shut", &core::Controls::ChkBoxRunSHT, "\"Run and then Shut\" (off)");
    addItem(
        "--level", &core::Controls::RadioGpVolt, { "3.3", "5.0", "5" }, "interface level (3.3)");
    addItem(
        "--speed", &core::Controls::RadioGrpSpdF, { "slow", "fast" }, "programming speed (slow)");
    // Unlike the other settings, blank is kept as text and applied in Create before the loads.
    OneOf(create.add_option("--blank", o.blank, "blank fill (the chip's default)"), { "00", "FF" });
    addSwitch("--blank-error", &core::Controls::ChkBoxBlkEr,
        "stop with an error when the chip is not blank (off)");
    addSwitch("--option", &core::Controls::CheckBoxOpt,
        "program the option bytes (as the load leaves it)");
    addSwitch("--program-eep", &core::Controls::ChkBoxEEP,
        "program the EEP data (as the load leaves it)");
}

// Drains the lines the JobUi collected, so each message is printed once.
void PrintLines(JobUi& ui)
{
    for (const std::string& line : ui.TakeLines())
        std::cout << line << '\n';
}

// Runs the station steps in the order the window would, returning kExitFailed on the first
// failure. No file is written unless every step succeeded.
int Create(const CreateOptions& o)
{
    // With the Abort policy, an error line stops the run. Later loads check ui.stopped() so that
    // nothing is loaded after a failure.
    JobUi ui(LineErrorPolicy::Abort);
    NoClock clock;
    core::Station station(ui, clock);
    // On an unknown name, nothing is loaded and nothing is written.
    if (!chips::SelectChipByName(station, o.chip)) {
        std::cerr << "vkgen-job: error: unknown chip \"" << o.chip
                  << "\" (\"vkgen-job chips\" lists the catalogue)\n";
        return kExitFailed;
    }
    // Puts the selected model's name into the name field, as selecting in the window would.
    chips::SetMCUNameEditText(station, station.chip.modelName);
    // 00 selects choice 0 and FF selects choice 1.
    if (!o.blank.empty())
        station.controls.RadioGrpBKF = o.blank == "00" ? 0 : 1;
    // The chip's load hooks go to both the first and the further object loads.
    const data::LoadHooks hooks = chips::ChipLoadHooks();
    data::LoadObjectFileCommand(station, o.file, hooks);
    // Each further file is skipped once a previous load has stopped the UI.
    for (const std::string& more : o.more)
        if (!ui.stopped())
            data::LoadMoreCommand(station, more, hooks);
    if (!o.eep.empty() && !ui.stopped())
        data::LoadEepDataFileCommand(station, o.eep);
    // Both checks are needed: a load can fail without an error line, which leaves imageLoaded
    // false.
    if (ui.failed() || !station.shared.imageLoaded) {
        PrintLines(ui);
        std::cerr << "vkgen-job: error: the object files did not load; no project written\n";
        return kExitFailed;
    }
    // The closures run in the order they were queued, after the loads, so explicit settings
    // override whatever the loads set (for example option or EEP programming).
    for (const auto& set : o.settings)
        set(station.controls);
    // blankFill is derived from the final control value, where choice 0 gives 1 and any other
    // choice gives 0.
    station.chip.blankFill = station.controls.RadioGrpBKF == 0 ? 1 : 0;
    // The station reports its own reasons through ui, so they are printed before returning.
    if (!app::ApplySettings(station)) {
        PrintLines(ui);
        return kExitFailed;
    }
    PrintLines(ui);
    // Set after ApplySettings so that it is written with the job.
    station.job.series = o.series;
    // The bytes are built for the selected model's code. WriteFileReplacing returns an empty
    // string on success.
    const std::vector<std::uint8_t> bytes = app::JobFileBytes(station, station.chip.modelCode);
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

// Its checks run in a fixed order, and each refusal ends with kExitFailed. An unreadable file and
// a policy refusal come first; then a bad project result, which also prints the seal's reason if
// the seal was refused; then refused job settings. Only then are the contents printed.
int Show(const std::string& path, const std::string& home)
{
    // The seal is checked against the trusted keys of the program directory.
    std::string directory = home.empty() ? app::ProgramDirectory() : home;
    // A trailing slash is added so CheckJobFile can append relative paths. For example, "/opt/vk"
    // becomes "/opt/vk/", while an empty directory stays empty.
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    const app::CheckedJob job = app::CheckJobFile(seal::ReadInstalledPolicy(), directory, path);
    if (job.result == app::kProjectUnreadable) {
        std::cerr << "vkgen-job: error: cannot open \"" << path << "\"\n";
        return kExitFailed;
    }
    if (job.result == app::kProjectPolicyRefused) {
        std::cerr << "vkgen-job: error: " << job.message << '\n';
        return kExitFailed;
    }
    const int result = job.opened.projectResult;
    if (result != data::kProjectOk) {
        std::cerr << "vkgen-job: error: " << data::ProjectResultMessage(result) << " (code "
                  << result << ")\n";
        if (job.result == app::kProjectSealRefused)
            std::cerr << "vkgen-job: error: " << job.message << '\n';
        return kExitFailed;
    }
    if (job.result == app::kJobSettingsRefused) {
        std::cerr << "vkgen-job: error: " << job.message << '\n';
        return kExitFailed;
    }
    const data::ProjectContents& p = job.opened.contents;
    JobUi ui(LineErrorPolicy::Abort);
    NoClock clock;
    // A fresh windowless station is filled from the project, and the fields below are read back
    // from it as the window would show them.
    core::Station st(ui, clock);
    app::TakeProjectHeader(st, p);
    app::RestoreConfigBlock(st, p);
    // The job settings go onto the station, so JobSeries below sees any named series.
    st.job = job.opened.settings;
    const core::SelectedChip& chip = st.chip;
    const core::Images& images = st.images;
    const core::Controls& c = st.controls;
    using core::Format;
    // Each value goes on its own key=value line, with numbers in fixed-width hex so that output
    // can be parsed or compared as text.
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
              << "series=" << app::JobSeries(st).name
              << (st.job.series.empty() ? " (chip@address)" : " (named)") << '\n'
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
    // The contents are printed even when the seal is not verified. The exit code still reflects
    // job.Ok().
    PrintSeal(job, std::cout);
    return job.Ok() ? kExitOk : kExitFailed;
}

} // namespace

// Exactly one subcommand is required. Parse returns a value when parsing ends the run (help or an
// error), which becomes the exit code. Otherwise seal is checked first and create second, and Show
// runs when neither was parsed.
int ProjectCommand(const std::vector<std::string>& args)
{
    CLI::App app;
    SetUpCommand(
        app, "project", "Makes a project file (.pmw), seals one, or prints what one holds.\n");
    app.require_subcommand(1);
    CreateOptions created;
    CLI::App* create = app.add_subcommand("create",
        "make a project file from a chip, object files and settings\n\n"
        "Selects the chip, loads FILE (and --more, --eep) as the station does, takes the\n"
        "settings (station defaults where not given; numbers decimal, or hexadecimal\n"
        "after 0x) and saves the job as a project file, as \"Save to Project File\" does.\n"
        "--series NAME goes into the job settings after the project (docs/sealed-jobs.md).\n");
    AddCreateOptions(*create, created);
    SealOptions sealing;
    CLI::App* seal = app.add_subcommand("seal",
        "seal a project file for production\n\n"
        "Writes SEALED.pmw: the project file unchanged, followed by a seal signed with\n"
        "the engineer's KEY (from keygen) that holds the unlock password's Argon2id\n"
        "hash, who sealed it and when. A station that trusts the key (its .pub in\n"
        "trusted-keys/) opens it in production mode; an edited file is refused. The\n"
        "unlock password is asked twice on the terminal, or read from --password-file.\n"
        "Prints the job's checksum (for the work order) and the key id.\n");
    AddSealOptions(*seal, sealing);
    std::string shown;
    CLI::App* show = app.add_subcommand("show",
        "print what a project file holds\n\n"
        "Prints the chip, file name, ranges, checksums and settings of a project file,\n"
        "and its seal with whether it verifies; exit 1 with the station's message when\n"
        "it is corrupted or its seal is refused.\n");
    show->add_option("JOB.pmw", shown, "the project file")->required();
    std::string home;
    show->add_option("--home", home,
            "program directory whose trusted-keys/ check a seal (default: VKGEN_HOME, else the "
            "directory of vkgen-job)")
        ->type_name("DIR");
    // Parsing fills created, sealing, shown and home through the references the options hold.
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    if (seal->parsed())
        return Seal(sealing);
    return create->parsed() ? Create(created) : Show(shown, home);
}

} // namespace vk::tools
