#pragma once

#include "core/ProtocolKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::link {

// The candidate ports of a device search.
struct PortListing
{
    std::vector<std::string> ports; // item i is opened on slot i
    // Port names that "DEVn=" lines assign to channel n (index n - 1).
    std::vector<std::pair<int, std::string>> channelNames;
    // Set when a "TOTDEV=" value is not a number: reading stopped there.
    std::optional<std::string> error;
};

// Reads the "[Connection]" section of a ConfigVkg.ini text. Keys are matched
// without regard to case; a port name is the value after "=" with the
// blanks around it removed and its case kept (device paths are
// case-sensitive). The section header may stand on the first line.
PortListing ReadPortSettings(const std::string& text);

// The [Protocol] section of a ConfigVkg.ini text: "K1=", "K2=" and "M=",
// each a byte value, decimal or hexadecimal after "0x". Keys are matched
// without regard to case; the section runs from its header line (compared
// exactly, the first line included) to the next line that starts with "[".
// Whatever is missing or wrong keeps the built-in value.
struct ProtocolSettings
{
    core::ProtocolKeys keys;
    // One text per line that was not taken, saying what was wrong with it.
    std::vector<std::string> problems;
};
ProtocolSettings ReadProtocolSettings(const std::string& text);

// Where the system's serial adapters are looked up: sysfs and /dev, both
// replaceable so tests can lay out a tree of their own.
struct SystemPaths
{
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
};

// The USB serial adapters whose kernel driver is ftdi_sio or cp210x, as
// device paths in natural order (ttyUSB2 before ttyUSB10); a port that
// cannot be opened exclusively (in use) is left out.
std::vector<std::string> ListUsbSerialPorts(const SystemPaths& paths);

// Opens and closes the port exclusively without touching its settings.
bool PortIsFree(const std::string& path);

// Why the port (a device path, or a name under /dev) cannot be opened as a
// serial channel now: the system's reason, "in use by another program" or
// "not a serial port"; empty when it can. Opens and closes the port without
// touching its settings.
std::string PortOpenProblem(const std::string& name);

} // namespace vk::link
