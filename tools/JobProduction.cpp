/*
 * Runs program, verify and read without a window. ProductionCommand builds the options according
 * to the command name. Run then builds a Station, an EventLoop and a StationApp, checks the job
 * file once, starts up, and waits for the programmers to link. Next it loads the checked job and
 * calls the same click handlers the window uses. It pumps the loop until serial reservations,
 * operations and ledger work are done. Finally it reports each slot from the trace records. The
 * ended-operation counts are taken before the click, so only operations this command started are
 * judged.
 */
#include "tools/JobProduction.h"

#include "app/SealedJobMode.h"
#include "app/ProjectCommands.h"
#include "app/StationApp.h"
#include "app/StationHooks.h"
#include "core/CommandGate.h"
#include "core/EventLoop.h"
#include "core/Format.h"
#include "data/ProjectFile.h"
#include "data/SaveCommands.h"
#include "records/Trace.h"
#include "tools/JobArguments.h"
#include "tools/JobCommands.h"
#include "tools/JobLineStats.h"
#include "tools/JobStation.h"
#include "tools/JobTraceStats.h"
#include "tools/JobUi.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace vk::tools {

namespace {

namespace fs = std::filesystem;

// Filled by the command-line parser; command is args[0] and selects both the options and the click
// handler Run uses.
struct Options
{
    std::string command;
    std::string project;
    std::string home;
    std::optional<std::string> ledger;
    // The sealed job's checksum from the work order (program).
    std::optional<std::string> checksum;
    std::string slots;
    bool json = false;
    bool verbose = false;
    bool onlineSerials = false;
    // The default of 10 seconds matches the --wait help text.
    std::uint32_t waitSeconds = 10;
    std::uint32_t timeoutSeconds = 600;
    std::string output;
    std::string format;
};

// The message names the command, for example "program failed: ...".
int Fail(const Options& o, const std::string& reason)
{
    std::cerr << "vkgen-job: " << o.command << " failed: " << reason << '\n';
    return kExitFailed;
}

// "1,3,5" as slot flags (slots counted from 1); an empty text selects all.
std::optional<std::array<bool, core::kMaxSlots>> SlotSelection(const std::string& text, std::string& error)
{
    // Empty text selects every slot; this is also how read, which has no --slots option, gets its
    // selection.
    std::array<bool, core::kMaxSlots> selected {};
    if (text.empty()) {
        selected.fill(true);
        return selected;
    }
    std::stringstream list(text);
    std::string item;
    // Items are split on commas. An empty item, as in "1,,3", reaches the check below as empty and
    // is rejected.
    while (std::getline(list, item, ',')) {
        char* end = nullptr;
        const long slot = std::strtol(item.c_str(), &end, 10);
        // strtol must consume the whole item, so "3a" is rejected. Values below 1 or above
        // core::kMaxSlots are rejected as well. Leading spaces, as in " 3", are skipped by strtol.
        if (item.empty() || *end != '\0' || slot < 1 || slot > core::kMaxSlots) {
            error = "takes slot numbers from 1 to 10 separated by commas, not \"" + text + "\"";
            return std::nullopt;
        }
        // Slots are 1-based in the text and 0-based in the array, and a repeated slot simply sets
        // the same flag again.
        selected[slot - 1] = true;
    }
    return selected;
}

// slot is 0-based and is printed 1-based, matching the other JSON lines.
std::string JsonForMissing(int slot, const std::string& port, const std::string& why)
{
    return records::JsonText(
        records::Json { { "slot", slot + 1 }, { "port", port }, { "ok", false }, { "result", why } });
}

int Run(const Options& o)
{
    using namespace std::chrono_literals;
    // --slots was checked while parsing.
    std::string slotError;
    // The optional is dereferenced later without a check, because the --slots validator has
    // already run SlotSelection on this text.
    const std::optional<std::array<bool, core::kMaxSlots>> selected = SlotSelection(o.slots, slotError);
    std::optional<data::SaveFormat> format;
    if (o.command == "read") {
        // FormatOf decides the format from --format or from the output's extension. Without a
        // result the run ends as a usage error before any station is built.
        format = FormatOf(o.format, o.output);
        if (!format)
            return UsageError("read",
                "cannot tell the format of \"" + o.output + "\" from its extension; use --format hex|srec|bin");
    }
    // Checked first, so a missing file fails before any port is opened.
    if (!fs::is_regular_file(o.project))
        return Fail(o, "project file \"" + o.project + "\" not found");

    // Memo lines go to stderr only with --verbose, but the UI still keeps LastMessage, which
    // serves later as a refusal reason.
    StreamUi ui(o.verbose ? &std::cerr : nullptr);
    core::SystemClock clock;
    core::Station station(ui, clock);
    core::EventLoop loop;
    app::StationApp stationApp(station, loop, app::StationHooks(station));
    // An empty string means the program directory was accepted.
    if (const std::string refused = UseProgramDirectory(station, stationApp, o.home); !refused.empty())
        return Fail(o, refused);
    // The job is read and checked once, before any programmer is touched;
    // the station then runs what this check holds.
    const app::CheckedJob job = app::CheckJobFile(station.policy, station.shared.appDir, o.project);
    if (job.result == app::kProjectUnreadable)
        return Fail(o, "cannot read \"" + o.project + "\"");
    if (!job.Ok())
        return Fail(o, job.message + " (code " + std::to_string(job.result) + ")");
    // The sealed state is set before StartUp and the search, whose held-back upgrades UpgradeHeld
    // reports below.
    stationApp.SetSealedRun(job.Sealed());
    if (o.ledger)
        stationApp.Ledger().SetOverride(*o.ledger);
    stationApp.SelectSlots(*selected);
    // These timers stand in for the window's: OnTimer1 every 10 ms, and OnTimer2 every 100 ms only
    // while it is enabled. Both fire only while the loop is being run.
    loop.AddTimer(10ms, [&] { stationApp.OnTimer1(); });
    loop.AddTimer(100ms, [&] {
        if (stationApp.Timer2Enabled())
            stationApp.OnTimer2();
    });

    // StartUp fills slotCount and the port list that the checks below read.
    stationApp.StartUp({});
    const core::SharedState& shared = station.shared;
    const std::vector<std::string>& ports = station.controls.ComboBoxCOMItems;
    if (shared.slotCount == 0 || ports.empty())
        return Fail(o, "no programmer found (no serial port listed)");
    // A slot beyond the listed ports prints as "?".
    auto port = [&](int slot) { return slot < static_cast<int>(ports.size()) ? ports[slot] : std::string("?"); };
    // Only an explicit --slots is checked against the listed ports. Otherwise the default
    // all-slots selection would fail whenever fewer than kMaxSlots ports exist. For example,
    // --slots 4 with 3 ports gives "slot 4 is not listed (3 ports)".
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        if (!o.slots.empty() && (*selected)[slot] && slot >= shared.slotCount)
            return Fail(o, core::Format("slot %d is not listed (%d ports)", slot + 1, shared.slotCount));
    // read only ever uses slot 0, whatever the selection holds.
    const auto wanted = [&](int slot) { return o.command == "read" ? slot == 0 : (*selected)[slot]; };
    const auto allLinked = [&] {
        for (int slot = 0; slot < shared.slotCount; ++slot)
            if (wanted(slot) && !shared.slots[slot].linked)
                return false;
        return true;
    };
    // The wait ends when the search has stopped, or when every wanted slot is linked with no
    // upgrade pending and no slot busy. A run that times out still goes on with the programmers
    // that did link. Wanted slots that never linked are later reported as not answering.
    WaitForProgrammers(loop, shared, std::chrono::seconds(o.waitSeconds), std::chrono::seconds(o.timeoutSeconds), [&] {
        return stationApp.Devices().SearchStopped()
            || (allLinked() && !shared.awaitUpgradeEnd && !core::AnySlotBusy(shared));
    });
    if (const std::optional<link::SearchStop>& stop = stationApp.Devices().SearchStopped())
        return Fail(o, "cannot open C" + std::to_string(stop->slot + 1) + " on " + stop->port + " (" + stop->reason
                + "): the search stopped there and no programmer was probed");
    // A programmer that needed an upgrade the sealed job's run held back is
    // not used: the run stops with the reason rather than going on short.
    if (!stationApp.UpgradeHeld().empty())
        return Fail(o, stationApp.UpgradeHeld());
    // Reached when the wait ended without a search stop or a held upgrade, yet no programmer
    // linked.
    if (shared.linkedCount == 0)
        return Fail(o, "no programmer found");

    // This loads the job already checked above rather than reading the file again.
    if (!app::OpenCheckedJob(station, job))
        return Fail(o, "the project could not be loaded");
    if (core::LockedBySealedJob(station)) {
        const std::string& name = station.production.job->name;
        // The sealed job decides whether serial numbers are written on-line:
        // sealed with them, every part gets its own, asked for or not.
        if (o.onlineSerials && !station.controls.ChkBoxPCSN)
            return Fail(o,
                "the sealed job " + name
                    + " was sealed without on-line serial numbers (\"允许联机序列号\"), and "
                      "production mode locks that: leave out --serial-numbers");
    } else {
        // "允许联机序列号": the project's serial numbers are written on-line.
        station.controls.ChkBoxPCSN = o.onlineSerials;
    }
    // Programming a sealed job may need its checksum; checking or reading
    // chips does not.
    if (o.command == "program")
        if (const std::string problem = app::GivenChecksumProblem(station, o.checksum, o.project);
            !problem.empty())
            return Fail(o, problem);
    // The path is set only after every refusal above has passed.
    stationApp.Project().Set(o.project);

    // Only the operations this command starts count: a stand-alone report
    // or an operation that ended during the search says nothing about it.
    std::array<int, core::kMaxSlots> endedBefore {};
    // A slot whose count does not rise past this snapshot is reported as not started.
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        endedBefore[slot] = stationApp.Records().OperationsEnded(slot);
    // Only program, verify and read are routed here, so the remaining branch is read.
    if (o.command == "program")
        stationApp.AutoSpdBtnClick();
    else if (o.command == "verify")
        stationApp.SpdBtnVerifyClick();
    else
        stationApp.ReadChipMemory1Click();
    // With a ledger server the programmers start when it has reserved their
    // serial numbers, or the command is refused after its time-out.
    loop.RunUntil(
        [&] { return !shared.reservationPending; }, std::chrono::seconds(o.timeoutSeconds));
    // A command that started no programmer was refused (serial numbers that
    // cannot be handed out, a ledger that cannot be written, ...): its box
    // says why.
    bool anyStarted = false;
    // This is sampled right after the reservation wait, before the loop is pumped again.
    for (int slot = 0; slot < shared.slotCount; ++slot)
        anyStarted = anyStarted || (wanted(slot) && shared.slots[slot].busy);
    // The numbers are settled and the records sent (or the memo says why
    // they wait) before the run reports.
    const bool finished = loop.RunUntil(
        [&] { return !core::AnySlotBusy(shared) && stationApp.Ledger().Idle(); },
        std::chrono::seconds(o.timeoutSeconds));
    // The channels are closed before every return that follows, including the failures.
    stationApp.CloseChannels();
    if (!finished)
        return Fail(o, "the operations did not finish in " + std::to_string(o.timeoutSeconds) + " s");
    // The UI's last message usually carries the refusal reason; without one a generic text is
    // used.
    if (!anyStarted)
        return Fail(o, "no programmer was started: " + (ui.LastMessage().empty() ? "the command was refused" : ui.LastMessage()));

    // One line per programmer in the selection.
    std::string failed;
    int total = 0;
    int succeeded = 0;
    for (int slot = 0; slot < shared.slotCount; ++slot) {
        if (!wanted(slot))
            continue;
        ++total;
        const std::optional<records::TraceRecord>& record = stationApp.Records().LastOperation(slot);
        // A record counts only if an operation ended after the snapshot and that operation was not
        // a firmware upgrade. An upgrade that ended during the run therefore does not pass as the
        // command's result.
        const bool started = record && stationApp.Records().OperationsEnded(slot) > endedBefore[slot]
            && record->operation != "firmware-upgrade";
        const bool ok = started && record->ok;
        succeeded += ok ? 1 : 0;
        // The failed slots build up a list such as "C2 on /dev/ttyUSB1, C5 on ?".
        if (!ok)
            failed += (failed.empty() ? "C" : ", C") + std::to_string(slot + 1) + " on " + port(slot);
        if (o.json) {
            std::cout << (started
                    ? records::JsonText(records::ToJson(*record))
                    : JsonForMissing(slot, port(slot), "no programmer answered on this port"))
                      << '\n';
            continue;
        }
        std::cout << 'C' << slot + 1 << " on " << port(slot) << ": ";
        if (!started)
            std::cout << "FAILED: no programmer answered on this port\n";
        else if (ok)
            std::cout << "OK: " << record->result
                      << (record->serial ? core::Format(" (serial number 0x%0.8x)", *record->serial) : "") << '\n';
        else
            std::cout << "FAILED"
                      << (record->code ? core::Format(" (code 0x%0.2x)", *record->code) : " (" + record->end + ")")
                      << ": " << record->result << '\n';
    }
    // Any failed slot makes the exit code 1, as in "2 of 3 programmers succeeded; failed: C2 on
    // ...".
    if (succeeded != total)
        return Fail(o, core::Format("%d of %d programmers succeeded; failed: %s", succeeded, total, failed.c_str()));
    // The file is written only after the read succeeded. format is set here because the read
    // branch near the top returned when it had no value.
    if (o.command == "read" && !data::SaveMemoryToFile(station, o.output, *format))
        return Fail(o, "cannot write \"" + o.output + "\"");
    return kExitOk;
}

} // namespace

