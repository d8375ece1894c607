// vkgen-sim: simulated programmers on pseudo-terminals, and the maker of
// programmer firmware files.

#include "core/Version.h"
#include "sim/CommandLine.h"
#include "sim/FirmwareFile.h"
#include "sim/FirmwareImage.h"
#include "sim/SimServer.h"
#include "sim/StateFiles.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int MakeFirmware(const vk::sim::FirmwareOptions& options)
{
    using namespace vk::sim;
    // The file is built from the image with the same version and seed; the reported block count is
    // the image size divided by kFirmwareBlockImageBytes.
    const Bytes image = MakeFirmwareImage(options.version, options.size, options.seed);
    const Bytes file = WriteFirmwareFile(options.version, image, options.seed, options.magicMask);
    std::ofstream out(options.output, std::ios::binary);
    out.write(
        reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::cerr << "vkgen-sim: cannot write " << options.output << "\n";
        return 1;
    }
    std::cout << options.output << ": firmware " << options.version << ", " << image.size()
              << " image bytes, " << image.size() / kFirmwareBlockImageBytes << " blocks\n";
    return 0;
}

int Serve(vk::sim::ServeOptions options)
{
    using namespace vk::sim;
    // SIGINT and SIGTERM arrive through a signalfd the server waits on.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The signals are blocked before the signalfd is made so that they reach the descriptor
    // instead of ending the process; threads created after this inherit the mask.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int stopFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::cerr << "vkgen-sim: cannot create a signalfd\n";
        return 1;
    }

    // The state file path is copied out before options.server is moved into the server.
    const std::string stateFile = options.stateFile;
    SimServer server(std::move(options.server), std::cerr);
    std::string error;
    if (!server.Open(error)) {
        std::cerr << "vkgen-sim: " << error << "\n";
        return 1;
    }
    const std::vector<std::string> paths = server.PortPaths();
    if (!options.iniDir.empty()) {
        if (const std::string failed = WriteConnectionIni(options.iniDir, paths, options.protocol); !failed.empty()) {
            std::cerr << "vkgen-sim: " << failed << "\n";
            return 1;
        }
    }
    // The pty paths go to standard output one per line and are flushed before Run blocks, so a
    // process reading the pipe gets them at once.
    for (const std::string& path : paths)
        std::cout << path << "\n";
    std::cout.flush();

    server.Run(stopFd);
    close(stopFd);

    if (!stateFile.empty()) {
        std::vector<const ProgrammerModel*> models;
        // Inspect hands back a pointer to each port's model; the pointers are used only while
        // server is still alive.
        for (std::size_t i = 0; i < server.PortCount(); ++i)
            models.push_back(server.Inspect(i, [](const ProgrammerModel& m) { return &m; }));
        if (const std::string failed = WriteStateDump(stateFile, paths, models); !failed.empty()) {
            std::cerr << "vkgen-sim: " << failed << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vk::sim;
    // --version and --help are recognised only as the first argument, before the full parse.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--version") {
        std::cout << "vkgen-sim " << vk::core::kVersion << '\n';
        return 0;
    }
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    const ParsedCommandLine parsed
        = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Exit codes: 2 for a usage error, 1 for a failed run or write, 0 otherwise.
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        std::cerr << "vkgen-sim: " << usage->message << "\n" << kUsage;
        return 2;
    }
    if (const auto* firmware = std::get_if<FirmwareOptions>(&parsed))
        return MakeFirmware(*firmware);
    return Serve(std::get<ServeOptions>(parsed));
}
