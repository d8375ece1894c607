#include "link/PortList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vk::link {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A fake sysfs laid out as the kernel does it: /sys/class/tty/NAME links to
// the tty below its port device, whose driver link names the driver; the
// USB device (idVendor, serial) sits further up. /dev holds plain files for
// the device nodes and the /dev/serial links udev makes.
class SerialPortTree : public testing::Test
{
protected:
    SerialPortTree()
    {
        root = fs::temp_directory_path() / ("vk-portlist-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "dev" / "serial" / "by-id");
        fs::create_directories(root / "dev" / "serial" / "by-path");
        paths = { (root / "sys").string(), (root / "dev").string() };
    }
    ~SerialPortTree() override
    {
        if (heldFd >= 0)
            ::close(heldFd);
        fs::remove_all(root);
    }

    // A tty on USB device usb1/<usbPort>; no serial file when serial is empty.
    void AddUsbTty(const std::string& name, const std::string& driver, const std::string& usbPort,
        const std::string& serial, const std::string& byId, const std::string& byPath)
    {
        const fs::path usbDevice = root / "sys" / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / usbPort;
        fs::create_directories(usbDevice);
        std::ofstream(usbDevice / "idVendor") << "0403\n";
        if (!serial.empty())
            std::ofstream(usbDevice / "serial") << serial << "\n";
        AddTty(name, driver, usbDevice / (usbPort + ":1.0") / name);
        if (!byId.empty())
            fs::create_symlink("../../" + name, root / "dev" / "serial" / "by-id" / byId);
        if (!byPath.empty())
            fs::create_symlink("../../" + name, root / "dev" / "serial" / "by-path" / byPath);
    }

    void AddTty(const std::string& name, const std::string& driver, const fs::path& portDevice)
    {
        const fs::path drivers = root / "sys" / "bus" / "drivers";
        fs::create_directories(drivers / driver);
        fs::create_directories(portDevice / "tty" / name);
        fs::create_directory_symlink(drivers / driver, portDevice / "driver");
        fs::create_directory_symlink("../..", portDevice / "tty" / name / "device");
        fs::create_directories(root / "sys" / "class" / "tty");
        fs::create_directory_symlink(portDevice / "tty" / name, root / "sys" / "class" / "tty" / name);
        std::ofstream(root / "dev" / name).put('\0');
    }

    std::string Dev(const std::string& name) const { return (root / "dev" / name).string(); }

    fs::path root;
    SystemPaths paths;
    int heldFd = -1;
};

TEST_F(SerialPortTree, DescribesEveryUsbPortWithItsStableNamesDriverAndSerial)
{
    const std::string ftdiId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const std::string ftdiPath = "pci-0000:00:14.0-usb-0:2:1.0-port0";
    AddUsbTty("ttyUSB10", "cp210x", "1-3", "0001", "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0",
        "pci-0000:00:14.0-usb-0:3:1.0-port0");
    AddUsbTty("ttyUSB2", "ftdi_sio", "1-2", "A50285BI", ftdiId, ftdiPath);
    AddUsbTty("ttyUSB3", "ch341", "1-4", "", "", "");
    AddTty("ttyS0", "serial8250", root / "sys" / "devices" / "platform" / "serial8250");
    heldFd = ::open(Dev("ttyUSB10").c_str(), O_RDWR);
    ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);

    const std::vector<PortDescription> ports = DescribeSerialPorts(paths);

    ASSERT_EQ(ports.size(), 3u) << "the on-board ttyS0 is no USB port";
    EXPECT_EQ(ports[0].device, Dev("ttyUSB2"));
    EXPECT_EQ(ports[0].driver, "ftdi_sio");
    EXPECT_EQ(ports[0].usbSerial, "A50285BI");
    EXPECT_EQ(ports[0].byId, Names { Dev("serial/by-id/" + ftdiId) });
    EXPECT_EQ(ports[0].byPath, Names { Dev("serial/by-path/" + ftdiPath) });
    EXPECT_EQ(ports[0].openProblem, "not a serial port"); // a plain file stands in for the device

    EXPECT_EQ(ports[1].device, Dev("ttyUSB3"));
    EXPECT_EQ(ports[1].driver, "ch341");
    EXPECT_FALSE(IsProgrammerDriver(ports[1].driver));
    EXPECT_EQ(ports[1].usbSerial, std::nullopt);
    EXPECT_TRUE(ports[1].byId.empty());

    EXPECT_EQ(ports[2].device, Dev("ttyUSB10"));
    EXPECT_EQ(ports[2].driver, "cp210x");
    EXPECT_EQ(ports[2].usbSerial, "0001");
    EXPECT_EQ(ports[2].openProblem, "in use by another program");
    EXPECT_EQ(ports[2].byPath, Names { Dev("serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0") });

    // The station's own list without ConfigVkg.ini: the free ports of its
    // two drivers only (the plain file counts as free there).
    EXPECT_EQ(ListUsbSerialPorts(paths), Names { Dev("ttyUSB2") });
}

TEST_F(SerialPortTree, AdapterSerialFollowsStableNames)
{
    AddUsbTty("ttyUSB0", "ftdi_sio", "1-2", "A50285BI", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "");
    AddUsbTty("ttyUSB1", "ch341", "1-4", "", "", "");
    EXPECT_EQ(AdapterSerial(Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), paths), "A50285BI");
    EXPECT_EQ(AdapterSerial(Dev("ttyUSB0"), paths), "A50285BI");
    EXPECT_EQ(AdapterSerial(Dev("ttyUSB1"), paths), std::nullopt) << "a USB device without a serial number";
    EXPECT_EQ(AdapterSerial("/dev/pts/0", paths), std::nullopt) << "no USB device";
}

TEST_F(SerialPortTree, NoSysfsMeansNoPorts) { EXPECT_TRUE(DescribeSerialPorts(paths).empty()); }

TEST(ShortPortName, KeepsWhatTellsTheAdaptersApart)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "A50285BI" },
        { "/dev/serial/by-id/usb-FTDI_Quad_RS232-HS_FT4Q3XYZ-if02-port0", "FT4Q3XYZ-if02" },
        { "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0", "0001" },
        { "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "usb-0:2:1.0" },
        { "/dev/serial/by-path/pci-0000:00:14.0-usbv2-0:2:1.0-port0", "usbv2-0:2:1.0" },
        { "/dev/ttyUSB2", "ttyUSB2" },
        { "/dev/pts/5", "pts/5" },
        { "ttyUSB1", "ttyUSB1" },
        { "COM3", "COM3" },
        { "", "" },
    };
    for (const auto& [port, expected] : cases)
        EXPECT_EQ(ShortPortName(port), expected) << port;
}

} // namespace
} // namespace vk::link
