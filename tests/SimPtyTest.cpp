/*
 * Runs the simulation server end to end over its pseudo-terminals. Each fixture test configures a
 * ServerSetup and starts a SimServer on a background thread. It then opens the reported port paths
 * with PtyClient and exchanges requests built by the SimRequests.h helpers. PtyClient polls raw
 * bytes, cuts them into frames with a FrameCutter and queues them, and NextPacket and Exchange
 * decode and parse on top of NextFrame. The server's state is checked through Inspect, HungUp and
 * its log, and the log is read only after StopServer joins the thread. Other tests spawn the built
 * executable through a pipe and replay the firmware file format with a loader written in the test.
 */
#include "SimRequests.h"

#include "sim/FirmwareFile.h"
#include "sim/FirmwareImage.h"
#include "sim/FrameCutter.h"
#include "sim/ProgrammerModel.h"
#include "sim/SimServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Declared here so posix_spawn can hand the test's own environment to the child.
extern char** environ;

namespace vk::sim {
namespace {

using namespace vk::sim::test;
using namespace std::chrono_literals;

// The station's end of one pty: raw mode, frames in and out.
class PtyClient
{
public:
    // O_NOCTTY keeps the pty from becoming the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of processes spawned by other tests. A failed open leaves fd_ negative, which
    // IsOpen reports.
    explicit PtyClient(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios settings {};
        // Raw mode is set only when the attributes could be read, so the line discipline neither
        // echoes nor translates frame bytes.
        if (fd_ >= 0 && tcgetattr(fd_, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~PtyClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }

    // An ASSERT inside a void helper only returns from Send; the test keeps running after a short
    // write is recorded.
    void Send(const Bytes& frame)
    {
        ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // The next frame, or nothing when none completes in time or the line hangs up.
    std::optional<Bytes> NextFrame(std::chrono::milliseconds timeout = 3000ms)
    {
        // One deadline for the whole call, so a run of partial reads cannot stretch the wait past
        // the time-out.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // One read can complete several frames; the extras wait in frames_ and are handed out
            // first, oldest first.
            if (!frames_.empty()) {
                Bytes frame = std::move(frames_.front());
                frames_.erase(frames_.begin());
                return frame;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // ReadSome fails on time-out, hang-up or read error, and each of these ends the search
            // even when time is left.
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count())))
                return std::nullopt;
        }
    }

    // The next packet, decoded.
    std::optional<Bytes> NextPacket(std::chrono::milliseconds timeout = 3000ms)
    {
        const auto frame = NextFrame(timeout);
        if (!frame)
            return std::nullopt;
        // Decoded into an 8192-byte buffer, then trimmed to the length DecodeFrame reports. An
        // undecodable frame yields an empty packet rather than nullopt, so callers can tell a bad
        // frame from no frame.
        Bytes packet(8192);
        std::uint16_t length = 0;
        if (link::DecodeFrame(*frame, packet, length) != 0)
            return Bytes {};
        packet.resize(length);
        return packet;
    }

    Reply Exchange(const Bytes& request)
    {
        Send(FrameOf(request));
        const auto packet = NextPacket();
        // A missing or undecodable answer is recorded as a failure and a default Reply is
        // returned, so later checks compare against code 0 and an empty payload instead of reading
        // a bad packet.
        if (!packet || packet->empty()) {
            ADD_FAILURE() << "no answer to command " << int(request[0]);
            return {};
        }
        return Parse(*packet);
    }

    // True when the far end hangs up within the time-out.
    bool HangsUp(std::chrono::milliseconds timeout)
    {
        // Only readability is awaited. A hang-up shows as POLLHUP or as a read returning zero or
        // an error, while data arriving first makes this false and is discarded.
        pollfd p { fd_, POLLIN, 0 };
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        std::uint8_t buffer[256];
        return (p.revents & POLLHUP) || read(fd_, buffer, sizeof buffer) <= 0;
    }

private:
    bool ReadSome(int timeoutMs)
    {
        pollfd p { fd_, POLLIN, 0 };
        // POLLHUP without POLLIN counts as nothing read, which is how NextFrame stops on a closed
        // line.
        if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
            return false;
        std::uint8_t buffer[8192];
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        // The cutter is a member, so it persists across reads; every frame it completes from this
        // chunk is queued in order.
        for (Bytes& frame : cutter_.Feed(std::span(buffer, static_cast<std::size_t>(got))))
            frames_.push_back(std::move(frame));
        return true;
    }

