// vkgen-job: one command a run. Every command is registered in kCommands
// below, which also gives "vkgen-job --help" its list.
#include "core/Version.h"
#include "tools/JobArguments.h"
#include "tools/JobCommands.h"
#include "tools/JobDownload.h"
#include "tools/JobLedger.h"
#include "tools/JobPorts.h"
#include "tools/JobProduction.h"
#include "tools/JobProject.h"
#include "tools/JobSeal.h"
#include "tools/JobServe.h"

#include <iomanip>
#include <iostream>

namespace {

using namespace vk::tools;

// One entry of the command table: the name is compared exactly with args[0], the summary fills one
// help line, and run receives the full argument list.
struct Command
{
    const char* name;
    const char* summary; // one line of "vkgen-job --help"
    int (*run)(const std::vector<std::string>& args); // args[0] is the name
};

// The order here is the order of the help list. program, verify and read share ProductionCommand,
// which tells them apart by args[0].
constexpr Command kCommands[] = {
    { "chips", "list the chip catalogue, one model a line", ChipsCommand },
    { "chip", "print the descriptor that selecting a chip gives", ChipCommand },
    { "load", "load object files as the station does; print the load reports", LoadCommand },
    { "convert", "load an object file for a chip and write its flash image", ConvertCommand },
    { "project",
        "make a project file (.pmw), seal it, or print what one holds (create, seal, show)",
        ProjectCommand },
    { "keygen", "make an engineer's key pair for sealing production jobs", KeygenCommand },
    { "download", "download a project into every programmer (the batch mode)", DownloadCommand },
    { "program", "automatic programming on every programmer (\"自动\")", ProductionCommand },
    { "verify", "verify every programmer's chip against a project (\"校验\")", ProductionCommand },
    { "read", "read the first programmer's chip into a file", ProductionCommand },
    { "serve", "the headless station as a server of the remote line protocol", ServeCommand },
    { "stats", "a day's yield per slot from the trace", StatsCommand },
    { "ledger", "the serial numbers handed out, with their state and chip", LedgerCommand },
    { "ports", "the serial ports the station could use: stable names, driver, serial, speed",
        PortsCommand },
};

void PrintHelp()
{
    std::cout << "Usage: vkgen-job COMMAND [OPTIONS]\n\n"
                 "Prepares production jobs for the VelkorGenKFX station and runs its on-line\n"
                 "operations without a display.\n\n"
                 "commands:\n";
    for (const Command& command : kCommands)
        std::cout << "  " << std::left << std::setw(10) << command.name << command.summary << '\n';
    std::cout << "\nRun \"vkgen-job COMMAND --help\" for a command's options; \"vkgen-job --version\"\n"
                 "prints the version.\n"
                 "Exit codes: 0 done, 1 failed (unknown chip, unreadable file, line error,\n"
                 "write error, a programmer failed), 2 wrong arguments.\n";
}

int WrongArguments(const std::string& text)
{
    std::cerr << "vkgen-job: " << text << " (run \"vkgen-job --help\" for the commands)\n";
    return kExitUsage;
}

int RunJob(const std::vector<std::string>& args)
{
    if (args.empty())
        return WrongArguments("no command given");
    const std::string& name = args[0];
    // Help and version are checked before the table, so neither can be shadowed by a command
    // entry.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp();
        return kExitOk;
    }
    if (name == "--version") {
        std::cout << "vkgen-job " << vk::core::kVersion << '\n';
        return kExitOk;
    }
    // The first exact match runs, and its return value becomes the process exit code.
    for (const Command& command : kCommands)
        if (name == command.name)
            return command.run(args);
    // A leading "-" is reported as an unknown option, anything else as an unknown command.
    return WrongArguments(
        (name.starts_with("-") ? "unknown option \"" : "unknown command \"") + name + "\"");
}

} // namespace

int main(int argc, char** argv)
{
    // argv[0] is dropped so that args[0] is the command name. A run with no arguments gives an
    // empty vector and "no command given".
    return RunJob(std::vector<std::string>(argv + 1, argv + argc));
}
