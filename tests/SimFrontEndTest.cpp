/*
 * Tests the simulator's side of the serial line and its start-up. FrameCutter keeps bytes across
 * Feed calls and hands back each frame once its closing delimiter arrives; WireFaults alters each
 * answer by request number, and the tests decode its output with the station's own
 * link::DecodeFrame and link::VerifyPacket to see what the station would get. ParseCommandLine
 * turns arguments into ServeOptions, FirmwareOptions or a UsageError, and WriteConnectionIni and
 * WriteStateDump write the ini and a dump of each programmer's state. Frames and requests come
 * from the helpers of SimRequests.h.
 */
#include "SimRequests.h"

#include "link/PortList.h"
#include "sim/CommandLine.h"
#include "sim/FrameCutter.h"
#include "sim/StateFiles.h"
#include "sim/WireFaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vk::sim {
namespace {

using namespace vk::sim::test;

TEST(SimFrameCutter, CutsFramesOutOfTheStreamAsTheyComplete)
{
    // Frame a holds a 0xC0 inside its payload, and the cutter must still return it whole.
    const Bytes a = FrameOf(Bytes { 1, 2, 3, 0xC0, 4, 5, 6, 7, 8, 9 });
    const Bytes b = FrameOf(Bytes { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 });
    // The cutter returns frames without their last five bytes.
    const Bytes bodyOfA(a.begin(), a.end() - 5); // without the fill bytes

    FrameCutter cutter;
    // The two noise bytes before the first delimiter are dropped.
    auto frames = cutter.Feed(Concat(Concat(Bytes { 0x11, 0xFF }, a), b));
    ASSERT_EQ(frames.size(), 2u) << "two frames in one read, noise in front";
    EXPECT_EQ(frames[0], bodyOfA);

    // A frame split over reads completes with its closing delimiter.
    const std::size_t half = a.size() / 2;
    // The first half stays buffered in the cutter, so the next Feed completes the frame.
    EXPECT_TRUE(cutter.Feed(Bytes(a.begin(), a.begin() + half)).empty());
    frames = cutter.Feed(Bytes(a.begin() + half, a.end()));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], bodyOfA);

    // A doubled delimiter: the second opens the frame.
    frames = cutter.Feed(Concat(Bytes { 0xC0 }, a));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], bodyOfA);

    // A lone delimiter stays open until more arrives.
    EXPECT_TRUE(cutter.Feed(Bytes { 0xC0 }).empty());
    // Starting at a's second byte: the lone 0xC0 fed before takes the place of a's own opening
    // byte.
    EXPECT_EQ(cutter.Feed(Bytes(a.begin() + 1, a.end())).size(), 1u);
}

TEST(SimFrameCutter, DropsAnEndlessFrame)
{
    FrameCutter cutter;
    // Past core::kLargestFrame the buffered bytes are thrown away without a frame, so the probe
    // that follows comes back by itself and intact.
    EXPECT_TRUE(cutter.Feed(Concat(Bytes { 0xC0 }, Bytes(core::kLargestFrame + 10, 0x55))).empty());
    const Bytes probe(kLinkProbeFrame.begin(), kLinkProbeFrame.end());
    const auto frames = cutter.Feed(probe);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], probe);
}

// What the station gets from the line for one answer.
struct LineAnswer
{
    // Bytes skipped before the first delimiter.
    std::size_t noise = 0;
    std::uint16_t length = 0;
    std::uint8_t decodeStatus = 0;
    // Set only when decoding succeeded; otherwise it stays 0.
    std::uint8_t code = 0;
};

LineAnswer Receive(const Bytes& bytes)
{
    LineAnswer line;
    while (line.noise < bytes.size() && bytes[line.noise] != 0xC0)
        ++line.noise;
    // Room for the decoded packet; DecodeFrame writes its length to line.length.
    Bytes packet(8192);
    line.decodeStatus
        = link::DecodeFrame(std::span(bytes).subspan(line.noise), packet, line.length);
    if (line.decodeStatus == 0)
        line.code = link::VerifyPacket(packet.data(), line.length);
    return line;
}