    // Negative when the open failed; closed by the destructor otherwise.
    int fd_;
    FrameCutter cutter_;
    // Frames already cut but not yet returned, used as a FIFO.
    std::vector<Bytes> frames_;
};

// A server on its own thread, stopped and joined at the end.
class SimPty : public ::testing::Test
{
protected:
    void Start(ServerSetup setup)
    {
        // The log stream is a fixture member, so it outlives the server that writes to it.
        server = std::make_unique<SimServer>(std::move(setup), log);
        std::string error;
        // On failure the assertion returns before the thread starts, so StopServer later finds
        // nothing to join.
        ASSERT_TRUE(server->Open(error)) << error;
        // The thread uses server through this, so the server must stay alive until the thread is
        // joined, which StopServer does.
        thread = std::thread([this] { server->Run(); });
    }
    // A second call, such as TearDown after a test has already stopped the server, finds the
    // thread joined and does nothing.
    void StopServer()
    {
        if (thread.joinable()) {
            server->Stop();
            thread.join();
        }
    }
    void TearDown() override { StopServer(); }
    // n ports with default settings, for tests to adjust by index before Start.
    static ServerSetup Ports(std::size_t n)
    {
        ServerSetup setup;
        setup.ports.resize(n);
        return setup;
    }

    // Default chip description used to build requests; tests may change it before use.
    ChipSpec chip;
    std::ostringstream log;
    std::unique_ptr<SimServer> server;
    std::thread thread;
};

TEST_F(SimPty, EveryPortAnswersOnItsOwnPty)
{
    // Only the third port gets its own identity; the other two keep the model's default.
    ServerSetup setup = Ports(3);
    setup.ports[2].model.identity = "VelkorGengX V1.00";
    setup.verbose = true;
    Start(setup);
    const auto paths = server->PortPaths();
    ASSERT_EQ(paths.size(), 3u);
    const Bytes probe(kLinkProbeFrame.begin(), kLinkProbeFrame.end());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        PtyClient client(paths[i]);
        ASSERT_TRUE(client.IsOpen()) << paths[i];
        // The probe is followed by five 0xFF bytes and must still draw an identity packet.
        client.Send(Concat(probe, Bytes(5, 0xFF)));
        const auto identity = client.NextPacket();
        // The identity text starts at byte 28 and is read up to its terminating NUL.
        ASSERT_TRUE(identity && identity->size() > 28);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*identity)[28])),
            i == 2 ? "VelkorGengX V1.00" : "VelkorGengX-KFX V1.06");
    }

    // A block programmed over the line lands in that port's chip only.
    PtyClient second(paths[1]);
    const Bytes data(4096, 0xC0); // every byte escaped on the line
    EXPECT_EQ(
        second.Exchange(ProgramBlock(command::ProgramFlashBlock, 8, chip, data)).code, result::Ok);
    EXPECT_EQ(second.Exchange(MakeRequest(command::ReadFlashBlock, 8, chip, OperationBlock(chip)))
                  .payload,
        data);
    // Block position 8 lands at flash offset 8 × 1024 = 8192. The second port's chip holds the
    // data there, while the first port's chip is still blank 0xFF.
    EXPECT_EQ(server->Inspect(1, [](const ProgrammerModel& m) { return m.Chip().flash[8 * 1024]; }),
        0xC0);
    EXPECT_EQ(server->Inspect(0, [](const ProgrammerModel& m) { return m.Chip().flash[8 * 1024]; }),
        0xFF);
    // The log is read only after the thread is joined, so the server is no longer writing to it.
    StopServer();
    // The log names the second port "port 2". The program request is its second after the probe,
    // and its 4176 payload bytes are the operation block plus 4096 data bytes.
    EXPECT_NE(
        log.str().find("port 2: #2 command 0x95 param 0x0008, 4176 payload bytes -> result 0x00"),
        std::string::npos)
        << log.str();
}

TEST_F(SimPty, DroppedAnswerAndHangUpReachTheLine)
{
    ServerSetup setup = Ports(2);
    // Port 0 drops its first request; port 1 closes its line after answering two.
    setup.ports[0].wire.dropRequest = 1;
    setup.ports[1].wire.hangupAfter = 2;
    Start(setup);
    const Bytes probe(kLinkProbeFrame.begin(), kLinkProbeFrame.end());

    PtyClient silent(server->PortPaths()[0]);
    silent.Send(probe);
    // A 300 ms wait is enough to see the dropped answer without slowing the test; the next
    // identical probe must be answered.
    EXPECT_FALSE(silent.NextFrame(300ms)) << "the first request gets no answer";
    silent.Send(probe);
    EXPECT_TRUE(silent.NextPacket());

    PtyClient hanging(server->PortPaths()[1]);
    hanging.Send(probe);
    EXPECT_TRUE(hanging.NextPacket());
    hanging.Send(probe);
    EXPECT_TRUE(hanging.NextPacket()) << "the second request is still answered";
    // Both answers arrive before the close, and the close is seen on the client's side as well as
    // in the server's HungUp flag.
    EXPECT_TRUE(hanging.HangsUp(3000ms));
    EXPECT_TRUE(server->HungUp(1));
    EXPECT_FALSE(server->HungUp(0));
}