// args[0] is known to be program, verify or read, because RunJob dispatches only those names here.
// It picks the description, the options offered and, in Run, the handler that is clicked.
int ProductionCommand(const std::vector<std::string>& args)
{
    Options o;
    o.command = args[0];
    std::string description;
    if (o.command == "program")
        description = "Automatic programming (\"自动\": blank check, erase when needed, program,\n"
                      "verify, EEP, option bytes, serial numbers) on every linked programmer in\n"
                      "parallel, as the station's window does. Prints one line per programmer.\n"
                      "Every finished operation is appended to the day's trace (docs/trace.md).";
    else if (o.command == "verify")
        description = "Verifies every linked programmer's chip against the project (\"校验\").\n"
                      "Prints one line per programmer.";
    else
        description = "Reads the main flash of the first programmer's chip (\"Read Main Memory\")\n"
                      "and writes it to FILE as HEX, S-record or binary by its extension.";
    CLI::App app;
    SetUpCommand(app, o.command, description);
    // The footer is added only for program and verify, which report on several programmers.
    if (o.command != "read")
        app.footer("Exit codes: 0 every selected programmer succeeded, 1 otherwise (stderr names\n"
                   "each failed slot and port), 2 wrong arguments.");
    app.add_option("JOB.pmw", o.project, "the project file")->required();
    app.add_option("--home", o.home,
           "program directory with ConfigVkg.ini (default: VKGEN_HOME, else the directory of vkgen-job); its "
           "VurAZExLogS folder takes the trace")
        ->type_name("DIR");
    AddLedgerOption(app, o.ledger,
        "the ledger server of the line (a libpq connection string, e.g. postgresql://vk@db-host/production): serial "
        "numbers and records go there (default: VKGEN_LEDGER_URL, else [Ledger] URL= of ConfigVkg.ini, else the "
        "log folder)");
    // read has no --slots and always uses the first programmer.
    if (o.command != "read")
        app.add_option("--slots", o.slots, "only these slots, e.g. 1,3,5 (default: all)")
            ->type_name("LIST")
            ->check(CLI::Validator(
                [](std::string& text) {
                    std::string error;
                    SlotSelection(text, error);
                    return error;
                },
                ""));
    // The same flag means different things: program writes the serial numbers, and verify reads
    // them from each chip and names them.
    if (o.command == "program")
        app.add_flag("--serial-numbers", o.onlineSerials,
            "write the project's serial numbers on-line (\"允许联机序列号\"): each chip gets its own, recorded in "
            "the ledger first; a later run continues after the highest recorded. A sealed job decides this "
            "itself: sealed with them it writes them anyway, sealed without it refuses this option");
    else if (o.command == "verify")
        app.add_flag("--serial-numbers", o.onlineSerials,
            "the chips hold serial numbers written on-line (\"允许联机序列号\"): each chip's own number is read "
            "from it and named, every other byte is compared");
    if (o.command == "program")
        app.add_option("--checksum", o.checksum,
               "a sealed job that asks for its checksum before the first part: the 8 hex digits of "
               "the work "
               "order (with or without 0x)")
            ->type_name("HEX");
    app.add_flag("--json", o.json, "one JSON object per slot instead of a line");
    app.add_flag("--verbose", o.verbose, "the information memo's lines on stderr");
    // Both limits accept 1 to 86400 seconds.
    AddNumber(app, "--wait", o.waitSeconds, 1, 86400, "seconds to wait for the programmers (10)");
    AddNumber(app, "--timeout", o.timeoutSeconds, 1, 86400, "seconds the operation may take (600)");
    if (o.command == "read") {
        app.add_option("-o,--output", o.output, "the file to write")->type_name("FILE")->required();
        OneOf(app.add_option("--format", o.format, "the format of FILE (default: by its extension)"),
            { "hex", "srec", "bin" });
    }
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    return Run(o);
}

