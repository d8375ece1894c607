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
    // "DEVn=name" lines whose n is not 1..10: not listed.
    std::vector<std::string> outOfRange;
};

// Reads the "[Connection]" section of a ConfigVkg.ini text (header and
// extent: data::kConnectionSection). Keys are matched
// without regard to case; a port name is the value after "=" with the
// blanks around it removed and its case kept (device paths such as
// /dev/serial/by-id/usb-FTDI_..._A50285BI-if00-port0 are case-sensitive),
// except a Windows name "COMn", which is upper-cased as the program this
// file comes from did.
PortListing ReadPortSettings(const std::string& text);

// The [Protocol] section of a ConfigVkg.ini text: "K1=", "K2=" and "M=",
// each a byte value, decimal or hexadecimal after "0x". Keys are matched
// without regard to case; header and extent: data::kProtocolSection.
// Whatever is missing or wrong keeps the built-in value.
struct ProtocolSettings
{
    core::ProtocolKeys keys;
    // One text per line that was not taken, saying what was wrong with it.
    std::vector<std::string> problems;
};
ProtocolSettings ReadProtocolSettings(const std::string& text);

// The [Remote] section of a ConfigVkg.ini text: "Listen=" (where the remote
// control listens, an address as ParseRemoteAddress reads it) and "Token="
// (what a controller must give with #AUTH before any other command), read
// as every section the station adds (data::SectionRule::Named). Empty: not
// set.
struct RemoteSettings
{
    std::string listen;
    std::string token;
};
RemoteSettings ReadRemoteSettings(const std::string& text);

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

// One serial port of a USB adapter (or of any other driver the system
// binds to a tty on USB), as `vkgen-job ports` shows it.
struct PortDescription
{
    std::string device; // the device node, e.g. /dev/ttyUSB0
    // The links udev makes to it, which stay with the adapter across
    // re-plugs (by-id: its serial number) or with the USB socket (by-path).
    std::vector<std::string> byId;
    std::vector<std::string> byPath;
    std::string driver; // the tty's kernel driver: ftdi_sio, cp210x, ch341, cdc_acm, ...
    std::optional<std::string> usbSerial;
    // Why it cannot be opened now (PortOpenProblem); empty when free.
    std::string openProblem;
};

// Every tty whose device sits on a USB device or is driven by ftdi_sio or
// cp210x, in natural order of the device names. Opens each port to tell
// whether another program holds it, without touching its settings.
std::vector<PortDescription> DescribeSerialPorts(const SystemPaths& paths);

// Whether the station lists ports of this driver when there is no
// ConfigVkg.ini (ftdi_sio, cp210x).
bool IsProgrammerDriver(const std::string& driver);

// The serial number of the USB device behind a port (a device path or a
// symbolic link to one, such as /dev/serial/by-id/...), from sysfs; none
// for a port that is no USB device (a pty).
std::optional<std::string> AdapterSerial(const std::string& port, const SystemPaths& paths);

// A short name for a port that still tells the adapters apart, for the
// slot gauges and the port list: the serial number of a by-id name
// ("A50285BI", "A50285BI-if01" for the second port of a multi-port chip),
// the USB socket of a by-path name ("usb-0:2:1.0"), else the path without
// its leading /dev/ ("ttyUSB2", "pts/5").
std::string ShortPortName(const std::string& port);

// The device a port name stands for, so that two names of one port compare
// equal: a bare name is a device under /dev, symbolic links (by-id,
// by-path) are followed where they exist.
std::string PortDevice(const std::string& name);

// The first item before `item` in the port list that names the same device,
// or none. A second channel on a port the station holds already cannot open
// it, so such an item is left out of the search.
std::optional<std::size_t> EarlierItemOfSamePort(
    const std::vector<std::string>& ports, std::size_t item);

// Opens and closes the port exclusively without touching its settings.
bool PortIsFree(const std::string& path);

// Why the port (a device path, or a name under /dev) cannot be opened as a
// serial channel now: the system's reason, "in use by another program" or
// "not a serial port"; empty when it can. Opens and closes the port without
// touching its settings.
std::string PortOpenProblem(const std::string& name);

} // namespace vk::link