TEST_F(SimPty, StandaloneReportsArriveUnasked)
{
    ServerSetup setup = Ports(1);
    // Three chips with every third failing give two passes and one verify failure.
    setup.ports[0].model.standalone.chips = 3;
    setup.ports[0].model.standalone.failEvery = 3;
    setup.chipInterval = 5ms;
    Start(setup);
    PtyClient client(server->PortPaths()[0]);
    // 4 KB of flash matches the 4096 bytes downloaded, so the checksums need no blank fill.
    chip.flashSizeKB = 4;
    const Bytes flash(4096, 0x3C);
    const Bytes block = ConfigBlock(WithChecksumsOf(chip, flash), {});
    // The configuration block is sent with itself as its copy.
    ASSERT_EQ(client.Exchange(DownloadConfig(0x4242, chip, block, block)).code, result::Ok);
    ASSERT_EQ(
        client.Exchange(MakeRequest(command::DownloadFlashBlock, 0, chip, flash)).code, result::Ok);
    // Sent without waiting for an answer, because what follows is read as unasked reports.
    client.Send(FrameOf(OfflineStart()));

    std::vector<std::uint8_t> outcomes;
    while (outcomes.size() < 3) {
        const auto report = client.NextPacket();
        // Every report must be kReportSize long and start with 0xFD; only those whose second byte
        // is 0xF0 carry an outcome, in byte 2.
        ASSERT_TRUE(report && report->size() == kReportSize);
        EXPECT_EQ((*report)[0], 0xFD);
        if ((*report)[1] == 0xF0)
            outcomes.push_back((*report)[2]);
    }
    EXPECT_EQ(outcomes, (std::vector<std::uint8_t> { 6, 6, result::VerifyError }));
    // No further frame within 100 ms shows the run stopped at the configured chip count.
    EXPECT_FALSE(client.NextFrame(100ms)) << "the run ends after the third chip";
    // The downloaded image was programmed into the chip.
    EXPECT_EQ(
        server->Inspect(0, [](const ProgrammerModel& m) { return m.Chip().flash[100]; }), 0x3C);
}

TEST_F(SimPty, PacingHoldsAnswersToTheLineRate)
{
    ServerSetup setup = Ports(1);
    setup.pace = true;
    Start(setup);
    PtyClient client(server->PortPaths()[0]);
    const Bytes request
        = FrameOf(MakeRequest(command::ReadFlashBlock, 0, chip, OperationBlock(chip)));
    // Timing starts before the write, so the elapsed time covers both directions on the line.
    const auto start = std::chrono::steady_clock::now();
    client.Send(request);
    const auto answer = client.NextFrame();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(answer);
    // Request and answer frames (with fill) cross the line at 11 us a byte.
    const auto lineTime
        = static_cast<std::int64_t>(request.size() + answer->size() + 5) * kLineByteTime;
    EXPECT_GE(elapsed, lineTime);
}

// Runs the vkgen-sim program with the arguments; its stdout is readable
// from the returned descriptor.
struct Child
{
    // -1 when the spawn failed.
    pid_t pid = -1;
    // Read end of the child's stdout pipe; -1 only when the pipe could not be made.
    int out = -1;
};