int StatsCommand(const std::vector<std::string>& args)
{
    TraceStatsRequest request;
    // DATE defaults to today's local date; an explicit DATE replaces it.
    request.day = records::LocalDate(std::chrono::system_clock::now());
    std::string home;
    CLI::App app;
    SetUpCommand(app, "stats",
        "Summarises a day's trace, or the days from --from to --to, per slot and\n"
        "per result (ok, a result code, timeout, hangup, cancelled): count, share %\n"
        "and mean time; then each slot's yield, passed of passed and failed (cancelled\n"
        "parts are no failures and left out). --pdf writes the production report:\n"
        "per-slot table, yield and failure-cause charts, jobs, chips, image\n"
        "checksums, serial numbers.");
    app.add_option("DATE", request.day, "the day, YYYY-MM-DD (default: today)");
    app.add_option("--home", home,
           "program directory whose VurAZExLogS folder holds the trace (default: the log folder of the station)")
        ->type_name("DIR");
    app.add_option("--file", request.file, "read this trace file instead")->type_name("TRACE");
    std::optional<std::string> server;
    AddLedgerOption(app, server,
        "the yield of every station and slot of the line from the production records on this "
        "ledger server (default: VKGEN_LEDGER_URL when set and neither --home, --file nor --pdf is "
        "given)");
    app.add_option("--from", request.from,
           "the days from this one on (YYYY-MM-DD; with a ledger server also a time) instead of "
           "DATE")
        ->type_name("DATE");
    app.add_option("--to", request.to,
           "up to the end of this day (YYYY-MM-DD; default: today, on a ledger server no bound)")
        ->type_name("DATE");
    app.add_flag("--csv", request.csv, "comma-separated values for spreadsheets");
    app.add_option("--pdf", request.pdf,
           "also write the production report as a PDF to FILE and its per-slot table as CSV beside "
           "it (FILE with .csv)")
        ->type_name("FILE");
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    // A server given on the command line is read; VKGEN_LEDGER_URL only when
    // no local trace was asked for. The report is drawn from the local
    // trace's records only.
    const bool local = !request.file.empty() || !home.empty() || !request.pdf.empty();
    if (const std::optional<std::string> url
        = server || !local ? LedgerServerOf(server) : std::nullopt) {
        // app.count tells an explicit DATE apart from the default set above.
        if (app.count("DATE") > 0)
            return UsageError("stats", "a ledger server is read with --from and --to, not a DATE");
        if (!request.pdf.empty())
            return UsageError("stats", "--pdf reads the local trace, not a ledger server");
        return LineStats(*url, request.from, request.to, request.csv);
    }
    // --to alone is rejected for the local trace, although a ledger server accepts it.
    if (request.from.empty() && !request.to.empty())
        return UsageError("stats", "--to needs --from");
    if (!request.from.empty() && (app.count("DATE") > 0 || !request.file.empty()))
        return UsageError(
            "stats", "--from and --to read the days of the log folder, not a DATE or a --file");
    data::LogPlaces places = data::LogPlaces::FromEnvironment();
    if (!home.empty())
        places.vkgenHome = home;
    // --home replaces the environment's program directory before the log folder is derived, as in
    // the ledger command.
    request.folder = data::SystemLogFolder(places);
    request.appDir = ProgramDirectoryOf(home);
    return TraceStats(request);
}

} // namespace vk::tools
