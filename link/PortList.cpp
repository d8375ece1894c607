/*
 * Reads the station's [Connection], [Protocol] and [Remote] settings from config text, and
 * inspects serial devices through sysfs and /dev. Each [Connection] entry passes through ReadEntry
 * into a PortListing. Each [Protocol] line is checked and, if good, stored into ProtocolKeys
 * through a member pointer. ListUsbSerialPorts and DescribeSerialPorts walk class/tty under
 * sysfsRoot and sort by NaturalLess. They then probe each port with OpenExclusively, whose
 * non-blocking flock makes a held port show as busy. PortDevice and ShortPortName turn port names
 * into comparable device paths and short labels.
 */
#include "link/PortList.h"

#include "core/Format.h"
#include "data/AddressDialogs.h"
#include "data/ConfigSections.h"
#include "link/FirmwareFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vk::link {

namespace {

// Opens the port and locks it as the serial channel does; -1 with errno set
// (EWOULDBLOCK when another program holds the lock).
int OpenExclusively(const std::string& path)
{
    // O_NONBLOCK keeps open from waiting on the line, and O_NOCTTY keeps the port from becoming
    // the controlling terminal. LOCK_NB makes flock fail at once instead of waiting for the
    // holder.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so the lock's error is saved and put back for PortOpenProblem
        // to read. When open itself fails, its errno is returned untouched.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string Trim(const std::string& text)
{
    // A text of only blanks, tabs and carriage returns trims to empty.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "COM" and a number, in any case: a Windows port name.
bool IsWindowsPortName(const std::string& upper)
{
    // "COM" alone fails the length test, and "COM3A" fails the digit test.
    return upper.size() > 3 && upper.compare(0, 3, "COM") == 0
        && std::all_of(upper.begin() + 3, upper.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Reads one entry of the section into the listing; false when reading must stop.
bool ReadEntry(const data::SettingEntry& entry, PortListing& listing)
{
    // The key is upper-cased so "dev1" matches "DEV1". The value keeps its case unless it is a
    // Windows name, so "com3" becomes "COM3".
    const std::string key = core::UpperCase(entry.key);
    std::string value = entry.value;
    if (IsWindowsPortName(core::UpperCase(value)))
        value = core::UpperCase(value);
    if (key == "TOTDEV") {
        // The count is only checked: the listed ports decide slotCount.
        int count = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        // The whole value must be an integer: "12x" fails on end, and an empty value fails too.
        // Returning false stops ReadPortSettings, so DEVn lines after a bad TOTDEV are never read.
        if (error != std::errc {} || end != value.data() + value.size() || value.empty()) {
            listing.error = "TOTDEV: '" + value + "' is not a valid integer value.";
            return false;
        }
        return true;
    }
    // Only "DEV" plus one or two characters is taken. "DEV100", and lines with an empty value, are
    // skipped without a note.
    if (key.size() < 4 || key.size() > 5 || key.compare(0, 3, "DEV") != 0 || value.empty())
        return true;
    const std::string digits = key.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return true;
    // At most two digits, so the number is 0..99. "DEV0" and "DEV11" end up in outOfRange as
    // "DEV11=name".
    const int channel = std::stoi(digits);
    if (channel < 1 || channel > 10) {
        listing.outOfRange.push_back(key + "=" + value);
        return true;
    }
    // Ports are listed in the order of the lines, not by channel number: a DEV2 line before a DEV1
    // line puts DEV2's port first. Repeated names are kept.
    listing.ports.push_back(value);
    listing.channelNames.emplace_back(channel, value);
    return true;
}

// Natural order: digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // "ttyUSB2" against "ttyUSB10": after the equal "ttyUSB", the runs "2" and "10" compare by
        // length first, so "2" sorts first. Runs of equal length compare as text.
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie])))
                ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je])))
                ++je;
            const std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one side runs out, the side with fewer characters left is less, so a prefix sorts first
    // and equal strings give false.
    return a.size() - i < b.size() - j;
}

// The USB device a tty belongs to: the tty's device is an interface of it
// (or a port below an interface), the device itself is the nearest folder
// up that carries idVendor.
std::optional<std::filesystem::path> UsbDeviceOf(const std::filesystem::path& ttyDevice)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // canonical resolves the sysfs links, so walking parent_path climbs the real device tree. The
    // walk stops at the first folder holding idVendor, or at the root.
    fs::path at = fs::canonical(ttyDevice, error);
    if (error)
        return std::nullopt;
    for (; !at.empty() && at != at.root_path(); at = at.parent_path())
        if (fs::exists(at / "idVendor", error))
            return at;
    return std::nullopt;
}

std::optional<std::string> SerialOf(const std::filesystem::path& usbDevice)
{
    // Only the first line is read, with trailing carriage returns and blanks removed; a missing
    // file gives none.
    std::ifstream in(usbDevice / "serial");
    std::string serial;
    if (!in || !std::getline(in, serial))
        return std::nullopt;
    while (!serial.empty() && (serial.back() == '\r' || serial.back() == ' '))
        serial.pop_back();
    return serial;
}

