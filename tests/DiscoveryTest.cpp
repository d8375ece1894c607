/*
 * Checks how the link layer reads the settings file and finds programmers. Table-driven suites
 * feed settings text straight to ReadPortSettings and ReadProtocolSettings and compare the ports,
 * keys and problem texts they return. A fixture writes ConfigVkg.ini into a temporary program
 * directory and runs Discovery::ListPorts and SearchDevices against a test station, then reads
 * back the memo lines each call adds. Further suites build a fake sysfs and /dev tree and a real
 * pseudo-terminal for ListUsbSerialPorts and PortOpenProblem, and hand-built probe answers for
 * CheckIdentity.
 */
#include "core/ByteOrder.h"
#include "link/Discovery.h"
#include "link/Identity.h"
#include "link/PortList.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vk::link {
namespace {

namespace fs = std::filesystem;
using Ports = std::vector<std::string>;

// One row of the port-settings table: text is a whole settings file, ports the list
// ReadPortSettings must return in that order, and error whether it must also report a problem.
struct SettingsCase
{
    const char* name;
    const char* text;
    Ports ports;
    bool error;
};

// Googletest prints a parameter through PrintTo when a case fails; printing only the name keeps
// raw file text, CR/LF pairs and the byte order mark out of the failure output.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class PortSettings : public testing::TestWithParam<SettingsCase> { };

TEST_P(PortSettings, ListThePortsOfTheConnectionSection)
{
    // The whole file text goes in as one string, so each case controls line endings, the byte
    // order mark and section order exactly.
    const PortListing listing = ReadPortSettings(GetParam().text);
    EXPECT_EQ(listing.ports, GetParam().ports);
    // Only the presence of an error is compared here; its text is checked just for its leading key
    // name below.
    EXPECT_EQ(listing.error.has_value(), GetParam().error);
    if (listing.error) { // names the key whose value is wrong
        // Streaming the message into the failure shows the whole error text when the prefix does
        // not match.
        EXPECT_TRUE(listing.error->starts_with("TOTDEV: '")) << *listing.error;
    }
}

// Worked cases: slot_numbers_outside_one_to_ten drops DEV0, DEV11 and DEVX and keeps DEV10, giving
// {"c"}; bad_count_stops_reading lists DEV1, then TOTDEV=four raises the error and DEV2 after it
// is never read; later_sections_are_read_too still takes DEV2 under [Other]; COM names are
// upper-cased while device paths keep their case.
INSTANTIATE_TEST_SUITE_P(Files, PortSettings,
    testing::Values(
        SettingsCase { "keys_in_any_case_names_as_written",
            "; ports\r\n[Connection]\r\nTOTDEV=4\r\ndev1=/dev/pts/3\r\nDEV2 = ttyUSB1 \r\n", { "/dev/pts/3", "ttyUSB1" },
            false },
        SettingsCase { "windows_names_upper_cased_device_paths_kept",
            "x\n[Connection]\nTOTDEV=4\ndev1=com3\nDEV2=COM4\n"
            "DEV3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n",
            { "COM3", "COM4", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" }, false },
        SettingsCase { "section_on_the_first_line", "[Connection]\nDEV1=ttyUSB0\n", { "ttyUSB0" }, false },
        SettingsCase { "no_section", "DEV1=ttyUSB0\n", {}, false },
        SettingsCase { "header_is_case_sensitive", "x\n[connection]\nDEV1=ttyUSB0\n", {}, false },
        SettingsCase { "slot_numbers_outside_one_to_ten", "x\n[Connection]\nDEV0=a\nDEV11=b\nDEV10=c\nDEVX=d\n", { "c" },
            false },
        SettingsCase { "later_sections_are_read_too", "x\n[Connection]\nDEV1=a\n[Other]\nDEV2=b\n", { "a", "b" }, false },
        SettingsCase { "bad_count_stops_reading", "x\n[Connection]\nDEV1=a\nTOTDEV=four\nDEV2=b\n", { "a" }, true },
        SettingsCase { "utf8_byte_order_mark_before_the_section", "\xEF\xBB\xBF[Connection]\r\nDEV1=COM5\r\n",
            { "COM5" }, false },
        SettingsCase { "protocol_section_lists_no_ports", "x\n[Connection]\nDEV1=a\n[Protocol]\nK1=0x11\nM=0x21\n", { "a" },
            false }),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// One row of the protocol-section table: keys is the full K1, K2, M triple expected after reading,
// problems the rejection texts in file order.
struct ProtocolCase
{
    const char* name;
    const char* text;
    core::ProtocolKeys keys;
    std::vector<std::string> problems;
};

void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

class ProtocolSection : public testing::TestWithParam<ProtocolCase> { };

TEST_P(ProtocolSection, OverridesTheBuiltInKeysOnlyWithGoodValues)
{
    // The settings hold both the resulting keys and the list of rejected lines, so one call shows
    // what was applied and what was refused.
    const ProtocolSettings settings = ReadProtocolSettings(GetParam().text);
    EXPECT_EQ(settings.keys, GetParam().keys);
    EXPECT_EQ(settings.problems, GetParam().problems);
}

// Default-constructed keys are the built-in ones; the cases below show them as K1=0x5C, K2=0xA7,
// M=0x3E.
constexpr core::ProtocolKeys kBuiltIn {};
// Suffix of each bad-value problem, which reads "[Protocol] " plus the line as written plus this
// text.
constexpr const char* kNotAByte = ": not a byte value (0 to 255, decimal or hexadecimal after 0x); line ignored";

// Worked cases: hex_and_decimal_keys_in_any_case takes 0x11, 200 and 0X21; only_inside_the_section
// ignores K1 under [Connection] and M under [Other], so only K2 changes, giving {0x5C, 0x12,
// 0x3E}; malformed values (0x1G, 256, empty, -1) each leave the built-in key and add one problem;
// unknown_lines reports K3=1 and a bare K1 yet still applies K1=0x11.
INSTANTIATE_TEST_SUITE_P(Files, ProtocolSection,
    testing::Values(ProtocolCase { "no_section", "x\n[Connection]\nDEV1=a\n", kBuiltIn, {} },
        ProtocolCase { "hex_and_decimal_keys_in_any_case",
            "x\r\n[Connection]\r\nDEV1=a\r\n[Protocol]\r\nK1=0x11\r\nk2 = 200\r\nM=0X21\r\n", { 0x11, 200, 0x21 }, {} },
        ProtocolCase { "section_on_the_first_line_with_comments", "[Protocol]\n; site keys\n\nK1=17\n",
            { 17, 0xA7, 0x3E }, {} },
        ProtocolCase { "only_inside_the_section", "[Connection]\nK1=0x11\n[Protocol]\nK2=0x12\n[Other]\nM=0x21\n",
            { 0x5C, 0x12, 0x3E }, {} },
        ProtocolCase { "utf8_byte_order_mark_before_the_section", "\xEF\xBB\xBF[Protocol]\nK1=0x11\n",
            { 0x11, 0xA7, 0x3E }, {} },
        ProtocolCase { "header_compared_exactly", "[protocol]\nK1=0x11\n", kBuiltIn, {} },
        ProtocolCase { "malformed_values_keep_the_built_in_ones", "[Protocol]\nK1=0x1G\nK2=256\nM=\nK1=-1\n", kBuiltIn,
            { std::string("[Protocol] K1=0x1G") + kNotAByte, std::string("[Protocol] K2=256") + kNotAByte,
                std::string("[Protocol] M=") + kNotAByte, std::string("[Protocol] K1=-1") + kNotAByte } },
        ProtocolCase { "m_that_would_zero_a_magic_byte", "[Protocol]\nM=0x56\n", kBuiltIn,
            { "[Protocol] M=0x56: equals a character of the firmware file's magic, so no firmware file could match; "
              "line ignored" } },
        ProtocolCase { "unknown_lines", "[Protocol]\nK3=1\nK1\nK1=0x11\n", { 0x11, 0xA7, 0x3E },
            { "[Protocol] K3=1: not a K1, K2 or M setting; line ignored",
                "[Protocol] K1: not a K1, K2 or M setting; line ignored" } }),
    [](const testing::TestParamInfo<ProtocolCase>& info) { return std::string(info.param.name); });

// ListPorts takes the keys of the settings file into the station and tells
// the operator once per change, not at every search.
class ProtocolKeysFromTheSettingsFile : public testing::Test
{
protected:
    // The directory name carries the process id, so test processes running at once do not share a
    // settings file.
    ProtocolKeysFromTheSettingsFile()
    {
        dir = fs::temp_directory_path() / ("vk-protocol-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // appDir keeps a trailing slash; ListPorts and the "@ConfigVkg.ini" expectations of
        // UnusedPorts both put the file name straight after it.
        st.shared.appDir = dir.string() + "/";
    }
    ~ProtocolKeysFromTheSettingsFile() override { fs::remove_all(dir); }

    // The memo lines the next ListPorts adds.
    std::vector<std::string> ListPortsWith(const std::string& text)
    {
        // Empty text deletes the file, so a call can check what ListPorts does when no settings
        // file is present.
        if (text.empty())
            fs::remove(dir / "ConfigVkg.ini");
        else
            std::ofstream(dir / "ConfigVkg.ini") << text;
        // Only the memo lines added by this call are returned, by slicing from the size the memo
        // had before it.
        const std::size_t before = fixture.ui.memo.size();
        discovery.ListPorts();
        return { fixture.ui.memo.begin() + static_cast<long>(before), fixture.ui.memo.end() };
    }

    fs::path dir;
    test::StationFixture fixture;
    // Member order matters: fixture must be built before st refers to its station, and st before
    // discovery takes it.
    core::Station& st = *fixture.station;
    // Both system paths name directories that do not exist, so the USB port scan finds nothing and
    // only the settings file's ports are listed.
    Discovery discovery { st, {}, {}, SystemPaths { "/vk-no-sysfs", "/vk-no-dev" } };
};

// Walks the keys through several files: the built-in keys add no memo line; the site file adds one
// naming the keys in use (K2 unset, so 0xA7); the same file again adds nothing; a bad K1 adds its
// problem, prefixed with the file path, and then the built-in keys line.
TEST_F(ProtocolKeysFromTheSettingsFile, ReachTheStationAndTheMemoOncePerChange)
{
    const std::string path = dir.string() + "/ConfigVkg.ini";
    EXPECT_TRUE(ListPortsWith("[Connection]\r\nDEV1=a\r\n").empty()) << "built-in keys need no word";
    EXPECT_EQ(st.protocol, kBuiltIn);

    const std::string site = "[Connection]\r\nDEV1=a\r\n[Protocol]\r\nK1=0x11\r\nM=0x21\r\n";
    EXPECT_EQ(ListPortsWith(site),
        std::vector<std::string> { "> 12:34:56 Protocol keys in use: K1=0x11, K2=0xA7, M=0x21." });
    EXPECT_EQ(st.protocol, (core::ProtocolKeys { 0x11, 0xA7, 0x21 }));
    EXPECT_EQ(st.controls.ComboBoxCOMItems, std::vector<std::string> { "a" });
    EXPECT_TRUE(ListPortsWith(site).empty()) << "the next search says nothing new";

    const std::string builtInInUse = "> 12:34:56 Protocol keys in use: K1=0x5C, K2=0xA7, M=0x3E (the built-in ones).";
    const std::vector<std::string> expected = { "> 12:34:56 " + path + ": [Protocol] K1=0x1G" + kNotAByte + ".",
        builtInInUse };
    EXPECT_EQ(ListPortsWith("[Protocol]\r\nK1=0x1G\r\n"), expected);
    EXPECT_EQ(st.protocol, kBuiltIn);

    // Its result is not needed; it puts the site keys back, so the deletion below is a change and
    // must be reported.
    ListPortsWith(site);
    EXPECT_EQ(ListPortsWith(""), std::vector<std::string> { builtInInUse }) << "without the file the built-in keys are back";
    EXPECT_EQ(st.protocol, kBuiltIn);
}

// What the port list leaves unused is named in the memo before any port is
// opened: a port listed twice (by any of its names), ports past the tenth.
// "@" stands for the program directory.
struct UnusedPortCase
{
    const char* name;
    std::string text;
    Ports ports;
    std::vector<std::string> lines; // after "> 12:34:56 @ConfigVkg.ini: "
};

void PrintTo(const UnusedPortCase& c, std::ostream* os)
{
    *os << c.name;
}

// Reuses the temporary program directory and ListPortsWith of the keys fixture and adds one port
// table row as its parameter.
class UnusedPorts : public ProtocolKeysFromTheSettingsFile,
                    public testing::WithParamInterface<UnusedPortCase>
{
protected:
    // Each '@' is replaced with the program directory, so table rows can name files in a per-run
    // temporary path.
    std::string Here(std::string text) const
    {
        for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, st.shared.appDir);
        return text;
    }
};

TEST_P(UnusedPorts, AreNamedInTheMemoOncePerChange)
{
    const UnusedPortCase& c = GetParam();
    // A one-byte file "port" and a symlink "by-id-port" to it give one port two names for the
    // two_names_of_one_port case.
    std::ofstream(dir / "port").put('\0');
    fs::create_symlink("port", dir / "by-id-port");
    std::vector<std::string> expected;
    for (const std::string& line : c.lines)
        expected.push_back(Here("> 12:34:56 @ConfigVkg.ini: " + line));
    EXPECT_EQ(ListPortsWith(Here(c.text)), expected);
    Ports ports;
    for (const std::string& port : c.ports)
        ports.push_back(Here(port));
    // The combo box gets every listed port, duplicates and entries past the tenth included; only
    // the memo and the search leave them out.
    EXPECT_EQ(st.controls.ComboBoxCOMItems, ports);
    // The slot count is the listed count capped at kMaxSlots, so the twelve ports of
    // more_than_ten_lines still give the cap.
    EXPECT_EQ(st.shared.slotCount, std::min<std::size_t>(ports.size(), core::kMaxSlots));
    EXPECT_TRUE(ListPortsWith(Here(c.text)).empty()) << "the next search says nothing new";
}

// Builds a section filling every slot, DEV1=COM11 up to DEV10=COM20, for the cases that go past
// ten.
std::string TenPorts()
{
    std::string lines = "[Connection]\r\n";
    for (int n = 1; n <= 10; ++n)
        lines += "DEV" + std::to_string(n) + "=COM" + std::to_string(n + 10) + "\r\n";
    return lines;
}

const Ports kTenPorts
    = { "COM11", "COM12", "COM13", "COM14", "COM15", "COM16", "COM17", "COM18", "COM19", "COM20" };

// Takes its first list by value and appends to that copy, so kTenPorts itself is never changed.
Ports Plus(Ports ports, const Ports& more)
{
    ports.insert(ports.end(), more.begin(), more.end());
    return ports;
}

// port_listed_twice upper-cases com5 to COM5 before comparing, so DEV3 is reported as a repeat of
// DEV1; eleven_slots rejects DEV11 and DEV0 by key number; more_than_ten_lines repeats DEV1 and
// DEV2 after ten lines, which become entries 11 and 12 of the list and are reported as such.
INSTANTIATE_TEST_SUITE_P(Files, UnusedPorts,
    testing::Values(UnusedPortCase { "byte_order_mark_before_the_section",
                        "\xEF\xBB\xBF[Connection]\r\nDEV1=COM5\r\n", { "COM5" }, {} },
        UnusedPortCase { "port_listed_twice",
            "[Connection]\nDEV1=COM5\nDEV2=COM6\nDEV3=com5\nDEV4=COM7\n",
            { "COM5", "COM6", "COM5", "COM7" },
            { "DEV3=COM5 lists the port of DEV1 again: slot 3 is left out of the search; "
              "give it a port of its own or delete the line." } },
        UnusedPortCase { "two_names_of_one_port",
            "[Connection]\nDEV1=@port\nDEV2=@by-id-port\nDEV3=@other\n",
            { "@port", "@by-id-port", "@other" },
            { "DEV2=@by-id-port lists the port of DEV1 again: slot 2 is left out of the search; "
              "give it a port of its own or delete the line." } },
        UnusedPortCase { "eleven_slots", TenPorts() + "DEV11=COM21\r\nDEV0=COM22\r\n", kTenPorts,
            { "DEV11=COM21 ignored: the station drives ten programmers, DEV1 to DEV10.",
                "DEV0=COM22 ignored: the station drives ten programmers, DEV1 to DEV10." } },
        UnusedPortCase { "more_than_ten_lines", TenPorts() + "DEV1=COM30\r\nDEV2=COM31\r\n",
            Plus(kTenPorts, { "COM30", "COM31" }),
            { "DEV1=COM30 ignored: it is port 11 of the list and the station drives ten "
              "programmers.",
                "DEV2=COM31 ignored: it is port 12 of the list and the station drives ten "
                "programmers." } }),
    [](const testing::TestParamInfo<UnusedPortCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(ProtocolKeysFromTheSettingsFile, ASlotWhosePortIsListedAgainIsLeftOutOfTheSearch)
{
    // DEV3 repeats DEV1's port, so the search below must probe slots 1 and 2 and only report slot
    // 3 as left out.
    ListPortsWith("[Connection]\nDEV1=COM5\nDEV2=COM6\nDEV3=COM5\n");
    const std::size_t before = fixture.ui.memo.size();
    discovery.SearchDevices();
    // Lines added by SearchDevices alone, taken from the memo size recorded just before it.
    const std::vector<std::string> searched(
        fixture.ui.memo.begin() + static_cast<long>(before), fixture.ui.memo.end());
    EXPECT_EQ(searched,
        (std::vector<std::string> { "> 12:34:56 Checking Device 1 In COM5............",
            "> 12:34:56 Checking Device 2 In COM6............",
            "> 12:34:56 C3 : Left out: COM5 is the port of slot 1." }));
}

TEST(PortSettings, DevLinesNameTheirChannel)
{
    // A lone DEV3 line shows the slot number comes from the key, not from the line's position in
    // the list.
    const PortListing listing = ReadPortSettings("[Connection]\nDEV3=ttyUSB7\n");
    ASSERT_EQ(listing.channelNames.size(), 1u);
    EXPECT_EQ(listing.channelNames[0], (std::pair<int, std::string> { 3, "ttyUSB7" }));
}

// A fake sysfs and /dev: tty entries whose device/driver links name their
// driver, and plain files standing in for the device nodes.
class UsbPorts : public testing::Test
{
protected:
    UsbPorts()
    {
        // Leftovers of an earlier run with the same process id are removed before the tree is
        // rebuilt.
        root = fs::temp_directory_path() / ("vk-ports-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "dev");
        // These directories are the targets of the driver links AddTty makes; the last path
        // component is the driver name being matched.
        fs::create_directories(root / "drivers" / "ftdi_sio");
        fs::create_directories(root / "drivers" / "cp210x");
        fs::create_directories(root / "drivers" / "serial8250");
        paths = { (root / "sys").string(), (root / "dev").string() };
    }
    ~UsbPorts() override
    {
        // The descriptor is closed before the tree is removed, and only when a test opened one.
        if (heldFd >= 0)
            ::close(heldFd);
        fs::remove_all(root);
    }

    // Gives a tty a sysfs entry whose device/driver symlink points at the named driver directory,
    // plus a one-byte file in the fake /dev standing for its node.
    void AddTty(const std::string& name, const std::string& driver)
    {
        const fs::path device = root / "sys" / "class" / "tty" / name / "device";
        fs::create_directories(device);
        fs::create_directory_symlink(root / "drivers" / driver, device / "driver");
        std::ofstream(root / "dev" / name).put('\0');
    }

    fs::path root;
    SystemPaths paths;
    // -1 means no descriptor is held; a test that locks a port stores its descriptor here for the
    // destructor to close.
    int heldFd = -1;
};

// ttyS0's serial8250 driver keeps it out, and ttyUSB3 is locked with an exclusive flock so it
// counts as taken; ttyUSB2 before ttyUSB10 shows numeric order, where plain string order would put
// "ttyUSB10" first.
TEST_F(UsbPorts, ListsFreeFtdiAndCp210xPortsInNaturalOrder)
{
    AddTty("ttyUSB10", "cp210x");
    AddTty("ttyUSB2", "ftdi_sio");
    AddTty("ttyS0", "serial8250");
    AddTty("ttyUSB3", "ftdi_sio");
    heldFd = ::open((root / "dev" / "ttyUSB3").c_str(), O_RDWR);
    ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);

    const Ports expected = { (root / "dev" / "ttyUSB2").string(), (root / "dev" / "ttyUSB10").string() };
    EXPECT_EQ(ListUsbSerialPorts(paths), expected);
}

// Without AddTty the sys directory is never created, and the scan returns an empty list.
TEST_F(UsbPorts, NoSysfsMeansNoPorts) { EXPECT_TRUE(ListUsbSerialPorts(paths).empty()); }

TEST_F(UsbPorts, PortOpenProblemSaysWhyAPortCannotBeOpened)
{
    AddTty("ttyUSB0", "ftdi_sio"); // a plain file stands in for the device
    // A pseudo-terminal pair gives a real terminal device; grantpt and unlockpt must succeed
    // before its slave path from ptsname can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    struct Case
    {
        std::string port;
        bool held;
        const char* problem;
    };
    // In order: a missing node gives the system's error text, a plain file is not a terminal, a
    // terminal locked by another descriptor is in use, and a free terminal gives the empty string,
    // meaning no problem.
    const Case cases[] = {
        { (root / "dev" / "ttyUSB9").string(), false, "No such file or directory" },
        { (root / "dev" / "ttyUSB0").string(), false, "not a serial port" },
        { terminal, true, "in use by another program" },
        { terminal, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // The held case opens its own descriptor and takes the exclusive lock, so PortOpenProblem
        // meets the port as another program would leave it.
        const int holder = c.held ? ::open(c.port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (c.held) {
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        EXPECT_EQ(PortOpenProblem(c.port), c.problem);
        if (holder >= 0)
            ::close(holder);
    }
    ::close(master);
}

// A probe answer: A3 A5 35, payloadLength, identity text at byte 28.
std::vector<std::uint8_t> IdentityPacket(const std::string& text, std::uint16_t declared = 0)
{
    // The packet is 28 header bytes, the text, and two zero bytes after it. For "VelkorGengX-KFX
    // V1.06" (21 characters) that is 51 bytes, and the length written at offset 6 is 21 + 20 = 41
    // unless declared is given.
    std::vector<std::uint8_t> packet(28 + text.size() + 2, 0);
    packet[0] = 0xA3;
    packet[1] = 0xA5;
    packet[2] = 0x35;
    for (std::size_t i = 0; i < text.size(); ++i)
        packet[28 + i] = static_cast<std::uint8_t>(text[i]);
    core::PutU16(&packet[6], declared ? declared : static_cast<std::uint16_t>(text.size() + 20));
    return packet;
}

std::array<std::uint8_t, 8> Version(const std::string& text)
{
    // The required version is zero-padded into the fixed 8-byte field CheckIdentity compares
    // against.
    std::array<std::uint8_t, 8> version {};
    std::copy(text.begin(), text.end(), version.begin());
    return version;
}

struct IdentityCase
{
    const char* name;
    std::vector<std::uint8_t> packet;
    const char* expectedName;
    bool checkVersion;
    const char* required;
    IdentityResult result;
    const char* text;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class Identities : public testing::TestWithParam<IdentityCase> { };

TEST_P(Identities, AreCheckedByNameAndVersion)
{
    const IdentityCase& c = GetParam();
    // expectedName and checkVersion select the name test and whether the version is compared at
    // all.
    const IdentityCheck check = CheckIdentity(c.packet.data(), c.packet.size(), c.expectedName, c.checkVersion, Version(c.required));
    EXPECT_EQ(check.result, c.result);
    EXPECT_EQ(check.text, c.text);
}

// older_before_comma ends the version at the comma, so V1.05 is older than V1.06;
// compared_by_character_codes finds V1.10 older than V1.9 because '1' comes before '9' at the
// fourth character; declared_length_past_the_packet declares 4000 bytes in a 51-byte packet and
// still matches.
INSTANTIATE_TEST_SUITE_P(Answers, Identities,
    testing::Values(
        IdentityCase { "current", IdentityPacket("VelkorGengX-KFX V1.06"), kIdentityName, true, "V1.06",
            IdentityResult::Match, "VelkorGengX-KFX V1.06" },
        IdentityCase { "older_before_comma", IdentityPacket("VelkorGengX-KFX V1.05,2026"), kIdentityName, true,
            "V1.06", IdentityResult::OlderVersion, "VelkorGengX-KFX V1.05,2026" },
        IdentityCase { "newer", IdentityPacket("VelkorGengX-KFX V1.07"), kIdentityName, true, "V1.06",
            IdentityResult::Match, "VelkorGengX-KFX V1.07" },
        IdentityCase { "compared_by_character_codes", IdentityPacket("VelkorGengX-KFX V1.10"), kIdentityName, true,
            "V1.9", IdentityResult::OlderVersion, "VelkorGengX-KFX V1.10" },
        IdentityCase { "no_firmware_file", IdentityPacket("VelkorGengX-KFX V0.01"), kIdentityName, true, "",
            IdentityResult::Match, "VelkorGengX-KFX V0.01" },
        IdentityCase { "no_version_token", IdentityPacket("VelkorGengX-KFX"), kIdentityName, true, "V1.06",
            IdentityResult::Match, "VelkorGengX-KFX" },
        IdentityCase { "other_identity", IdentityPacket("VelkorGengX V2.00"), kIdentityName, true, "V1.06",
            IdentityResult::NameMismatch, "VelkorGengX V2.00" },
        IdentityCase { "other_identity_without_version_check", IdentityPacket("VelkorGengX V2.00"),
            kOtherIdentityName, false, "V9.99", IdentityResult::Match, "VelkorGengX V2.00" },
        IdentityCase { "unprintable_ends_the_text", IdentityPacket("VelkorGengX-KFX V1.06\x01junk"), kIdentityName,
            true, "V1.06", IdentityResult::Match, "VelkorGengX-KFX V1.06" },
        IdentityCase { "not_a_probe_answer",
            [] {
                auto p = IdentityPacket("VelkorGengX-KFX V1.06");
                // Changing the third header byte from 0x35 makes the packet no probe answer, and
                // no text is taken from it.
                p[2] = 0x36;
                return p;
            }(),
            kIdentityName, true, "", IdentityResult::NotIdentity, "" },
        IdentityCase { "declared_length_past_the_packet", IdentityPacket("VelkorGengX-KFX V1.06", 4000),
            kIdentityName, true, "V1.06", IdentityResult::Match, "VelkorGengX-KFX V1.06" }),
    [](const testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vk::link
