#include "link/TComm.h"

#include "core/ByteOrder.h"
#include "core/EventLoop.h"
#include "link/Framing.h"
#include "link/ReceiveHandler.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vk::core::EventLoop;
using vk::link::CommSettings;
using vk::link::ECommsError;
using vk::link::TComm;
using Bytes = std::vector<std::uint8_t>;

// Long enough for any scheduling hiccup on a busy machine.
constexpr std::chrono::milliseconds kPatience = 5s;

Bytes Pattern(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The bytes with every frame delimiter replaced: a stream that never ends a
// frame, so only the quiet interval and the block size cut it.
Bytes WithoutDelimiters(Bytes bytes)
{
    std::replace(bytes.begin(), bytes.end(), vk::link::kFrameEnd, std::uint8_t { 0x3C });
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The frame of a response packet (header, payload, check) as a programmer
// sends it: delimiters, escaped body, fill bytes.
Bytes ResponseFrame(const Bytes& payload)
{
    using namespace vk::link;
    Bytes packet(kHeaderSize + payload.size() + kCheckSize, 0);
    packet[0] = 0x93;
    vk::core::PutU16(&packet[kPayloadLengthOffset], static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), packet.begin() + kHeaderSize);
    const int checkAt = static_cast<int>(kHeaderSize + payload.size());
    vk::core::PutU16(&packet[checkAt], PacketCheck(packet.data(), 0, checkAt - 1));
    Bytes frame(2 * packet.size() + 2 + kFillBytes);
    frame.resize(EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame));
    return frame;
}