// The links in a /dev/serial folder that lead to the device.
std::vector<std::string> LinksTo(const std::filesystem::path& folder, const std::filesystem::path& device)
{
    namespace fs = std::filesystem;
    std::vector<std::string> links;
    std::error_code error;
    // Each link counts when it resolves to the same canonical path as the device; links that fail
    // to resolve are skipped. A missing folder yields no entries, and the list is sorted for a
    // stable output.
    const fs::path target = fs::canonical(device, error);
    if (error)
        return links;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code linkError;
        if (fs::canonical(entry.path(), linkError) == target && !linkError)
            links.push_back(entry.path().string());
    }
    std::sort(links.begin(), links.end());
    return links;
}

// Reads one line of the [Protocol] section into the settings.
void ReadProtocolEntry(const std::string& line, ProtocolSettings& settings)
{
    const std::string entry = Trim(line);
    // Blank lines and ';' comments are skipped without recording a problem.
    if (entry.empty() || entry[0] == ';')
        return;
    const auto equals = entry.find('=');
    const std::string key = core::UpperCase(Trim(entry.substr(0, equals)));
    // The member pointer lets the three keys share one parse and one set of checks. A key that is
    // none of them leaves it null.
    std::uint8_t core::ProtocolKeys::*field = nullptr;
    if (key == "K1")
        field = &core::ProtocolKeys::configMaskKey1;
    else if (key == "K2")
        field = &core::ProtocolKeys::configMaskKey2;
    else if (key == "M")
        field = &core::ProtocolKeys::firmwareMagicMask;
    const std::string ignored = "[Protocol] " + entry + ": ";
    if (field == nullptr || equals == std::string::npos) {
        settings.problems.push_back(ignored + "not a K1, K2 or M setting; line ignored");
        return;
    }
    const std::optional<std::uint32_t> value = data::ParseSettingNumber(entry.substr(equals + 1));
    // A number above 255, such as 0x100, is refused, and the key keeps its earlier value.
    if (!value || *value > 0xFF) {
        settings.problems.push_back(
            ignored + "not a byte value (0 to 255, decimal or hexadecimal after 0x); line ignored");
        return;
    }
    const auto byte = static_cast<std::uint8_t>(*value);
    if (field == &core::ProtocolKeys::firmwareMagicMask && !UsableFirmwareMagicMask(byte)) {
        settings.problems.push_back(ignored
            + "equals a character of the firmware file's magic, so no firmware file could match; line ignored");
        return;
    }
    // A later accepted line for the same key overwrites an earlier one.
    settings.keys.*field = byte;
}

} // namespace

ProtocolSettings ReadProtocolSettings(const std::string& text)
{
    ProtocolSettings settings;
    for (const std::string& line : data::SectionLines(text, data::kProtocolSection))
        ReadProtocolEntry(line, settings);
    return settings;
}

RemoteSettings ReadRemoteSettings(const std::string& text)
{
    RemoteSettings settings;
    for (const data::SettingEntry& entry : data::SectionEntries(text, data::kRemoteSection)) {
        // Keys are compared exactly as SectionEntries hands them over; a repeated key's last value
        // wins.
        if (entry.key == "listen")
            settings.listen = entry.value;
        else if (entry.key == "token")
            settings.token = entry.value;
    }
    return settings;
}

PortListing ReadPortSettings(const std::string& text)
{
    PortListing listing;
    // Every line after the section line is read, later sections included.
    for (const data::SettingEntry& entry : data::SectionEntries(text, data::kConnectionSection))
        if (!ReadEntry(entry, listing))
            break;
    return listing;
}

std::string PortDevice(const std::string& name)
{
    // "ttyUSB0" becomes "/dev/ttyUSB0". weakly_canonical follows by-id or by-path links that
    // exist; on an error, the path is only normalised lexically.
    const std::filesystem::path path = name.find('/') != std::string::npos ? name : "/dev/" + name;
    std::error_code error;
    const std::filesystem::path device = std::filesystem::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : device).string();
}

std::optional<std::size_t> EarlierItemOfSamePort(
    const std::vector<std::string>& ports, std::size_t item)
{
    if (item >= ports.size())
        return std::nullopt;
    const std::string device = PortDevice(ports[item]);
    // Devices are compared after resolving, so a by-id link and the tty it leads to match; the
    // first earlier match is returned.
    for (std::size_t earlier = 0; earlier < item; ++earlier)
        if (PortDevice(ports[earlier]) == device)
            return earlier;
    return std::nullopt;
}