Child Spawn(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes stdout and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The executable path is both the program run and argv[0]. The strings in all must live until
    // posix_spawn returns, since argv points into them.
    std::vector<std::string> all = { VKGEN_SIM_EXE };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, VKGEN_SIM_EXE, &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so reads see end of file once the child closes stdout or
    // exits.
    close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

// Reads one byte at a time so nothing past the newline is taken from the pipe. The newline is not
// kept, and end of file returns what was read so far.
std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

// Polls for about five seconds (500 × 10 ms). It returns the exit code, -1 when a signal ended the
// child, or -2 after killing and reaping a child that did not stop.
int WaitExit(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// The whole file as bytes; a missing file reads as an empty string.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SimExecutable, ListsItsPortsAnswersProbesAndWritesItsStateOnSigterm)
{
    // The process id keeps the directory apart from other test runs.
    const auto dir
        = std::filesystem::temp_directory_path() / ("vkgen-sim-smoke-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto state = dir / "state.txt";
    Child child = Spawn({ "--ports", "3", "--ini", dir.string(), "--state", state.string() });
    ASSERT_GT(child.pid, 0);

    std::vector<std::string> paths;
    // The child prints one pty path per line, one per port.
    for (int i = 0; i < 3; ++i)
        paths.push_back(ReadLine(child.out));
    close(child.out);
    const Bytes probe(kLinkProbeFrame.begin(), kLinkProbeFrame.end());
    ChipSpec chip;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        PtyClient client(paths[i]);
        ASSERT_TRUE(client.IsOpen());
        client.Send(probe);
        const auto identity = client.NextPacket();
        ASSERT_TRUE(identity && identity->size() > 28);
        EXPECT_EQ((*identity)[0], 0xA3);
        // Only the third port's chip is programmed, so the state dump can show one full chip and
        // one blank one.
        if (i == 2) {
            EXPECT_EQ(
                client
                    .Exchange(ProgramBlock(command::ProgramFlashBlock, 0, chip, Bytes(4096, 0x5B)))
                    .code,
                result::Ok);
        }
    }
    // The ini file uses CRLF line endings and 1-based DEV keys in port order.
    EXPECT_EQ(ReadText(dir / "ConfigVkg.ini"),
        "; ports of vkgen-sim\r\n[Connection]\r\nTOTDEV=3\r\nDEV1=" + paths[0]
            + "\r\nDEV2=" + paths[1] + "\r\nDEV3=" + paths[2] + "\r\n");

    // SIGTERM must make the child write its state file and exit with status 0.
    kill(child.pid, SIGTERM);
    EXPECT_EQ(WaitExit(child.pid), 0);
    const std::string dump = ReadText(state);
    // The state dump numbers ports from 1, uses LF line endings and lists flash rows as an offset
    // followed by hex bytes.
    EXPECT_NE(dump.find("[port 3]\npath=" + paths[2] + "\nidentity=VelkorGengX-KFX V1.06\n"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("[port 3 chip flash]\n00000000: 5B 5B"), std::string::npos);
    EXPECT_NE(dump.find("[port 1 chip flash]\n[port 1 chip eep]"), std::string::npos)
        << "a blank chip dumps no rows";
    std::filesystem::remove_all(dir);
}

// The station's reading of a firmware file, step by step as its loader
// does it, giving the version, the last address and the image.
struct LoadedFirmware
{
    // Set only when the magic matched and the file ends with the right byte sum.
    bool valid = false;
    std::string version;
    std::uint16_t lastAddress = 0;
    Bytes image;
};

// Reads the file without bounds checks, so it expects a complete file from WriteFirmwareFile.
LoadedFirmware LoadFirmware(const Bytes& file)
{
    using namespace firmware_file;
    LoadedFirmware loaded;
    const char magic[] = "VelFmWr";
    for (std::size_t i = 0; i < 7; ++i) {
        // Zero bytes stay zero; each other byte of the first seven is unmasked before it is
        // compared with the magic text.
        const std::uint8_t b = file[i] == 0 ? 0 : file[i] ^ core::ProtocolKeys {}.firmwareMagicMask;
        if (b != static_cast<std::uint8_t>(magic[i]))
            return loaded;
    }
    loaded.version.assign(reinterpret_cast<const char*>(&file[kVersion]), kVersionSize);
    // The version is cut at its first NUL, or kept to 8 characters when it has none.
    loaded.version.resize(
        loaded.version.find('\0') == std::string::npos ? 8 : loaded.version.find('\0'));
    // A 16-bit word key unmasks both the last address and the data length.
    const std::uint16_t key = core::GetU16(&file[kWordKey]);
    loaded.lastAddress = core::GetU16(&file[kLastAddress]) ^ key;
    const std::uint16_t length = core::GetU16(&file[kDataLength]) ^ key;
    Bytes table(kWorkTableSize, 0);
    std::copy_n(&file[kKeyTable], kKeyTableSize, table.begin());
    std::size_t at = kImage, w = 0;
    // Each 16 units of length yield four 4-byte groups. Bytes 0 and 2 take table[2w], bytes 1 and
    // 3 take table[2w+1], and w moves by two per group. For example, a length of 5000 runs 313
    // rounds and gives 5008 image bytes.
    for (std::size_t t = 0; t < length; t += 16) {
        for (int k = 0; k < 4; ++k, at += 4) {
            loaded.image.push_back(file[at] ^ table[2 * w]);
            loaded.image.push_back(file[at + 1] ^ table[2 * w + 1]);
            loaded.image.push_back(file[at + 2] ^ table[2 * w]);
            loaded.image.push_back(file[at + 3] ^ table[2 * w + 1]);
            w = (w + 2) % 2048;
        }
    }
    std::uint32_t sum = 0;
    // The sum covers every byte from the start through the trailer; the file must end exactly four
    // bytes later with that sum.
    for (std::size_t i = 0; i < at + kTrailerSize; ++i)
        sum += file[i];
    loaded.valid
        = at + kTrailerSize + 4 == file.size() && core::GetU32(&file[at + kTrailerSize]) == sum;
    return loaded;
}

TEST(SimFirmwareFile, RoundTripsThroughTheLoaderAndTheProgrammersDecoder)
{
    for (const std::size_t size :
        { std::size_t { 2048 }, std::size_t { 10 * 2048 }, firmware_file::kLargestImage }) {
        SCOPED_TRACE(size);
        const Bytes image = MakeFirmwareImage("V1.07", size, 3);
        const Bytes file = WriteFirmwareFile("V1.07", image, 3);
        ASSERT_LE(file.size(), firmware_file::kFileLimit);
        const LoadedFirmware loaded = LoadFirmware(file);
        ASSERT_TRUE(loaded.valid);
        EXPECT_EQ(loaded.version, "V1.07");
        // Only the first size bytes are compared, since the loader rounds the image up to whole
        // 16-unit steps.
        EXPECT_EQ(Bytes(loaded.image.begin(), loaded.image.begin() + size), image);

        // Blocks of 2048 image bytes are 1024 apart in address from 0x1000. For 20480 bytes, the
        // last address is 0x1000 + 9 × 1024, giving 10 blocks.
        const std::uint32_t blocks = (loaded.lastAddress - 0x1000u) / 1024 + 1;
        EXPECT_EQ(blocks * 2048u, size);
        ProgrammerModel model({});
        for (std::uint32_t k = 0; k < blocks; ++k) {
            // Each block gets a different key (k × 977) and pad seed (k), so the model's unmasking
            // is tested with varied keys.
            const auto answer = model.OnFrame(
                FrameOf(FirmwareBlock(k, loaded.image, static_cast<std::uint16_t>(k * 977), k)));
            ASSERT_TRUE(answer);
            ASSERT_EQ(Parse(answer->packet).code, result::Acknowledge);
        }
        // The end packet draws no answer but completes the update, after which the image and
        // identity reflect the new firmware.
        EXPECT_FALSE(model.OnFrame(FrameOf(FirmwareEnd())));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), model.Firmware().Image().begin()));
        EXPECT_EQ(model.Identity(), "VelkorGengX-KFX V1.07");
    }

    // A changed byte breaks the sum.
    Bytes file = WriteFirmwareFile("V1.07", MakeFirmwareImage("V1.07", 4096, 3), 3);
    // Flipping one bit changes the byte sum by one, so the trailer check must fail.
    file[4000] ^= 1;
    EXPECT_FALSE(LoadFirmware(file).valid);
}

TEST(SimExecutable, MakeFirmwareWritesTheSameFileAsTheLibrary)
{
    const auto path = std::filesystem::temp_directory_path()
        / ("vkgen-fw-" + std::to_string(getpid()) + ".FWR");
    Child child = Spawn({ "make-firmware", "--version", "V1.08", "--size", "5000", "--seed", "9",
        "-o", path.string() });
    ASSERT_GT(child.pid, 0);
    // 5000 bytes round up to 6144, three blocks of 2048.
    EXPECT_EQ(ReadLine(child.out), path.string() + ": firmware V1.08, 6144 image bytes, 3 blocks");
    close(child.out);
    EXPECT_EQ(WaitExit(child.pid), 0);
    const std::string text = ReadText(path);
    const Bytes written(text.begin(), text.end());
    // The same version, size and seed must give a byte-identical file from the tool and from the
    // library.
    EXPECT_EQ(written, WriteFirmwareFile("V1.08", MakeFirmwareImage("V1.08", 5000, 9), 9));
    EXPECT_EQ(LoadFirmware(written).lastAddress, 0x1000 + 2 * 1024)
        << "5000 bytes make three blocks";
    std::filesystem::remove(path);
}

} // namespace
} // namespace vk::sim
