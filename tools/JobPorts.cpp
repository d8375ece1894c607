/*
 * Implements the ports command. It lists the serial ports that DescribeSerialPorts finds under
 * configurable sysfs and /dev roots. Each port that has no open problem is opened once with the
 * station's line settings to read back the speed it really runs at. Each port is then printed
 * either as a text block or as one JSON line. TComm needs an EventSink, and DroppingSink provides
 * one that discards whatever its reader posts.
 */
#include "tools/JobPorts.h"

#include "core/EventSink.h"
#include "records/Trace.h"
#include "link/CommSettings.h"
#include "link/PortList.h"
#include "link/TComm.h"
#include "tools/JobArguments.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

namespace vk::tools {

namespace {

// The port is opened only to read its speed back: whatever its reader
// thread posts is dropped.
class DroppingSink final : public core::EventSink
{
public:
    // The callable is discarded without being run.
    void Post(std::function<void()>) override { }
};

// The speed the port runs at after the station's line settings (1,000,000
// baud 8N2); none when it cannot be opened or the driver does not tell.
std::optional<std::uint32_t> SpeedAtStationSettings(const std::string& device)
{
    // The sink is declared before the channel, so the channel is destroyed first and never
    // outlives the sink it posts to.
    DroppingSink sink;
    // The settings start from the main window's, so the measured speed is the one the station
    // itself would get. Only the device name changes.
    link::CommSettings settings = link::MainWindowCommSettings();
    settings.CommName = device;
    link::TComm channel(sink, settings);
    try {
        channel.OpenPort();
    } catch (const link::ECommsError&) {
        return std::nullopt;
    }
    const std::uint32_t speed = channel.ActualBaudRate();
    channel.ClosePort();
    // A zero rate is taken to mean the driver did not report one.
    return speed == 0 ? std::nullopt : std::optional(speed);
}

// Names are joined with single spaces, and "-" stands for an empty list.
std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "-" : text;
}

void PrintText(const link::PortDescription& port, std::optional<std::uint32_t> speed)
{
    std::cout << port.device << '\n'
              << "  by-id:    " << Joined(port.byId) << '\n'
              << "  by-path:  " << Joined(port.byPath) << '\n'
              << "  driver:   " << port.driver
              << (link::IsProgrammerDriver(port.driver) ? "" : " (listed only through ConfigVkg.ini)") << '\n'
              << "  serial:   " << port.usbSerial.value_or("-") << '\n'
              << "  state:    " << (port.openProblem.empty() ? "free" : port.openProblem) << '\n'
              << "  speed:    ";
    if (speed)
        std::cout << *speed << " baud" << (*speed == 1000000 ? "" : " (asked for 1000000)") << '\n';
    else
        std::cout << "-\n";
}

records::Json AsJson(const link::PortDescription& port, std::optional<std::uint32_t> speed)
{
    records::Json json { { "device", port.device }, { "byId", port.byId }, { "byPath", port.byPath },
        { "driver", port.driver }, { "listedWithoutSettings", link::IsProgrammerDriver(port.driver) },
        { "inUse", !port.openProblem.empty() } };
    // Absent values are written as JSON null rather than left out, so every line carries the same
    // keys.
    json["serial"] = port.usbSerial ? records::Json(*port.usbSerial) : records::Json(nullptr);
    json["problem"] = port.openProblem.empty() ? records::Json(nullptr) : records::Json(port.openProblem);
    json["baud"] = speed ? records::Json(*speed) : records::Json(nullptr);
    return json;
}

} // namespace

int PortsCommand(const std::vector<std::string>& args)
{
    CLI::App app;
    SetUpCommand(app, "ports",
        "Lists every serial port the station could use: the device, the names in\n"
        "/dev/serial/by-id (they stay with the adapter across re-plugs) and\n"
        "/dev/serial/by-path (they stay with the USB socket), the kernel driver, the\n"
        "adapter's USB serial number, whether another program holds the port, and\n"
        "the speed the adapter really runs at once set to 1,000,000 baud. Any of\n"
        "the names can stand after DEVn= in ConfigVkg.ini.");
    link::SystemPaths paths;
    bool json = false;
    app.add_flag("--json", json, "one JSON object per port and line");
    app.add_option("--sysfs", paths.sysfsRoot, "where sysfs is mounted")->capture_default_str();
    app.add_option("--dev", paths.devRoot, "where the device nodes are")->capture_default_str();
    if (const std::optional<int> done = Parse(app, args))
        return *done;

    const std::vector<link::PortDescription> ports = link::DescribeSerialPorts(paths);
    // With --json an empty result prints nothing, so the output stays one JSON object per line.
    if (ports.empty() && !json)
        std::cout << "no USB serial port found under " << paths.sysfsRoot << "/class/tty\n";
    for (const link::PortDescription& port : ports) {
        // Ports that another program holds are not opened, so they report no speed.
        const std::optional<std::uint32_t> speed
            = port.openProblem.empty() ? SpeedAtStationSettings(port.device) : std::nullopt;
        if (json)
            std::cout << records::JsonText(AsJson(port, speed)) << '\n';
        else
            PrintText(port, speed);
    }
    return kExitOk;
}

} // namespace vk::tools