bool PortIsFree(const std::string& path)
{
    const int fd = OpenExclusively(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string PortOpenProblem(const std::string& name)
{
    // A bare name is a device under /dev, as for the serial channel.
    const int fd = OpenExclusively(name.find('/') != std::string::npos ? name : "/dev/" + name);
    if (fd < 0)
        return errno == EWOULDBLOCK ? "in use by another program" : std::strerror(errno);
    // A regular file opens and locks fine, but isatty rejects it, giving "not a serial port".
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal ? "" : "not a serial port";
}

std::vector<std::string> ListUsbSerialPorts(const SystemPaths& paths)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    // With the error overload, a missing class/tty folder yields no entries. Only ttys with a
    // device/driver link, that is bound hardware, pass the next check.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(paths.sysfsRoot) / "class" / "tty", error)) {
        std::error_code linkError;
        const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", linkError);
        if (linkError)
            continue;
        const std::string driverName = driver.filename().string();
        if (driverName == "ftdi_sio" || driverName == "cp210x")
            names.push_back(entry.path().filename().string());
    }
    // Sorting comes before the probes, so the result does not depend on directory order.
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<std::string> ports;
    for (const std::string& name : names) {
        const std::string path = (fs::path(paths.devRoot) / name).string();
        if (PortIsFree(path))
            ports.push_back(path);
    }
    return ports;
}

bool IsProgrammerDriver(const std::string& driver) { return driver == "ftdi_sio" || driver == "cp210x"; }

std::vector<PortDescription> DescribeSerialPorts(const SystemPaths& paths)
{
    namespace fs = std::filesystem;
    std::vector<PortDescription> ports;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(paths.sysfsRoot) / "class" / "tty", error)) {
        std::error_code linkError;
        const fs::path device = entry.path() / "device";
        const fs::path driver = fs::read_symlink(device / "driver", linkError);
        if (linkError)
            continue;
        PortDescription port;
        port.driver = driver.filename().string();
        const std::optional<fs::path> usbDevice = UsbDeviceOf(device);
        // A tty is kept if it sits on a USB device (any driver), or if its driver is ftdi_sio or
        // cp210x even when no USB device is found above it.
        if (!usbDevice && !IsProgrammerDriver(port.driver))
            continue;
        if (usbDevice)
            port.usbSerial = SerialOf(*usbDevice);
        // The node path is built from devRoot and the tty's name, so a test tree decides where it
        // points.
        port.device = (fs::path(paths.devRoot) / entry.path().filename()).string();
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
        [](const PortDescription& a, const PortDescription& b) { return NaturalLess(a.device, b.device); });
    const fs::path serialLinks = fs::path(paths.devRoot) / "serial";
    for (PortDescription& port : ports) {
        port.byId = LinksTo(serialLinks / "by-id", port.device);
        port.byPath = LinksTo(serialLinks / "by-path", port.device);
        // Every listed port is opened once, to fill openProblem.
        port.openProblem = PortOpenProblem(port.device);
    }
    return ports;
}

std::optional<std::string> AdapterSerial(const std::string& port, const SystemPaths& paths)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // /dev/serial/by-id/... and other links lead to the tty's own name.
    const fs::path device = fs::weakly_canonical(port, error);
    if (error)
        return std::nullopt;
    const std::optional<fs::path> usbDevice
        = UsbDeviceOf(fs::path(paths.sysfsRoot) / "class" / "tty" / device.filename() / "device");
    if (!usbDevice)
        return std::nullopt;
    return SerialOf(*usbDevice);
}

std::string ShortPortName(const std::string& port)
{
    const std::string byId = "/dev/serial/by-id/";
    const std::string byPath = "/dev/serial/by-path/";
    // "/dev/serial/by-id/usb-Maker_Model_A50285BI-if01-port0": "-if01" is cut off as the
    // interface, the text after the last '_' gives "A50285BI", and the result is "A50285BI-if01".
    // With "if00" only "A50285BI" is returned.
    if (port.starts_with(byId) && port.size() > byId.size()) {
        // usb-<vendor>_<model>_<serial>-if<NN>-port<N>
        std::string name = port.substr(byId.size());
        std::string interface;
        if (const auto at = name.rfind("-if"); at != std::string::npos) {
            // With no '-' after the interface, find gives npos and the interface runs to the end
            // of the name.
            interface = name.substr(at + 1, name.find('-', at + 1) - at - 1);
            name.resize(at);
        }
        if (const auto underscore = name.rfind('_'); underscore != std::string::npos)
            name.erase(0, underscore + 1);
        return interface.empty() || interface == "if00" ? name : name + "-" + interface;
    }
    if (port.starts_with(byPath)) {
        // pci-0000:00:14.0-usb-0:2:1.0-port0
        std::string name = port.substr(byPath.size());
        // "pci-0000:00:14.0-usb-0:2:1.0-port0" keeps "usb-0:2:1.0-port0", then loses "-port0",
        // giving "usb-0:2:1.0". Other port numbers stay.
        if (const auto at = name.rfind("-usb"); at != std::string::npos)
            name.erase(0, at + 1);
        if (name.ends_with("-port0"))
            name.resize(name.size() - 6);
        return name;
    }
    // "/dev/pts/5" gives "pts/5". The bare "/dev/serial/by-id/" also lands here, giving
    // "serial/by-id/".
    return port.starts_with("/dev/") ? port.substr(5) : port;
}

} // namespace vk::link