// Request 2 is dropped, 3 gets a bad check, 4 a malformed frame, and from request 6 on the line
// hangs up after the answer. Each sent answer waits the fault's 40 ms on top of its own delay and
// carries 25 noise bytes in front; 7 seeds the noise.
TEST(SimWireFaults, ShapeEachAnswerAsTheFaultsSay)
{
    WireFaultSetup setup;
    setup.dropRequest = 2;
    setup.badCheckRequest = 3;
    setup.malformedRequest = 4;
    setup.hangupAfter = 6;
    setup.delay = std::chrono::milliseconds(40);
    setup.noiseBytes = 25;
    WireFaults faults(setup, 7);
    const Answer answer { ResultAnswer(Request {}, 0x00), std::chrono::milliseconds(5) };

    struct Case
    {
        std::uint32_t request;
        bool sent;
        std::uint8_t decodeStatus;
        std::uint8_t code;
        bool hangUp;
    };
    // Request 5 is untouched, and 6 and 7 still deliver their answers along with the hangup.
    const Case cases[] = {
        { 1, true, 0, 0x00, false },
        { 2, false, 0, 0, false },
        { 3, true, 0, link::kStatusBadCheck, false },
        { 4, true, link::kStatusBadFrame, 0, false },
        { 5, true, 0, 0x00, false },
        { 6, true, 0, 0x00, true },
        { 7, true, 0, 0x00, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Outgoing out = faults.Shape(c.request, answer);
        EXPECT_EQ(out.hangUp, c.hangUp);
        ASSERT_EQ(!out.bytes.empty(), c.sent);
        if (!c.sent)
            continue;
        // The fault's 40 ms plus the answer's own 5 ms.
        EXPECT_EQ(out.delay, std::chrono::milliseconds(45));
        const LineAnswer line = Receive(out.bytes);
        EXPECT_EQ(line.noise, 25u) << "noise never holds a delimiter";
        EXPECT_EQ(line.decodeStatus, c.decodeStatus);
        EXPECT_EQ(line.code, c.code);
    }
    EXPECT_TRUE(faults.Shape(1, std::nullopt).bytes.empty()) << "no answer stays no answer";

    // The same seed gives the same noise.
    WireFaults again(setup, 7);
    EXPECT_EQ(again.Shape(1, answer).bytes, WireFaults(setup, 7).Shape(1, answer).bytes);
    // A report shaped the same way decodes to an 8-byte packet.
    EXPECT_EQ(Receive(again.ShapeReport(MakeReport(0x20, 0, 0, 0))).length, 8);
}

TEST(SimCommandLine, ParsesPortsOptionsAndFaultsPerPort)
{
    // Faults without a port prefix apply to every port; "N:" sends one to the N-th port counted
    // from 1, so "2:drop=4" lands in ports[1]. result=0x93/5:0x15 becomes one override with
    // command 0x93, param 5 and code 0x15, and verify-mismatch sets the chip's weakCell.
    const auto parsed = ParseCommandLine({ "--ports", "3", "--ini", "/tmp/x", "--pace", "--verbose",
        "--seed", "0x10", "--state", "s.txt", "--chips", "5", "--chip-interval", "20",
        "--fail-every", "2", "--fail-code", "0x2C", "--fault", "2:drop=4", "--fault", "delay=15",
        "--fault", "3:result=0x93/5:0x15", "--fault", "1:identity=VelkorGengX-KFX V1.05", "--fault",
        "2:protect=0x13", "--fault", "3:verify-mismatch=0x100", "--fault", "1:not-blank", "--fault",
        "chip=0x04/0x10", "--fault", "2:hangup=9", "--fault", "noise=3" });
    const auto* options = std::get_if<ServeOptions>(&parsed);
    ASSERT_TRUE(options) << std::get<UsageError>(parsed).message;
    const ServerSetup& server = options->server;
    ASSERT_EQ(server.ports.size(), 3u);
    EXPECT_EQ(options->iniDir, "/tmp/x");
    EXPECT_EQ(options->stateFile, "s.txt");
    EXPECT_TRUE(server.pace);
    EXPECT_TRUE(server.verbose);
    // --seed takes hex: 0x10 is 16.
    EXPECT_EQ(server.seed, 16u);
    EXPECT_EQ(server.chipInterval, std::chrono::milliseconds(20));
    for (const PortSetup& port : server.ports) {
        EXPECT_EQ(port.model.standalone.chips, 5u);
        EXPECT_EQ(port.model.standalone.failEvery, 2u);
        EXPECT_EQ(port.model.standalone.failCode, 0x2C);
        EXPECT_EQ(port.wire.delay, std::chrono::milliseconds(15));
        EXPECT_EQ(port.wire.noiseBytes, 3u);
        EXPECT_EQ(port.model.chip.series, 0x04);
        EXPECT_EQ(port.model.chip.variant, 0x10);
    }
    EXPECT_EQ(server.ports[0].model.identity, "VelkorGengX-KFX V1.05");
    EXPECT_TRUE(server.ports[0].model.chip.notBlank);
    EXPECT_EQ(server.ports[1].wire.dropRequest, 4u);
    EXPECT_EQ(server.ports[1].wire.hangupAfter, 9u);
    EXPECT_EQ(server.ports[1].model.chip.protection, 0x13);
    // Port 1 had no drop fault, so it keeps 0.
    EXPECT_EQ(server.ports[0].wire.dropRequest, 0u);
    ASSERT_EQ(server.ports[2].model.overrides.size(), 1u);
    EXPECT_EQ(server.ports[2].model.overrides[0].command, 0x93);
    EXPECT_EQ(server.ports[2].model.overrides[0].param, 5);
    EXPECT_EQ(server.ports[2].model.overrides[0].code, 0x15);
    EXPECT_EQ(server.ports[2].model.chip.weakCell, 0x100u);
}

// The same keys go to every programmer and, for the station, into the ini.
TEST(SimCommandLine, ProtocolKeysReachEveryProgrammerAndTheIni)
{
    // --k1 and --m are given in hex and --k2 in decimal; all three go into options->protocol and
    // into every port's model.
    const auto parsed
        = ParseCommandLine({ "--ports", "2", "--k1", "0x11", "--k2", "34", "--m", "0x21" });
    const auto* options = std::get_if<ServeOptions>(&parsed);
    ASSERT_TRUE(options) << std::get<UsageError>(parsed).message;
    const core::ProtocolKeys site { 0x11, 34, 0x21 };
    EXPECT_EQ(options->protocol, site);
    for (const PortSetup& port : options->server.ports)
        EXPECT_EQ(port.model.protocol, site);

    // make-firmware takes --m as its magic mask.
    const auto firmware = ParseCommandLine({ "make-firmware", "--version", "V1.07", "--m", "0x21", "-o", "f" });
    ASSERT_TRUE(std::holds_alternative<FirmwareOptions>(firmware));
    EXPECT_EQ(std::get<FirmwareOptions>(firmware).magicMask, 0x21);

    const auto dir = std::filesystem::temp_directory_path() / ("vk-sim-ini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::string> paths = { "/dev/pts/7", "/dev/pts/8" };
    // Once with the default keys and once with the site's: WriteConnectionIni returns an empty
    // string on success, and the station's own readers get back the same keys, no problems and the
    // port paths in order.
    for (const core::ProtocolKeys& keys : { core::ProtocolKeys {}, site }) {
        ASSERT_EQ(WriteConnectionIni(dir.string(), paths, keys), "");
        std::ifstream in(dir / "ConfigVkg.ini", std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(text.find("[Protocol]") != std::string::npos, keys != core::ProtocolKeys {})
            << "built-in keys need no section";
        EXPECT_EQ(link::ReadProtocolSettings(text).keys, keys);
        EXPECT_TRUE(link::ReadProtocolSettings(text).problems.empty());
        EXPECT_EQ(link::ReadPortSettings(text).ports, paths);
    }
    std::filesystem::remove_all(dir);
}

TEST(SimCommandLine, RefusesWhatItCannotUse)
{
    // Refused: no arguments; 0 or 11 ports; a fault for port 3 of 2; a fault value that is no
    // number; an unknown fault; result=0x95; protect=0; an unknown option; a version without its
    // leading V; make-firmware without -o; a size of 0 or 59393; a k1 of 256; a k2 that is no
    // number; an m of 0x100 for firmware.
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "--ports", "0" },
        { "--ports", "11" },
        { "--ports", "2", "--fault", "3:drop=1" },
        { "--ports", "2", "--fault", "drop=x" },
        { "--ports", "2", "--fault", "explode" },
        { "--ports", "2", "--fault", "result=0x95" },
        { "--ports", "2", "--fault", "protect=0" },
        { "--ports", "2", "--bogus" },
        { "make-firmware", "--version", "1.07", "-o", "f" },
        { "make-firmware", "--version", "V1.07" },
        { "make-firmware", "--version", "V1.07", "--size", "0", "-o", "f" },
        { "make-firmware", "--version", "V1.07", "--size", "59393", "-o", "f" },
        { "--ports", "2", "--k1", "256" },
        { "--ports", "2", "--k2", "x" },
        { "--ports", "2", "--m", "0x56" }, // 'V': the magic's first byte would be 0
        { "make-firmware", "--version", "V1.07", "--m", "0x100", "-o", "f" },
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_TRUE(std::holds_alternative<UsageError>(ParseCommandLine(args)));
    }
    // --size also takes hex: 0x2000 is 8192.
    const auto firmware = ParseCommandLine(
        { "make-firmware", "--version", "V1.07", "--size", "0x2000", "-o", "f.fwr" });
    ASSERT_TRUE(std::holds_alternative<FirmwareOptions>(firmware));
    EXPECT_EQ(std::get<FirmwareOptions>(firmware).size, 0x2000u);
}

// The dump leaves out the rows a chip's last erase left, whichever value
// that was, and says which it was: a chip erased to 0x00 lists only what was
// programmed over it, 0xFF rows included.
TEST(SimStateDump, LeavesOutTheRowsEachChipWasErasedTo)
{
    // The factory model is left as it was made; the other is erased and then programmed.
    ChipSpec chip;
    chip.supplyFlags |= 0x10; // erased state reads 0x00
    ProgrammerModel factory { ModelSetup {} };
    ProgrammerModel erased { ModelSetup {} };
    // 16 bytes of 0x5B, then 16 of 0xFF, the rest 0x00.
    Bytes block(4096, 0x00);
    std::fill_n(block.begin(), 16, 0x5B);
    std::fill_n(block.begin() + 16, 16, 0xFF);
    // Both requests must answer result::Ok, so the dump shows a finished erase and program.
    for (const Bytes& request : { RunOperation(subfunction::Erase, chip),
             ProgramBlock(command::ProgramFlashBlock, 0, chip, block) })
        ASSERT_EQ(Parse(erased.OnFrame(FrameOf(request))->packet).code, result::Ok);

    const auto path = std::filesystem::temp_directory_path() / ("vk-sim-dump-" + std::to_string(::getpid()));
    // An empty string means the dump was written; ports are numbered from 1 in it.
    ASSERT_EQ(WriteStateDump(path.string(), { "/dev/pts/7", "/dev/pts/8" }, { &factory, &erased }), "");
    std::ifstream in(path, std::ios::binary);
    const std::string dump(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(path);
    // Port 1's chip reads erased at 0xFF and every one of its sections is empty.
    EXPECT_NE(dump.find("chip-protection=0x00\nchip-erased=0xFF\n[port 1 job flash]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[port 1 chip flash]\n[port 1 chip eep]\n[port 1 chip option]\n[port 2]"),
        std::string::npos);
    EXPECT_NE(dump.find("chip-erased=0x00\n"), std::string::npos);
    // Port 2's chip, erased to 0x00, lists only the rows at 0x00 and 0x10, each 16 bytes under an
    // 8-digit hex offset; every later row is 0x00 and is left out.
    EXPECT_NE(dump.find("[port 2 chip flash]\n"
                        "00000000: 5B 5B 5B 5B 5B 5B 5B 5B 5B 5B 5B 5B 5B 5B 5B 5B\n"
                        "00000010: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
                        "[port 2 chip eep]\n[port 2 chip option]\n"),
        std::string::npos)
        << dump.substr(0, 2000);
}

} // namespace
} // namespace vk::sim
