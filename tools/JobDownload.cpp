/*
 * Runs the station's batch download from the command line with a Station on a StreamUi to stdout,
 * an event loop and a StationApp. Its hooks are replaced so that the batch start opens the job
 * already checked here, and a close-window request only sets a flag. The steps run in a fixed
 * order: check the project file, set the program directory, check the job, add the timers, start
 * up, wait for the programmers, run the downloads, then judge the result from the flags the hooks
 * set.
 */
#include "tools/JobDownload.h"

#include "app/ProjectCommands.h"
#include "app/StationApp.h"
#include "app/StationHooks.h"
#include "core/EventLoop.h"
#include "tools/JobArguments.h"
#include "tools/JobStation.h"
#include "tools/JobUi.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

namespace vk::tools {

namespace {

struct Options
{
    std::string project;
    bool off = false;
    std::string home;
    std::optional<std::string> ledger;
    // The sealed job's checksum from the work order.
    std::optional<std::string> checksum;
    // AddNumber limits both to 1..86400; --timeout is passed to the programmer wait as well as to
    // the download run.
    std::uint32_t waitSeconds = 10;
    std::uint32_t timeoutSeconds = 600;
};

int Fail(const std::string& reason)
{
    std::cerr << "vkgen-job: download failed: " << reason << '\n';
    return kExitFailed;
}

// The slots (C1, C2, ...) for which the test holds, each with its port:
// "C2 on /dev/ttyUSB1, C4 on /dev/ttyUSB3".
std::string SlotsWhere(const core::Station& station, const std::function<bool(int slot)>& test)
{
    // Slot numbers are shown counting from 1. A slot past the end of the port list shows its port
    // as "?", and an empty string means no slot passed the test.
    std::string list;
    const std::vector<std::string>& ports = station.controls.ComboBoxCOMItems;
    for (int slot = 0; slot < station.shared.slotCount; ++slot)
        if (test(slot))
            list += (list.empty() ? "C" : ", C") + std::to_string(slot + 1) + " on "
                + (slot < static_cast<int>(ports.size()) ? ports[slot] : "?");
    return list;
}

} // namespace

int DownloadCommand(const std::vector<std::string>& args)
{
    using namespace std::chrono_literals;
    Options o;
    CLI::App app;
    SetUpCommand(app, "download",
        "The station's batch mode without a window: checks the project file, lists\n"
        "the programmers (the ConfigVkg.ini of the program directory, or the USB\n"
        "serial adapters), searches them, loads the project JOB.pmw and downloads\n"
        "it into every programmer. A programmer with older firmware is first\n"
        "upgraded from the VKGenKFX.FWR of the program directory and searched\n"
        "again. Without --off each programmer then starts stand-alone programming;\n"
        "with --off nothing is started and \"ResDW.Txt\" with \"Download Success\" is\n"
        "written into the program directory once every programmer succeeded. The\n"
        "information memo lines are printed as they come. A sealed job that asks for\n"
        "its checksum is downloaded only with --checksum: without it, or with another\n"
        "checksum, no programmer gets the job.\n");
    app.footer("Exit codes: 0 every programmer succeeded, 1 otherwise (one line on stderr\n"
               "says why and names each programmer that failed, with its port), 2 wrong\n"
               "arguments.");
    app.add_option("JOB.pmw", o.project, "the project file")->required();
    app.add_flag("--off", o.off, "download only: start nothing, write ResDW.Txt on success");
    app.add_option("--home", o.home,
           "program directory with ConfigVkg.ini (default: VKGEN_HOME, else the directory of vkgen-job); its "
           "VurAZExLogS folder takes the trace")
        ->type_name("DIR");
    AddLedgerOption(app, o.ledger,
        "the ledger server of the line (a libpq connection string, e.g. postgresql://vk@db-host/production): serial "
        "numbers and records go there (default: VKGEN_LEDGER_URL, else [Ledger] URL= of ConfigVkg.ini, else the "
        "log folder)");
    app.add_option("--checksum", o.checksum,
           "a sealed job that asks for its checksum before the first part: the 8 hex digits of "
           "the work order (with or without 0x)")
        ->type_name("HEX");
    AddNumber(app, "--wait", o.waitSeconds, 1, 86400,
        "seconds to wait for every listed programmer (10; firmware upgrades add their own time)");
    AddNumber(app, "--timeout", o.timeoutSeconds, 1, 86400, "seconds the downloads may take (600)");
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    // is_regular_file also rejects a directory, and this check runs before any station or
    // programmer is set up.
    if (!std::filesystem::is_regular_file(o.project))
        return Fail("project file \"" + o.project + "\" not found");
    StreamUi ui(&std::cout);
    core::SystemClock clock;
    core::Station station(ui, clock);
    core::EventLoop loop;
    bool projectOpened = false;
    bool projectFailed = false;
    bool closed = false;
    app::AppHooks hooks = app::StationHooks(station);
    app::CheckedJob job;
    // The batch start opens the job this run checked, not the file again.
    hooks.openProject = [&](const std::string&) {
        // job is captured by reference and is filled only by CheckJobFile below, before StartUp;
        // the path argument is ignored.
        const bool ok = app::OpenCheckedJob(station, job);
        (ok ? projectOpened : projectFailed) = true;
        return ok;
    };
    // With --off the run waits for this flag as well as for the batch to be over.
    hooks.closeMainWindow = [&] { closed = true; };
    app::StationApp stationApp(station, loop, hooks);
    // CheckJobFile reads station.shared.appDir, so the program directory is settled before the job
    // is checked.
    if (const std::string refused = UseProgramDirectory(station, stationApp, o.home); !refused.empty())
        return Fail(refused);
    // A broken project or a seal that does not hold is refused before any
    // programmer is touched.
    job = app::CheckJobFile(station.policy, station.shared.appDir, o.project);
    if (job.result == app::kProjectUnreadable)
        return Fail("cannot read \"" + o.project + "\"");
    if (!job.Ok())
        return Fail(job.message + " (code " + std::to_string(job.result) + ")");
    stationApp.SetSealedRun(job.Sealed());
    if (o.ledger)
        stationApp.Ledger().SetOverride(*o.ledger);
    // Timer1 fires every 10 ms without condition; the 100 ms tick calls OnTimer2 only while Timer2
    // is enabled.
    loop.AddTimer(10ms, [&] { stationApp.OnTimer1(); });
    loop.AddTimer(100ms, [&] {
        if (stationApp.Timer2Enabled())
            stationApp.OnTimer2();
    });

    // The start arguments read like the program's own command line: the project path, then "OFF"
    // when --off is given, then "--checksum" and its value.
    std::vector<std::string> startArgs { o.project };
    if (o.off)
        startArgs.push_back("OFF");
    if (o.checksum)
        startArgs.insert(startArgs.end(), { "--checksum", *o.checksum });
    stationApp.StartUp(startArgs);
    // The result file of an earlier run could not be deleted.
    if (!stationApp.BatchFailure().empty())
        return Fail(stationApp.BatchFailure());
    const core::SharedState& shared = station.shared;
    // With no slot or no listed port there is nothing to wait for, so the run fails before the
    // wait.
    if (shared.slotCount == 0 || station.controls.ComboBoxCOMItems.empty())
        return Fail("no programmer found (no serial port listed)");

    // Every listed programmer must answer within the wait.
    const auto decided = [&] {
        // The wait is decided once the project has opened or failed, a batch failure is recorded,
        // or the device search has stopped at a port.
        return projectOpened || projectFailed || !stationApp.BatchFailure().empty()
            || stationApp.Devices().SearchStopped();
    };
    WaitForProgrammers(
        loop, shared, std::chrono::seconds(o.waitSeconds), std::chrono::seconds(o.timeoutSeconds), decided);
    // The checks run from the most specific cause down: a batch failure, then a stopped search,
    // then a failed project load, then missing programmers.
    if (!stationApp.BatchFailure().empty())
        return Fail(stationApp.BatchFailure());
    if (const std::optional<link::SearchStop>& stop = stationApp.Devices().SearchStopped())
        return Fail("cannot open C" + std::to_string(stop->slot + 1) + " on " + stop->port + " ("
            + stop->reason + "): the search stopped there and no programmer was probed");
    if (projectFailed)
        return Fail("the project could not be loaded");
    if (!projectOpened) {
        // Neither flag set means the wait ended undecided. linkedCount tells whether no programmer
        // or only some answered, and SlotsWhere names the unlinked ones.
        if (shared.linkedCount == 0)
            return Fail("no programmer found");
        return Fail(std::to_string(shared.linkedCount) + " of " + std::to_string(shared.slotCount)
            + " programmers found; missing: "
            + SlotsWhere(station, [&](int slot) { return !shared.slots[slot].linked; }));
    }

    // The downloads run until every programmer has succeeded or failed (a
    // failure, a time-out or a hang-up each end the slot's operation); with
    // --off the 10 ms timer then ends the run and writes the result file.
    const app::BatchRun& batch = stationApp.Batch();
    // RunUntil reports whether the condition held before the timeout; with --off, the batch must
    // be over and the close hook must have run.
    const bool finished = loop.RunUntil(
        [&] { return batch.Over() && (!o.off || closed); }, std::chrono::seconds(o.timeoutSeconds));
    // The stand-alone start that follows each success reaches its port.
    loop.RunFor(50ms);
    if (!finished)
        return Fail("the downloads did not finish in " + std::to_string(o.timeoutSeconds) + " s; "
            + batch.Shortfall());
    if (!batch.Succeeded())
        return Fail(batch.Shortfall());
    // Reached only when every programmer succeeded; the failure returns above skip CloseChannels.
    stationApp.CloseChannels();
    return kExitOk;
}

} // namespace vk::tools