// A pseudo-terminal: the test holds the master, the channel opens the slave
// by its path, as it would open a USB adapter.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal name");
        slavePath_ = name;
        termios raw {};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal() { CloseMaster(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    void Write(const Bytes& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
                continue;
            }
            ASSERT_EQ(errno, EAGAIN);
            pollfd fd { master_, POLLOUT, 0 };
            ASSERT_EQ(::poll(&fd, 1, static_cast<int>(kPatience.count())), 1);
        }
    }

    // Reads until `count` bytes have come or the patience runs out.
    Bytes Read(std::size_t count)
    {
        Bytes bytes(count);
        std::size_t done = 0;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (done < count && std::chrono::steady_clock::now() < end) {
            pollfd fd { master_, POLLIN, 0 };
            if (::poll(&fd, 1, 100) != 1)
                continue;
            const ssize_t got = ::read(master_, bytes.data() + done, count - done);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    }

    // On Linux the master reports (and changes) the slave's settings.
    termios SlaveSettings() const
    {
        termios settings {};
        EXPECT_EQ(::tcgetattr(master_, &settings), 0);
        return settings;
    }

    speed_t SlaveSpeed() const
    {
        const termios settings = SlaveSettings();
        return ::cfgetospeed(&settings);
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

// Whether the terminal's exclusive flag (TIOCEXCL) is set, seen through a
// descriptor of the test's own. Root may open an exclusive terminal and
// asks TIOCGEXCL; anyone else is refused with EBUSY.
bool ExclusiveFlagSet(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    return exclusive != 0;
}

// Waits until every thread of the process but the caller is asleep (state
// S in /proc); a channel's threads sleep only in their waits.
bool OtherThreadsSleepSoon()
{
    const std::string self = std::to_string(::gettid());
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
        bool allAsleep = true;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            if (task.path().filename() == self)
                continue;
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto nameEnd = line.rfind(')');
            allAsleep = allAsleep && nameEnd != std::string::npos && line.compare(nameEnd, 3, ") S") == 0;
        }
        if (allAsleep)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

CommSettings StationSettings(const std::string& port)
{
    CommSettings settings = vk::link::MainWindowCommSettings();
    settings.CommName = port;
    return settings;
}

// The message OpenPort throws, or "" when it opens.
std::string OpenError(TComm& comm)
{
    try {
        comm.OpenPort();
    } catch (const ECommsError& error) {
        return error.what();
    }
    return "";
}

std::size_t OpenDescriptorCount()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

struct ReceivedBlock
{
    Bytes bytes;
    std::thread::id thread;
};

// A channel on a fresh pseudo-terminal with the station's settings, recording
// what its events deliver.
class TCommTest : public ::testing::Test
{
protected:
    TCommTest()
        : comm(loop, StationSettings(pty.SlavePath()))
    {
        comm.OnReceiveData = [this](TComm&, const std::uint8_t* buffer, std::uint16_t length) {
            received.push_back({ Bytes(buffer, buffer + length), std::this_thread::get_id() });
        };
        comm.OnRequestHangup = [this](TComm&) { ++hangups; };
        comm.OnSendDataEmpty = [this](TComm&) { ++sendEmptyEvents; };
    }

    std::size_t ReceivedCount() const
    {
        std::size_t count = 0;
        for (const auto& block : received)
            count += block.bytes.size();
        return count;
    }

    Bytes ReceivedBytes() const
    {
        Bytes all;
        for (const auto& block : received)
            all.insert(all.end(), block.bytes.begin(), block.bytes.end());
        return all;
    }

    bool Send(const Bytes& bytes)
    {
        return comm.SendData(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    }

    EventLoop loop;
    PseudoTerminal pty;
    TComm comm;
    std::vector<ReceivedBlock> received;
    int hangups = 0;
    int sendEmptyEvents = 0;
};

TEST_F(TCommTest, OpenTwiceIsRefusedAndTheOpenPortKeepsWorking)
{
    comm.OpenPort();
    EXPECT_EQ(OpenError(comm), "This serial port already opened");
    EXPECT_TRUE(comm.IsOpen());

    ASSERT_TRUE(Send(Text("still here")));
    EXPECT_EQ(pty.Read(10), Text("still here"));
}

TEST_F(TCommTest, SecondChannelOnTheSamePortIsRefusedUntilTheFirstCloses)
{
    comm.OpenPort();
    ASSERT_TRUE(ExclusiveFlagSet(pty.SlavePath()));
    TComm second(loop, StationSettings(pty.SlavePath()));

    EXPECT_EQ(OpenError(second), "Error opening serial port:" + pty.SlavePath());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(ExclusiveFlagSet(pty.SlavePath())) << "the refused channel must leave the owner's flag";
    ASSERT_TRUE(Send(Text("first")));
    EXPECT_EQ(pty.Read(5), Text("first"));

    comm.ClosePort();
    EXPECT_FALSE(ExclusiveFlagSet(pty.SlavePath())) << "the owner clears its flag";
    EXPECT_EQ(OpenError(second), "");
    EXPECT_TRUE(second.IsOpen());
}

// Another program holds the port with TIOCEXCL only (no lock): the channel
// did not set the flag, so closing must not clear it.
TEST_F(TCommTest, AnExclusiveFlagSetByAnotherHolderStays)
{
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);

    OpenError(comm); // root opens anyway, anyone else is refused: either way
    comm.ClosePort();
    int exclusive = 0;
    EXPECT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ::close(holder);
}

// A failed open holds nothing: no descriptor stays open and the path can be
// locked by someone else at once.
TEST(TCommOpenFailureTest, ReportsTheCauseAndHoldsNothing)
{
    char dirTemplate[] = "/tmp/tcomm-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::filesystem::path dir = dirTemplate;
    const std::string regularFile = dir / "image.bin";
    std::ofstream(regularFile) << "not a port";
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case
    {
        std::string name;
        std::string pathToLock; // empty when the name does not exist
        std::string message;
    };
    const Case cases[] = {
        { "/no/such", "", "Error opening serial port:/no/such" },
        { regularFile, regularFile, "File handle is not a comm handle " },
        { fifo, fifo, "File handle is not a comm handle " },
        // A bare name is looked up under /dev.
        { "null", "/dev/null", "File handle is not a comm handle " },
    };
    EventLoop loop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommSettings settings;
        settings.CommName = c.name;
        TComm comm(loop, settings);
        const std::size_t descriptorsBefore = OpenDescriptorCount();

        EXPECT_EQ(OpenError(comm), c.message);
        EXPECT_FALSE(comm.IsOpen());
        EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
        EXPECT_FALSE(comm.SendData(reinterpret_cast<const std::uint8_t*>("x"), 1));
        if (!c.pathToLock.empty()) {
            const int fd = ::open(c.pathToLock.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            ::close(fd);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(TCommTest, SentBlocksArriveWholeAndInCallOrder)
{
    comm.OpenPort();
    // Together far more than the pty buffers hold, so the writer has to
    // wait for room part-way through.
    const std::vector<Bytes> blocks = { Pattern(30000, 1), Pattern(45000, 2), Pattern(60000, 3) };
    Bytes expected;
    for (const Bytes& block : blocks) {
        Bytes callerBuffer = block;
        ASSERT_TRUE(Send(callerBuffer));
        // The caller may reuse its buffer at once.
        std::fill(callerBuffer.begin(), callerBuffer.end(), 0xEE);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_FALSE(comm.SendDataEmpty());

    EXPECT_EQ(pty.Read(expected.size()), expected);
    ASSERT_TRUE(loop.RunUntil([&] { return sendEmptyEvents > 0; }, kPatience));
    EXPECT_TRUE(comm.SendDataEmpty());
}

TEST_F(TCommTest, SendDataRefusesWhatItCannotWrite)
{
    const Bytes bytes = Text("abc");
    EXPECT_FALSE(Send(bytes)) << "before the open";

    comm.OpenPort();
    EXPECT_TRUE(comm.SendDataEmpty());
    EXPECT_FALSE(comm.SendData(bytes.data(), 0));
    EXPECT_TRUE(comm.SendDataEmpty()) << "nothing was queued";

    comm.ClosePort();
    comm.ClosePort();
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(Send(bytes)) << "after the close";

    // The double close left nothing behind: the port opens and works again.
    comm.OpenPort();
    ASSERT_TRUE(Send(bytes));
    EXPECT_EQ(pty.Read(3), bytes);
}

TEST_F(TCommTest, ClosingWithDataStillQueuedLeavesNothingQueued)
{
    comm.OpenPort();
    // The far end reads nothing, so the writer stops part-way with blocks
    // still queued.
    for (unsigned seed = 1; seed <= 3; ++seed)
        ASSERT_TRUE(Send(Pattern(60000, seed)));
    ASSERT_FALSE(comm.SendDataEmpty());

    comm.ClosePort();
    EXPECT_TRUE(comm.SendDataEmpty());
}

// poll refuses more descriptors than RLIMIT_NOFILE allows (EINVAL): with the
// limit at 1 the writer's next wait fails. That must reach the owner as a
// hang-up, and the channel must stop taking data it can never write.
TEST_F(TCommTest, AWriterWhoseWaitFailsPostsOneHangupAndRefusesData)
{
    comm.OpenPort();
    // A byte in first: once it has been delivered and both channel threads
    // sleep, the reader sits in its wait, which the lower limit does not
    // disturb, so the writer's next wait is the one that fails.
    pty.Write(Text("x"));
    ASSERT_TRUE(loop.RunUntil([&] { return ReceivedCount() == 1; }, kPatience));
    ASSERT_TRUE(OtherThreadsSleepSoon());
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit one = saved;
    one.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    Send(Text("wake")); // the writer writes it and waits again
    const bool hungUp = loop.RunUntil([&] { return hangups > 0; }, kPatience);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_TRUE(hungUp) << "the writer ended without a word";
    EXPECT_FALSE(Send(Text("never written")));
    EXPECT_TRUE(comm.SendDataEmpty());
    loop.RunFor(300ms);
    EXPECT_EQ(hangups, 1);
}

TEST_F(TCommTest, LostPortPostsOneHangupAndRefusesFurtherData)
{
    comm.OpenPort();
    pty.CloseMaster();

    ASSERT_TRUE(loop.RunUntil([&] { return hangups > 0; }, kPatience));
    EXPECT_FALSE(Send(Text("too late")));
    loop.RunFor(300ms);
    EXPECT_EQ(hangups, 1);
    EXPECT_TRUE(received.empty());
}

TEST_F(TCommTest, ReceivedBytesArriveInOrderOnTheLoopThread)
{
    comm.OpenPort();
    const Bytes sent = Pattern(10000, 7);
    pty.Write(sent);

    ASSERT_TRUE(loop.RunUntil([&] { return ReceivedCount() >= sent.size(); }, kPatience));
    EXPECT_EQ(ReceivedBytes(), sent);
    for (const auto& block : received) {
        EXPECT_EQ(block.thread, std::this_thread::get_id());
        EXPECT_GE(block.bytes.size(), 1u);
        EXPECT_LE(block.bytes.size(), 2048u);
    }
}

TEST_F(TCommTest, GathersBytesUntilTheLineIsQuietOrABlockIsFull)
{
    comm.OpenPort();
    // Changed while open: the reader must pick up the new quiet interval.
    comm.Set(&CommSettings::ReadIntervalTimeout, 1000);

    pty.Write(Text("abc"));
    std::this_thread::sleep_for(20ms);
    pty.Write(Text("def"));
    ASSERT_TRUE(loop.RunUntil([&] { return ReceivedCount() >= 6; }, kPatience));
    ASSERT_EQ(received.size(), 1u) << "a short gap must not split the block";
    EXPECT_EQ(received[0].bytes, Text("abcdef"));

    received.clear();
    const Bytes burst = WithoutDelimiters(Pattern(5000, 9));
    pty.Write(burst);
    ASSERT_TRUE(loop.RunUntil([&] { return ReceivedCount() >= burst.size(); }, kPatience));
    std::vector<std::size_t> sizes;
    for (const auto& block : received)
        sizes.push_back(block.bytes.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 2048, 2048, 904 }));
    EXPECT_EQ(ReceivedBytes(), burst);
}

// The quiet interval is set far beyond the test's patience: whatever arrives
// in time was handed over because it ended a frame, not because the line
// went quiet.
TEST_F(TCommTest, BytesThatEndAFrameAreHandedOverWithoutWaitingForTheQuietInterval)
{
    comm.OpenPort();
    comm.Set(&CommSettings::ReadIntervalTimeout, 600000);
    const Bytes frame = ResponseFrame({ 0x00, 0xC0, 0xDB, 0x55 });
    const Bytes bare(frame.begin(), frame.end() - vk::link::kFillBytes);
    const Bytes fill(vk::link::kFillBytes, vk::link::kFillByte);
    struct Case
    {
        const char* what;
        std::vector<Bytes> writes; // written one after the other, 20 ms apart
    };
    const Case cases[] = {
        { "a frame with its fill bytes", { frame } },
        { "a frame up to its closing delimiter", { bare } },
        { "the fill bytes after it and the next frame", { Join({ fill, frame }) } },
        { "a frame with part of its fill bytes",
            { Join({ bare, Bytes(2, vk::link::kFillByte) }) } },
        { "the rest of those fill bytes and the next frame",
            { Join({ Bytes(3, vk::link::kFillByte), frame }) } },
        { "two frames in one write", { Join({ frame, frame }) } },
        { "a frame written in three parts",
            { Bytes(frame.begin(), frame.begin() + 5), Bytes(frame.begin() + 5, frame.begin() + 12),
                Bytes(frame.begin() + 12, frame.end()) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        Bytes expected;
        for (const Bytes& part : c.writes) {
            if (!expected.empty())
                std::this_thread::sleep_for(20ms);
            pty.Write(part);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        ASSERT_TRUE(loop.RunUntil([&] { return ReceivedCount() >= expected.size(); }, kPatience))
            << "still waiting for the line to go quiet";
        EXPECT_EQ(ReceivedBytes(), expected);
    }
}

// A programmer's stream without frame ends (here written a byte at a time,
// as a slow line delivers it) is handed over in blocks, not byte by byte.
TEST_F(TCommTest, AStreamWithoutFrameEndsIsHandedOverInFewEvents)
{
    comm.OpenPort();
    // Fill bytes and escapes inside, but no delimiter.
    Bytes stream = WithoutDelimiters(Pattern(4096, 11));
    std::fill(stream.begin() + 100, stream.begin() + 110, vk::link::kFillByte);
    stream[200] = vk::link::kFrameEsc;
    stream[201] = vk::link::kEscapedEnd;
    for (const std::uint8_t byte : stream)
        pty.Write({ byte });

    ASSERT_TRUE(loop.RunUntil([&] { return ReceivedCount() >= stream.size(); }, kPatience));
    EXPECT_EQ(ReceivedBytes(), stream);
    // Two full blocks when nothing stalls; a busy machine may split a few more.
    EXPECT_LE(received.size(), 32u);
}

// While a long answer is on the line the reader sleeps for the bytes its
// header announces; the frame still arrives whole, also when its bytes come
// faster than the line speed, and a frame that stops short of what its
// header announced is still handed over once the line goes quiet.
TEST_F(TCommTest, ALongFrameArrivesWholeHoweverItsBytesCome)
{
    comm.OpenPort();
    const Bytes frame = ResponseFrame(Pattern(4096, 5));
    const auto inPieces = [&](std::size_t pieceSize, std::size_t end) {
        std::vector<Bytes> pieces;
        for (std::size_t at = 0; at < end; at += pieceSize)
            pieces.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(at),
                frame.begin() + static_cast<std::ptrdiff_t>(std::min(at + pieceSize, end)));
        return pieces;
    };
    struct Case
    {
        const char* what;
        std::vector<Bytes> pieces;
        std::chrono::microseconds gap; // after each piece
        std::uint32_t quietMs;
    };
    const Case cases[] = {
        // 64-byte pieces 704 µs apart: 1,000,000 baud 8N2, as an adapter delivers them.
        { "at the line's speed", inPieces(64, frame.size()), 704us, 600000 },
        { "the header, then the rest at once",
            { Bytes(frame.begin(), frame.begin() + 20), Bytes(frame.begin() + 20, frame.end()) },
            1000us, 600000 },
        { "a frame cut short after half its payload", inPieces(64, 2100), 704us, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        comm.Set(&CommSettings::ReadIntervalTimeout, c.quietMs);
        received.clear();
        Bytes expected;
        for (const Bytes& piece : c.pieces) {
            pty.Write(piece);
            expected.insert(expected.end(), piece.begin(), piece.end());
            std::this_thread::sleep_for(c.gap);
        }
        ASSERT_TRUE(loop.RunUntil([&] { return ReceivedCount() >= expected.size(); }, kPatience));
        EXPECT_EQ(ReceivedBytes(), expected);
    }
}

TEST(TCommFrameEndTest, AChunkEndsAFrameAtADelimiterFollowedByNoMoreThanTheFill)
{
    struct Case
    {
        const char* what;
        Bytes chunk;
        bool endsFrame;
    };
    const Case cases[] = {
        { "closing delimiter last", { 0xC0, 0x01, 0x02, 0xC0 }, true },
        { "closing delimiter and all fill bytes",
            { 0xC0, 0x01, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, true },
        { "closing delimiter and part of the fill", { 0x01, 0xC0, 0xFF, 0xFF }, true },
        { "a delimiter alone", { 0xC0 }, true },
        { "a frame body without its delimiter", { 0xC0, 0x01, 0x02 }, false },
        { "an escaped delimiter is body", { 0xC0, 0x01, 0xDB, 0xDC }, false },
        { "fill bytes only", { 0xFF, 0xFF, 0xFF }, false },
        { "more fill bytes than follow a frame", { 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },
            false },
        { "other bytes after the fill", { 0xC0, 0x01, 0xC0, 0xFF, 0xFF, 0x55 }, false },
        { "nothing", {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(vk::link::EndsWithFrameDelimiter(c.chunk), c.endsFrame) << c.what;
}

// Records each frame the receive handler dispatches, decoded.
struct DecodingDispatch : vk::link::FrameDispatch
{
    explicit DecodingDispatch(vk::core::Station& station)
        : station(station)
    { }
    void RunDispatch(int slot, std::uint16_t length) override { Record(slot, length); }
    void LinkDispatch(int slot, std::uint16_t length) override { Record(slot, length); }
    void Record(int slot, std::uint16_t length)
    {
        vk::core::ProgrammerSlot& state = station.shared.slots[slot];
        std::uint16_t packetLength = 0;
        const std::uint8_t status = vk::link::DecodeFrame(
            std::span(state.frameBuffer.data(), length), state.packetBuffer, packetLength);
        frames.push_back(status == 0
                ? Bytes(state.packetBuffer.begin(), state.packetBuffer.begin() + packetLength)
                : Bytes {});
    }
    vk::core::Station& station;
    std::vector<Bytes> frames;
};

// A frame whose parts reach the station in separate events (the line went
// quiet between them) is dispatched whole once its last part is in; that
// last part is handed over at its closing delimiter, although the quiet
// interval has been made far longer than the test waits.
TEST(TCommReceivePathTest, AFrameSplitOverSeveralReadsIsDispatchedWhole)
{
    vk::test::StationFixture fixture;
    vk::core::Station& station = *fixture.station;
    DecodingDispatch dispatch(station);
    EventLoop loop;
    PseudoTerminal pty;
    TComm comm(loop, StationSettings(pty.SlavePath()));
    std::size_t delivered = 0;
    comm.OnReceiveData = [&](TComm&, const std::uint8_t* bytes, std::uint16_t length) {
        delivered += length;
        vk::link::SlotReceiveData(station, 0, bytes, length, dispatch);
    };
    comm.OpenPort();

    const Bytes payload = { 0x00, 0x11, 0xC0, 0x22, 0xDB, 0x33 };
    const Bytes frame = ResponseFrame(payload);
    // Cut inside the header and between an escape byte and the byte it escapes.
    const std::size_t escapeAt = static_cast<std::size_t>(
        std::find(frame.begin() + 1, frame.end(), vk::link::kFrameEsc) - frame.begin());
    const std::vector<Bytes> parts = { Bytes(frame.begin(), frame.begin() + 4),
        Bytes(frame.begin() + 4, frame.begin() + escapeAt + 1),
        Bytes(frame.begin() + escapeAt + 1, frame.end()) };
    std::size_t written = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        if (i + 1 == parts.size())
            comm.Set(&CommSettings::ReadIntervalTimeout, 600000);
        pty.Write(parts[i]);
        written += parts[i].size();
        // Each part is in before the next is written: they come in separate events.
        ASSERT_TRUE(loop.RunUntil([&] { return delivered == written; }, kPatience));
        EXPECT_EQ(dispatch.frames.size(), i + 1 == parts.size() ? 1u : 0u);
    }
    ASSERT_EQ(dispatch.frames.size(), 1u);
    ASSERT_EQ(
        dispatch.frames[0].size(), vk::link::kHeaderSize + payload.size() + vk::link::kCheckSize)
        << "the frame did not decode";
    EXPECT_EQ(Bytes(dispatch.frames[0].begin() + vk::link::kHeaderSize,
                  dispatch.frames[0].end() - vk::link::kCheckSize),
        payload);
}

TEST_F(TCommTest, OpenSetsRawModeWithTheStationLineSettings)
{
    comm.OpenPort();
    const termios settings = pty.SlaveSettings();

    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | IXOFF | INPCK), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(settings.c_cflag & (CRTSCTS | PARODD | CMSPAR), 0u);
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetospeed(&settings), speed_t(B1000000));
    EXPECT_EQ(comm.ActualBaudRate(), 1000000u);
}

// A pty keeps most terminal flags as set (it forces 8 data bits and clears
// PARENB, so those two cannot be seen here).
TEST_F(TCommTest, LineSettingSettersTakeEffectOnAnOpenPort)
{
    using vk::link::TParity;
    using vk::link::TRtsControl;
    using vk::link::TStopBits;
    struct Case
    {
        const char* what;
        std::function<void(TComm&)> change;
        tcflag_t cflagMask;
        tcflag_t cflagExpected;
        tcflag_t iflagMask;
        tcflag_t iflagExpected;
    };
    const Case cases[] = {
        { "one stop bit", [](TComm& c) { c.Set(&CommSettings::StopBits, TStopBits::_1); }, CSTOPB,
            0, 0, 0 },
        { "one and a half stop bits",
            [](TComm& c) { c.Set(&CommSettings::StopBits, TStopBits::_1_5); }, CSTOPB, CSTOPB, 0,
            0 },
        { "odd parity", [](TComm& c) { c.Set(&CommSettings::Parity, TParity::Odd); },
            PARODD | CMSPAR, PARODD, 0, 0 },
        { "even parity", [](TComm& c) { c.Set(&CommSettings::Parity, TParity::Even); },
            PARODD | CMSPAR, 0, 0, 0 },
        { "mark parity", [](TComm& c) { c.Set(&CommSettings::Parity, TParity::Mark); },
            PARODD | CMSPAR, PARODD | CMSPAR, 0, 0 },
        { "space parity", [](TComm& c) { c.Set(&CommSettings::Parity, TParity::Space); },
            PARODD | CMSPAR, CMSPAR, 0, 0 },
        { "CTS flow", [](TComm& c) { c.Set(&CommSettings::Outx_CtsFlow, true); }, CRTSCTS, CRTSCTS,
            0, 0 },
        { "RTS handshake",
            [](TComm& c) { c.Set(&CommSettings::RtsControl, TRtsControl::RtsHandshake); }, CRTSCTS,
            CRTSCTS, 0, 0 },
        { "parity check", [](TComm& c) { c.Set(&CommSettings::ParityCheck, true); }, 0, 0, INPCK,
            INPCK },
        { "XON/XOFF out", [](TComm& c) { c.Set(&CommSettings::Outx_XonXoffFlow, true); }, 0, 0,
            IXON | IXOFF, IXON },
        { "XON/XOFF in", [](TComm& c) { c.Set(&CommSettings::Inx_XonXoffFlow, true); }, 0, 0,
            IXON | IXOFF, IXOFF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TComm channel(loop, StationSettings(pty.SlavePath()));
        channel.OpenPort();
        c.change(channel);
        const termios settings = pty.SlaveSettings();
        EXPECT_EQ(settings.c_cflag & c.cflagMask, c.cflagExpected);
        EXPECT_EQ(settings.c_iflag & c.iflagMask, c.iflagExpected);
        EXPECT_EQ(::cfgetospeed(&settings), speed_t(B1000000)) << "the rest stays as it was";
    }
}

TEST_F(TCommTest, FlowControlCharactersAreSetOnAnOpenPort)
{
    comm.OpenPort();
    comm.Set(&CommSettings::XonChar, 0x21);
    comm.Set(&CommSettings::XoffChar, 0x23);
    const termios settings = pty.SlaveSettings();
    EXPECT_EQ(settings.c_cc[VSTART], 0x21);
    EXPECT_EQ(settings.c_cc[VSTOP], 0x23);
}

TEST_F(TCommTest, BaudRateSetterReappliesAndReadsTheSpeedBack)
{
    comm.OpenPort();

    comm.Set(&CommSettings::BaudRate, 115200);
    EXPECT_EQ(pty.SlaveSpeed(), speed_t(B115200));
    EXPECT_EQ(comm.ActualBaudRate(), 115200u);

    // No constant exists for this rate: it goes to the driver as a number.
    comm.Set(&CommSettings::BaudRate, 250000);
    EXPECT_EQ(comm.ActualBaudRate(), 250000u);
    EXPECT_EQ(comm.Settings().BaudRate, 250000u);
}

// A pty reports whatever speed was set; the speed reader stands in for a
// USB bridge that settles on 921,600 baud.
TEST_F(TCommTest, APortOffTheAskedSpeedIsReportedOncePerOpen)
{
    std::vector<std::uint32_t> reported;
    comm.OnLineSpeedMismatch = [&](TComm&, std::uint32_t rate) { reported.push_back(rate); };
    comm.OpenPort();
    loop.RunFor(100ms);
    EXPECT_TRUE(reported.empty()) << "the pty runs at the asked speed";
    comm.ClosePort();

    comm.SetSpeedReader([](int) { return 921600u; });
    comm.OpenPort();
    ASSERT_TRUE(loop.RunUntil([&] { return !reported.empty(); }, kPatience));
    loop.RunFor(100ms);
    EXPECT_EQ(reported, std::vector<std::uint32_t> { 921600 });
    EXPECT_EQ(comm.ActualBaudRate(), 921600u);
}

TEST(TCommLineSpeedTest, MoreThanTwoPercentOffIsAMismatch)
{
    struct Case
    {
        std::uint32_t requested;
        std::uint32_t measured;
        bool mismatch;
    };
    const Case cases[] = {
        { 1000000, 1000000, false },
        { 1000000, 980000, false },
        { 1000000, 1020000, false },
        { 1000000, 979999, true },
        { 1000000, 1020001, true },
        { 1000000, 921600, true },
        { 1000000, 3000000, true },
        { 1000000, 0, false }, // the driver cannot tell: nothing to judge
        { 115200, 117647, true },
        { 115200, 115384, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(vk::link::LineSpeedMismatch(c.requested, c.measured), c.mismatch)
            << c.requested << " asked, " << c.measured << " measured";
}

TEST_F(TCommTest, SetterGivenTheCurrentValueLeavesThePortAlone)
{
    comm.OpenPort();
    // Someone else changes the speed behind the channel's back.
    termios changed = pty.SlaveSettings();
    ::cfsetspeed(&changed, B9600);
    ASSERT_EQ(::tcsetattr(pty.Master(), TCSANOW, &changed), 0);

    comm.Set(&CommSettings::BaudRate, 1000000);
    comm.Set(&CommSettings::ReadIntervalTimeout, 3);
    EXPECT_EQ(pty.SlaveSpeed(), speed_t(B9600));

    // A real change re-applies every line setting, the speed included.
    comm.Set(&CommSettings::StopBits, vk::link::TStopBits::_1);
    EXPECT_EQ(pty.SlaveSpeed(), speed_t(B1000000));
}

TEST_F(TCommTest, SettingsChangedWhileClosedApplyAtTheNextOpen)
{
    comm.Set(&CommSettings::BaudRate, 57600);
    comm.Set(&CommSettings::Outx_CtsFlow, true);
    EXPECT_EQ(comm.Settings().BaudRate, 57600u);
    EXPECT_TRUE(comm.Settings().Outx_CtsFlow);

    comm.OpenPort();
    const termios settings = pty.SlaveSettings();
    EXPECT_EQ(::cfgetospeed(&settings), speed_t(B57600));
    EXPECT_NE(settings.c_cflag & CRTSCTS, 0u);
}

// Forwards to the loop and counts what the channel posted, so a test can
// know an event is queued without running it.
class CountingSink final : public vk::core::EventSink
{
public:
    explicit CountingSink(EventLoop& loop)
        : loop_(loop)
    { }
    void Post(std::function<void()> task) override
    {
        ++posted_;
        loop_.Post(std::move(task));
    }
    bool WaitForPosts(int count) const
    {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (posted_ < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return posted_ >= count;
    }

private:
    EventLoop& loop_;
    std::atomic<int> posted_ { 0 };
};

TEST(TCommQueuedEventTest, EventsOfAnEndedSessionAreDropped)
{
    enum class Ending { CloseAndReopen, Destroy };
    for (const Ending ending : { Ending::CloseAndReopen, Ending::Destroy }) {
        SCOPED_TRACE(ending == Ending::Destroy ? "destroyed" : "closed and reopened");
        EventLoop loop;
        CountingSink sink(loop);
        PseudoTerminal pty;
        auto comm = std::make_unique<TComm>(sink, StationSettings(pty.SlavePath()));
        int deliveries = 0;
        comm->OnReceiveData = [&](TComm&, const std::uint8_t*, std::uint16_t) { ++deliveries; };
        comm->OpenPort();

        pty.Write(Text("queued"));
        ASSERT_TRUE(sink.WaitForPosts(1));
        if (ending == Ending::Destroy) {
            comm.reset();
        } else {
            comm->ClosePort();
            comm->OpenPort();
        }
        loop.RunFor(200ms);
        EXPECT_EQ(deliveries, 0);
    }
}

TEST(TCommLineEventTest, CounterChangesMapToEventBits)
{
    using vk::link::LineEventCounts;
    struct Case
    {
        const char* what;
        std::function<void(LineEventCounts&)> bump;
        std::uint32_t errors;
        std::uint32_t modem;
    };
    const Case cases[] = {
        { "nothing", [](LineEventCounts&) {}, 0, 0 },
        { "buffer overrun", [](LineEventCounts& c) { ++c.bufferOverrun; }, 0x01, 0 },
        { "overrun", [](LineEventCounts& c) { c.overrun += 3; }, 0x02, 0 },
        { "parity", [](LineEventCounts& c) { ++c.parity; }, 0x04, 0 },
        { "framing", [](LineEventCounts& c) { ++c.framing; }, 0x08, 0 },
        { "break", [](LineEventCounts& c) { ++c.breaks; }, 0x10, 0 },
        { "carrier detect", [](LineEventCounts& c) { ++c.carrierDetect; }, 0, 0x08 },
        { "ring", [](LineEventCounts& c) { ++c.ring; }, 0, 0x04 },
        { "several",
            [](LineEventCounts& c) {
                ++c.framing;
                ++c.breaks;
                ++c.ring;
                ++c.carrierDetect;
            },
            0x18, 0x0C },
    };
    // Counters that wrapped around still count as a change.
    const LineEventCounts before { 7, 0xFFFFFFFF, 2, 9, 1, 4, 6 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineEventCounts after = before;
        c.bump(after);
        EXPECT_EQ(vk::link::ReceiveErrorMask(before, after), c.errors);
        EXPECT_EQ(vk::link::ModemChangeMask(before, after), c.modem);
    }
}

} // namespace
