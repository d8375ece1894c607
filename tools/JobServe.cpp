/*
 * Runs the headless station as a server until a stop signal. It sets the station up in its program
 * directory, starts the station's timers and its remote listener, waits for the programmers to
 * link, loads the optional job, and then hands control to the event loop. StopSignals is built
 * right after the loop and destroyed before it, so its thread's Quit always reaches a live loop.
 * Every failure before the loop runs returns kExitFailed, with the reason on stderr.
 */
#include "tools/JobServe.h"

#include "app/ProjectCommands.h"
#include "app/RemoteControl.h"
#include "app/StationApp.h"
#include "app/StationHooks.h"
#include "core/EventLoop.h"
#include "tools/JobArguments.h"
#include "tools/JobStation.h"
#include "tools/JobUi.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace vk::tools {

namespace {

// SIGINT and SIGTERM end the server's loop; they are taken by a thread of
// their own with sigwait, so no handler runs inside the loop's locks.
// Blocked from the start, the threads started later (the serial channels,
// the socket) inherit the mask.
class StopSignals
{
public:
    explicit StopSignals(core::EventLoop& loop)
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        // The thread waits only once, so the first signal of the set quits the loop and ends the
        // thread; SIGUSR1 counts as one of them.
        thread_ = std::thread([this, &loop] {
            int signal = 0;
            sigwait(&set_, &signal);
            loop.Quit();
        });
    }
    ~StopSignals()
    {
        // SIGUSR1 ends the wait when no stop signal came.
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    sigset_t set_;
    std::thread thread_;
};

int Fail(const std::string& reason)
{
    std::cerr << "vkgen-job: serve failed: " << reason << '\n';
    return kExitFailed;
}

} // namespace

int ServeCommand(const std::vector<std::string>& args)
{
    using namespace std::chrono_literals;
    std::string project;
    std::string listen;
    std::string home;
    std::uint32_t waitSeconds = 10;
    bool verbose = false;
    CLI::App cli;
    SetUpCommand(cli, "serve",
        "The headless station as a server: links to the programmers, loads JOB.pmw\n"
        "when given, and takes the remote line protocol (#LOAD, #AUTO, #STATUS, ...;\n"
        "docs/remote.md) from one controller at a time until SIGINT or SIGTERM.\n"
        "Prints \"listening on ADDR\" once it listens.");
    cli.add_option("JOB.pmw", project, "the project file to load first");
    cli.add_option("--listen", listen,
           "HOST:PORT (TCP; host 127.0.0.1 when left out) or unix:PATH (default: Listen= in the "
           "[Remote] section "
           "of ConfigVkg.ini); an address off loopback needs Token= there")
        ->type_name("ADDR");
    cli.add_option("--home", home,
           "program directory with ConfigVkg.ini (default: VKGEN_HOME, else the directory of "
           "vkgen-job); its "
           "VurAZExLogS folder takes the trace")
        ->type_name("DIR");
    AddNumber(cli, "--wait", waitSeconds, 1, 86400,
        "seconds to wait for the programmers at the start (10)");
    cli.add_flag("--verbose", verbose, "the information memo's lines on stderr");
    if (const std::optional<int> done = Parse(cli, args))
        return *done;
    // This is checked before anything starts, so a mistyped path fails without linking to any
    // programmer.
    if (!project.empty() && !std::filesystem::is_regular_file(project))
        return Fail("project file \"" + project + "\" not found");

    core::EventLoop loop;
    const StopSignals signals(loop);
    StreamUi ui(verbose ? &std::cerr : nullptr);
    core::SystemClock clock;
    core::Station station(ui, clock);
    app::StationApp stationApp(station, loop, app::StationHooks(station));
    if (const std::string refused = UseProgramDirectory(station, stationApp, home); !refused.empty())
        return Fail(refused);
    // A sealed job's run upgrades no programmer unless the policy says so.
    if (!project.empty())
        stationApp.SetSealedRun(app::CheckJobFile(station.policy, station.shared.appDir, project).Sealed());
    // OnTimer1 runs every 10 ms. OnTimer2 runs every 100 ms, but only on ticks where Timer2Enabled
    // holds.
    loop.AddTimer(10ms, [&] { stationApp.OnTimer1(); });
    loop.AddTimer(100ms, [&] {
        if (stationApp.Timer2Enabled())
            stationApp.OnTimer2();
    });
    stationApp.StartUp({});

    app::RemoteControl remote(stationApp, station, loop);
    // An empty listen lets Start fall back on the configured address. A non-empty return is a
    // refusal; no address from either source shows up as Listening false, checked next.
    if (const std::string why = remote.Start(listen); !why.empty())
        return Fail("cannot listen: " + why);
    if (!remote.Listening())
        return Fail(
            "no address to listen on: give --listen ADDR, or Listen= in the [Remote] section of "
            + station.shared.appDir + "ConfigVkg.ini");

    const core::SharedState& shared = station.shared;
    // With limit 0s, the loop's bound is --wait itself, so deadlines reset by an upgrade cannot
    // stretch the whole wait past it. The wait ends early when the device search has stopped, or
    // when every slot is linked and no upgrade is pending.
    WaitForProgrammers(loop, shared, std::chrono::seconds(waitSeconds), 0s, [&] {
        return stationApp.Devices().SearchStopped()
            || (shared.linkedCount >= shared.slotCount && !shared.awaitUpgradeEnd);
    });
    std::cerr << "vkgen-job: serve: " << int { shared.linkedCount } << " of "
              << int { shared.slotCount } << " programmers linked\n";
    if (!project.empty()) {
        const app::CheckedJob job = app::CheckJobFile(station.policy, station.shared.appDir, project);
        // Results go to the memo only. On failure, the reason is the checker's message, or a
        // pointer to the memo when the check itself passed.
        if (!app::OpenCheckedJob(station, job, app::ResultBox::MemoOnly))
            return Fail("the project \"" + project
                + "\" could not be loaded: " + (job.Ok() ? "the memo says why" : job.message));
        stationApp.Project().Set(project);
    }
    // std::endl flushes, so a script reading stdout sees this line as soon as the server listens.
    std::cout << "listening on " << remote.Address().Text() << std::endl;
    loop.Run();
    stationApp.CloseChannels();
    return kExitOk;
}

} // namespace vk::tools
