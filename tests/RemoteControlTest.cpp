// The remote control over real sockets against ten simulated programmers:
// the controller's lines go through the socket thread and the event loop
// into the protocol session, which runs the station's commands.
#include "app/RemoteControl.h"
#include "app/SealedJobMode.h"
#include "app/ProjectCommands.h"
#include "app/StationHooks.h"
#include "core/Format.h"
#include "core/Version.h"
#include "support/SealedJobs.h"
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace vk {
namespace {

// GCC names a sanitizer build by a macro, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reaches this line only when `__has_feature` exists; GCC sanitizer builds were already
// caught by the two macros above.
#define VK_SANITIZED 1
#endif
#endif
#ifdef VK_SANITIZED
// Only the resident-memory bound at the end of the thousand-commands test reads this flag.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A controller: sends raw bytes and collects the station's reply lines
// without blocking, so the test thread can run the station's loop.
class Controller
{
public:
    // Connects at once, so `Connected()` is meaningful straight after construction. A failed
    // connect is only recorded, and the test checks it through `Connected()`.
    explicit Controller(const link::RemoteAddress& address)
    {
        if (address.kind == link::RemoteAddress::Kind::Unix) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un to {};
            to.sun_family = AF_UNIX;
            // Copies at most `sizeof sun_path - 1` bytes into the zero-initialised address, so a
            // long path is cut short but always stays NUL-terminated.
            std::strncpy(to.sun_path, address.path.c_str(), sizeof to.sun_path - 1);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        } else {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(address.port);
            ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        }
    }
    ~Controller() { Close(); }
    // Can be called more than once: the descriptor is set to -1 after closing, so the destructor
    // does not close it a second time.
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool Connected() const { return connected_; }
    // `MSG_NOSIGNAL` turns a send to a connection the station has closed into an error return
    // instead of a SIGPIPE. The assertion then fails the test rather than killing the process.
    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
    }
    // Reads what has arrived, waiting up to waitMs for the first bytes;
    // false once the station closed the connection.
    bool Poll(int waitMs = 0)
    {
        pollfd p { fd_, POLLIN, 0 };
        // Only the first `poll` waits `waitMs`; after any read the wait drops to 0. The loop
        // drains what is already queued and returns as soon as the socket is empty. Once the peer
        // has closed, no further `poll` is made.
        for (int wait = waitMs; !closed_ && ::poll(&p, 1, wait) > 0; wait = 0) {
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // `recv` returns 0 on an orderly close by the station, or -1 on error; both mark the
            // connection closed for good.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            partial_.append(buffer, static_cast<std::size_t>(n));
            // Cuts every complete line off the front of `partial_`. A line split across two reads
            // waits there until its '\n' arrives. The '\n' is dropped, but a CR before it would
            // stay in the line.
            for (auto end = partial_.find('\n'); end != std::string::npos;
                 end = partial_.find('\n')) {
                lines.push_back(partial_.substr(0, end));
                partial_.erase(0, end + 1);
            }
        }
        // This is false from the first read that saw the close onwards, even if lines arrived in
        // the same call.
        return !closed_;
    }
    // Lines accumulate over the whole connection. Callers either remember the size before sending,
    // as `Exchange` does, or clear the vector themselves.
    std::vector<std::string> lines;

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string partial_;
};

// Each reply starts with #ACK and may carry #SLOT lines; it is over at #OK, #FAIL or #NACK. A
// #NACK is the whole reply on its own.
bool Ends(const std::string& line)
{
    return line == "#OK" || line.starts_with("#FAIL") || line.starts_with("#NACK");
}

// A #SLOT line shortened to what does not change from run to run. The
// slots end in the order their programmers answer, so each run of #SLOT
// lines is sorted by slot.
std::string Summary(const std::string& line)
{
    if (!line.starts_with("#SLOT "))
        return line;
    // Skips the six characters of "#SLOT " and parses the rest as the slot's JSON record.
    const records::Json record = records::Json::parse(line.substr(6));
    // For example, `{"slot":3,"operation":"auto","ok":false,"end":"answer"}` becomes "#SLOT C3
    // auto failed:answer". The `end` field is read only when `ok` is false.
    return "#SLOT C" + std::to_string(record["slot"].get<int>()) + " "
        + record["operation"].get<std::string>() + " "
        + (record["ok"].get<bool>() ? "ok" : "failed:" + record["end"].get<std::string>());
}

std::vector<std::string> Summaries(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back(Summary(line));
    // Each summary starts with "#SLOT C", seven characters, so `stoi` reads the slot number and
    // stops at the following space. Sorting is numeric: C2 comes before C10.
    auto slotOf = [](const std::string& summary) { return std::stoi(summary.substr(7)); };
    // `last` is the first non-#SLOT line at or after `first`. Each run of consecutive #SLOT lines
    // is sorted on its own. When `first` is not a #SLOT line the range is empty and the line stays
    // where it is.
    for (auto first = out.begin(); first != out.end();) {
        auto last = std::find_if(
            first, out.end(), [](const std::string& l) { return !l.starts_with("#SLOT "); });
        std::sort(first, last,
            [&](const std::string& a, const std::string& b) { return slotOf(a) < slotOf(b); });
        // Steps past the non-#SLOT line that ended the run, or stops at the end of the vector.
        first = last == out.end() ? last : last + 1;
    }
    return out;
}

// "#SLOT C1 auto ok" ... for slots first..last.
std::vector<std::string> Reports(
    const std::string& operation, const std::string& outcome, int first = 1, int last = 10)
{
    std::vector<std::string> lines;
    // For example, `Reports("auto", "ok", 1, 3)` gives "#SLOT C1 auto ok", "#SLOT C2 auto ok" and
    // "#SLOT C3 auto ok", matching what `Summaries` makes of a sorted run.
    for (int slot = first; slot <= last; ++slot)
        lines.push_back("#SLOT C" + std::to_string(slot) + " " + operation + " " + outcome);
    return lines;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Counts the process's open descriptors through `/proc/self/fd`. Any descriptor the iteration
// itself holds is counted the same way on every call, so only differences between two counts carry
// meaning.
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Every port gets the same wire delay. A nonzero delay keeps operations running long enough for
// commands to arrive while they are busy.
sim::ServerSetup Ports(int count, std::chrono::milliseconds delay = 0ms)
{
    sim::ServerSetup setup;
    setup.ports.resize(count);
    for (sim::PortSetup& port : setup.ports)
        port.wire.delay = delay;
    return setup;
}

class RemoteControl : public test::SimulatedStation
{
protected:
    // Ten programmers (setup changes them), all linked; a project of
    // KF8F4156QP saved as job.pmw and then unloaded, so #LOAD has work to do.
    void StartStation(sim::ServerSetup setup = Ports(10), const std::string& remoteSection = {})
    {
        // Start takes the hooks by value from `st`, and everything below relies on the started
        // station.
        Start(std::move(setup), app::StationHooks(st));
        // Appended before the `RemoteControl` below is made, so that object sees the [Remote]
        // section.
        if (!remoteSection.empty())
            std::ofstream(dir / "ConfigVkg.ini", std::ios::app) << remoteSection;
        app->SetLogFolder((dir / "log").string());
        LinkAll();
        SelectChipWithImage("KF8F4156QP");
        ASSERT_TRUE(app::SaveProject(st, Project(), st.chip.modelCode));
        // Clearing these after saving leaves the station with no project. Commands then answer
        // NO_PROJECT until a #LOAD, which has to do real work.
        st.shared.chipConfirmed = false;
        st.shared.imageLoaded = false;
        // Boxes raised while setting up are dropped, so the tests can check that remote commands
        // raised none.
        fixture.ui.messages.clear();
        // The remote control keeps `*app`, `st` and `loop`; `TearDown` destroys it before the
        // station they belong to.
        remote = std::make_unique<app::RemoteControl>(*app, st, loop);
    }

    std::string Project() const { return (dir / "job.pmw").string(); }

    void TearDown() override
    {
        // The order matters: the client goes first, then the server that still refers to the
        // station, then the station itself.
        controller.reset();
        remote.reset();
        SimulatedStation::TearDown();
    }

    void Listen(const std::string& address = "127.0.0.1:0")
    {
        // `Start` answers with an empty string on success and with the reason otherwise. Port 0
        // lets the system pick a free port, which `Address()` then reports.
        ASSERT_EQ(remote->Start(address), "");
        ASSERT_TRUE(remote->Listening());
        Connect();
    }

    void Connect()
    {
        // `Address()` gives either the TCP port or the Unix path that the station actually listens
        // on.
        controller = std::make_unique<Controller>(remote->Address());
        ASSERT_TRUE(controller->Connected());
    }

    // Sends bytes and runs the station until count answers have ended.
    std::vector<std::string> Exchange(const std::string& bytes, int count = 1)
    {
        // Only lines that arrive after this send are counted and returned.
        const std::size_t from = controller->lines.size();
        controller->Send(bytes);
        RunUntil([&] {
            // The reply follows the task that handled the line within a
            // moment; waiting a little here saves a timer tick.
            controller->Poll(1);
            // `count` lets one send carry several commands: the loop waits for that many end
            // lines. Lines arriving beyond them in the same poll are still returned.
            return std::count_if(controller->lines.begin() + static_cast<std::ptrdiff_t>(from),
                       controller->lines.end(), Ends)
                >= count;
        });
        // Returns everything received since the send, including any lines after the last end line
        // that came in the same poll.
        return { controller->lines.begin() + static_cast<std::ptrdiff_t>(from),
            controller->lines.end() };
    }
    std::vector<std::string> Command(const std::string& line)
    {
        // Sends the command with CR LF, the ending a controller would use, and sorts the #SLOT
        // runs so the result can be compared with a fixed list.
        return Summaries(Exchange(line + "\r\n"));
    }

    void Load()
    {
        // Loads the project saved by `StartStation`. Tests call this before commands that need a
        // chip and an image.
        ASSERT_EQ(Command("#LOAD " + Project()), (std::vector<std::string> { "#ACK", "#OK" }));
    }

    // A memo line ends with the text (after its time stamp).
    bool InMemo(const std::string& text) const
    {
        // The leading space in the match keeps a longer word that merely ends in the text from
        // counting.
        return std::any_of(fixture.ui.memo.begin(), fixture.ui.memo.end(),
            [&](const std::string& line) { return line.ends_with(" " + text); });
    }

    std::unique_ptr<app::RemoteControl> remote;
    std::unique_ptr<Controller> controller;
};

TEST_F(RemoteControl, EveryCommandAnswersWithItsTranscript)
{
    StartStation();
    Listen();
    // With port 0 requested, the memo must show the port the system actually chose.
    EXPECT_TRUE(InMemo("Remote control: 127.0.0.1:" + std::to_string(remote->Address().port)));
    using Lines = std::vector<std::string>;
    const Lines ok { "#ACK", "#OK" };
    struct Case
    {
        std::string command;
        Lines replies;
    };
    // The cases run in order and share state. #LOAD gives the later commands a project. #SLOTS
    // 1,3,5 narrows the next #AUTO and #DOWNLOAD to three slots. #SLOTS ALL then restores all ten
    // selected slots that #STATUS checks further down.
    const Case cases[] = {
        { "#VERSION", { "#ACK", std::string("#VERSION VelkorGenKFX ") + core::kVersion, "#OK" } },
        { "#LOAD " + Project(), ok },
        { "#SERIAL OFF", ok },
        { "#BLANK", Concat({ { "#ACK" }, Reports("blank-check", "ok"), { "#OK" } }) },
        { "#ERASE", Concat({ { "#ACK" }, Reports("erase", "ok"), { "#OK" } }) },
        { "#PROGRAM", Concat({ { "#ACK" }, Reports("program", "ok"), { "#OK" } }) },
        { "#VERIFY", Concat({ { "#ACK" }, Reports("verify", "ok"), { "#OK" } }) },
        { "#OPTION", Concat({ { "#ACK" }, Reports("option-write", "ok"), { "#OK" } }) },
        { "#AUTO", Concat({ { "#ACK" }, Reports("auto", "ok"), { "#OK" } }) },
        { "#SLOTS 1,3,5", ok },
        { "#AUTO", { "#ACK", "#SLOT C1 auto ok", "#SLOT C3 auto ok", "#SLOT C5 auto ok", "#OK" } },
        { "#DOWNLOAD",
            { "#ACK", "#SLOT C1 download ok", "#SLOT C3 download ok", "#SLOT C5 download ok",
                "#OK" } },
        { "#SLOTS ALL", ok },
        { "#CANCEL", ok },
        { "#AUTH anything", ok },
    };
    // Each case must give exactly its listed replies, so an extra or missing #SLOT line fails the
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.command), c.replies) << c.command;
    // gtest evaluates the streamed message only when the expectation fails, so `messages[0]` is
    // read only when the list is non-empty.
    EXPECT_TRUE(fixture.ui.messages.empty())
        << "a remote command showed a box: " << fixture.ui.messages[0].text;
    EXPECT_TRUE(InMemo("Remote: #PROGRAM"));

    // #STATUS: the linked slots with their ports, nothing busy, the job.
    const Lines status = Exchange("#STATUS\n");
    // The three lines are #ACK, the #STATUS record and #OK.
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0], "#ACK");
    EXPECT_EQ(status[2], "#OK");
    ASSERT_TRUE(status[1].starts_with("#STATUS "));
    const records::Json json = records::Json::parse(status[1].substr(8));
    ASSERT_EQ(json["linked"].size(), 10u);
    for (int slot = 0; slot < 10; ++slot) {
        EXPECT_EQ(json["linked"][slot]["slot"], slot + 1);
        // Slot numbers in the record start at 1; the port paths from the server start at index 0.
        EXPECT_EQ(json["linked"][slot]["port"], server->PortPaths()[slot]);
    }
    EXPECT_TRUE(json["busy"].empty());
    // Ten slots are selected because the earlier #SLOTS ALL undid #SLOTS 1,3,5.
    EXPECT_EQ(json["selected"].size(), 10u);
    // The record names only the project file, not its folder. `serialNumbers` is false because of
    // the earlier #SERIAL OFF.
    EXPECT_EQ(json["project"], "job.pmw");
    EXPECT_EQ(json["chip"], "KF8F4156QP");
    EXPECT_EQ(json["serialNumbers"], false);

    // #QUIT is acknowledged in full before the station closes the connection.
    EXPECT_EQ(Command("#QUIT"), ok);
    // `Poll` returns false once the station's close has been read.
    RunUntil([&] { return !controller->Poll(); });
    EXPECT_FALSE(controller->Poll()) << "#QUIT closes the connection";
}

// Each #SLOT carries the very record the trace file gets for the slot.
TEST_F(RemoteControl, SlotLinesAreTheTraceRecords)
{
    StartStation();
    Listen();
    Load();
    const std::vector<std::string> lines = Exchange("#AUTO\n");
    std::vector<std::string> slotLines;
    for (const std::string& line : lines)
        if (line.starts_with("#SLOT "))
            slotLines.push_back(line.substr(6));
    const fs::path trace
        = dir / "log" / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now()));
    std::vector<std::string> traced;
    records::ForEachLine(trace.string(), [&](std::string_view line) { traced.emplace_back(line); });
    ASSERT_EQ(slotLines.size(), 10u);
    // Both sides are sorted because slots finish in the order their programmers answer, which
    // changes from run to run.
    std::sort(slotLines.begin(), slotLines.end());
    std::sort(traced.begin(), traced.end());
    EXPECT_EQ(slotLines, traced);
}

TEST_F(RemoteControl, FailedSlotsAreNamedInFail)
{
    sim::ServerSetup setup = Ports(10);
    // Ports are counted from 0, so ports 2 and 4 are slots C3 and C5; their programmers fail with
    // the end "answer".
    setup.ports[2].model.chip.weakCell = 0x10;
    setup.ports[4].model.chip.weakCell = 0x20;
    StartStation(setup);
    Listen();
    Load();
    const std::vector<std::string> replies = Command("#AUTO");
    // Twelve lines: #ACK, ten #SLOT lines and the closing #FAIL.
    ASSERT_EQ(replies.size(), 12u);
    EXPECT_EQ(replies.back(), "#FAIL C3,C5");
    // Each failed slot is reported once. A passing slot such as C1 still gets its own line.
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "#SLOT C3 auto failed:answer"), 1);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "#SLOT C5 auto failed:answer"), 1);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "#SLOT C1 auto ok"), 1);
}

TEST_F(RemoteControl, RefusesWhatItCannotDoAndStaysConnected)
{
    StartStation();
    Listen();
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string reply; // the start of the one reply
    };
    // The line is `kMaxLine` characters, the longest allowed. It is still read, even with its CR
    // LF, while one character more with CR LF is refused as too long. So the CR LF does not count
    // toward the limit.
    const std::string longest = "#" + std::string(app::RemoteSession::kMaxLine - 1, 'X');
    // No project is loaded, so #AUTO and #ERASE both give NO_PROJECT. Every case must be refused
    // with a single #NACK and no #ACK before it.
    const Case cases[] = {
        { "no project yet", "#AUTO\n", "#NACK NO_PROJECT " },
        { "no chip yet", "#ERASE\n", "#NACK NO_PROJECT " },
        { "unknown command", "#FORMAT\n", "#NACK UNKNOWN_COMMAND " },
        { "no command at all", "hello\n", "#NACK UNKNOWN_COMMAND " },
        { "argument where none is taken", "#STATUS now\n", "#NACK BAD_ARGUMENT " },
        { "slot 0", "#SLOTS 0\n", "#NACK BAD_ARGUMENT " },
        { "slot 11", "#SLOTS 11\n", "#NACK BAD_ARGUMENT " },
        { "empty slot item", "#SLOTS 1,,2\n", "#NACK BAD_ARGUMENT " },
        { "no slots", "#SLOTS\n", "#NACK BAD_ARGUMENT " },
        { "serial maybe", "#SERIAL MAYBE\n", "#NACK BAD_ARGUMENT " },
        { "load without a path", "#LOAD\n", "#NACK BAD_ARGUMENT " },
        { "load of a missing file", "#LOAD /nonexistent/job.pmw\n",
            "#NACK BAD_ARGUMENT no project file" },
        { "load of a broken file", "#LOAD " + (dir / "ConfigVkg.ini").string() + "\n",
            "#NACK BAD_ARGUMENT " },
        { "over-long line", std::string(10000, 'A') + "\n", "#NACK LINE_TOO_LONG " },
        { "over-long line with CR", std::string(app::RemoteSession::kMaxLine + 1, 'A') + "\r\n",
            "#NACK LINE_TOO_LONG " },
        { "longest line is read", longest + "\r\n", "#NACK UNKNOWN_COMMAND " },
        { "not UTF-8", "#STATUS \xff\xfe\n", "#NACK NOT_UTF8 " },
        { "overlong UTF-8", "#LOAD \xc0\xaf\n", "#NACK NOT_UTF8 " },
        { "surrogate in UTF-8", "#LOAD \xed\xa0\x80\n", "#NACK NOT_UTF8 " },
        // A path cut at a NUL would load job.pmw under the name "x".
        { "NUL in a path", "#LOAD " + Project() + std::string("\0/x\n", 4),
            "#NACK BAD_ARGUMENT lines hold no control bytes (0x00 at byte " },
        { "TAB between command and argument", "#SERIAL\tON\n", "#NACK BAD_ARGUMENT lines hold no control bytes (0x09" },
        { "CR inside the line", "#SLOTS 1\r2\n", "#NACK BAD_ARGUMENT lines hold no control bytes (0x0D" },
        { "escape", "#VERSION\x1b[2J\n", "#NACK BAD_ARGUMENT lines hold no control bytes (0x1B" },
        { "DEL", "#VERSION\x7f\n", "#NACK BAD_ARGUMENT lines hold no control bytes (0x7F" },
    };
    // After every refusal #VERSION must still give its three lines, so no bad input closes or
    // desynchronises the connection.
    for (const Case& c : cases) {
        const std::vector<std::string> replies = Exchange(c.bytes);
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_TRUE(replies[0].starts_with(c.reply)) << c.name << ": " << replies[0];
        EXPECT_EQ(Command("#VERSION").size(), 3u) << c.name << ": the connection stays usable";
    }
    // Both ways of asking for serial numbers here were refused, so the setting stays off.
    EXPECT_TRUE(st.controls.ChkBoxPCSN == false);
    // Neither the missing file, the broken file nor the path cut at a NUL loaded anything.
    EXPECT_FALSE(st.shared.chipConfirmed) << "a broken project changes nothing";
    EXPECT_TRUE(fixture.ui.messages.empty());
    // Lines sent in one go are answered in order.
    EXPECT_EQ(Summaries(Exchange("#SLOTS 2\r\n#SERIAL ON\n#VERSION\n", 3)).size(), 7u);
    // The three lines sent together give 2 + 2 + 3 replies, and #SERIAL ON among them took effect.
    EXPECT_TRUE(st.controls.ChkBoxPCSN);
}

TEST_F(RemoteControl, ASealedJobLoadsOnlyWhenItsSealHolds)
{
    // One programmer is enough; the test is about whether loads are accepted or refused.
    StartStation(Ports(1));
    Listen();
    Load();
    const seal::SigningKey engineer = test::NewKey("Wang Lei");
    fs::create_directory(dir / "trusted-keys");
    // The engineer's key pair goes into the trusted-keys folder, so the sealed copy below can be
    // checked against it.
    ASSERT_EQ(seal::WriteKeyPair((dir / "trusted-keys" / "engineer").string(), engineer), "");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(data::ReadWholeFile(Project(), bytes));
    const std::vector<std::uint8_t> sealed = test::Sealed(bytes, engineer);
    std::vector<std::uint8_t> edited = sealed;
    // Flipping one bit inside the sealed file breaks its signature. The saved project is expected
    // to be longer than 4,000 bytes.
    edited[4000] ^= 0x01;
    const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& b) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return (dir / name).string();
    };
    // The checksum of the image loaded now; it must be unchanged after the refused load.
    const std::uint32_t acc = st.images.FlashAcc32;
    const std::vector<std::string> refused = Command("#LOAD " + write("edited.pmw", edited));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].starts_with("#NACK BAD_ARGUMENT "));
    EXPECT_NE(refused[0].find("Sealed job refused: signature does not match"), std::string::npos)
        << refused[0];
    EXPECT_FALSE(st.production.job);
    EXPECT_EQ(st.images.FlashAcc32, acc) << "the loaded job stays";

    // Loading the intact sealed copy starts production mode under its file name.
    ASSERT_EQ(Command("#LOAD " + write("sealed.pmw", sealed)),
        (std::vector<std::string> { "#ACK", "#OK" }));
    ASSERT_TRUE(st.production.job);
    EXPECT_EQ(st.production.job->name, "sealed.pmw");
    // Only another sealed job replaces it until the engineer unlocks it.
    EXPECT_EQ(Command("#LOAD " + Project()),
        (std::vector<std::string> { "#NACK LOCKED 生产模式: only another sealed job replaces the "
                                    "sealed job; Unlock needs the engineer's password" }));
    // A refused plain load leaves production mode active.
    EXPECT_TRUE(st.production.Active());
    // Setting `unlocked` directly stands for the engineer's password, so a plain #LOAD is allowed
    // again.
    st.production.unlocked = true;
    Load();
    EXPECT_FALSE(st.production.job) << "a plain job ends production mode";

    // Under the station policy's SealedJobsOnly a plain job is not loaded.
    st.policy.sealedJobsOnly = true;
    // The policy folder is set along with the flag, and the refusal comes from the policy and not
    // from a lock.
    st.policy.folder = (dir / "policy/").string();
    const std::vector<std::string> plain = Command("#LOAD " + Project());
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0].starts_with("#NACK BAD_ARGUMENT ")) << plain[0];
    EXPECT_NE(plain[0].find("only sealed jobs open on this station"), std::string::npos) << plain[0];
}

TEST_F(RemoteControl, BusyCancelAndADroppedController)
{
    // The 30 ms wire delay keeps the ten programmers busy long enough for the following commands
    // to arrive mid-run.
    StartStation(Ports(10, 30ms));
    Listen();
    Load();
    controller->lines.clear();
    controller->Send("#AUTO\n");
    RunUntil([&] {
        controller->Poll(1);
        return !controller->lines.empty();
    });
    // Lines were cleared after the load, so the only line so far must be the #AUTO's own #ACK.
    ASSERT_EQ(controller->lines, std::vector<std::string> { "#ACK" });
    for (const std::string& command : { std::string("#AUTO"), std::string("#PROGRAM"),
             "#LOAD " + Project(), std::string("#SLOTS 1"), std::string("#SERIAL ON") }) {
        // Operations, loads and settings are all refused while slots run, each with one #NACK
        // naming the busy slots.
        const std::vector<std::string> busy = Command(command);
        ASSERT_EQ(busy.size(), 1u) << command;
        EXPECT_TRUE(busy[0].starts_with("#NACK BUSY C1,C2,C3,C4,C5,C6,C7,C8,C9,C10 running"))
            << busy[0];
    }
    const std::vector<std::string> status = Exchange("#STATUS\n");
    ASSERT_EQ(status.size(), 3u);
    // #STATUS is answered while busy and lists all ten running slots.
    EXPECT_EQ(records::Json::parse(status[1].substr(8))["busy"].size(), 10u);

    // #CANCEL ends every slot as failed and the run with #FAIL, once.
    const std::vector<std::string> cancelled = Command("#CANCEL");
    EXPECT_EQ(cancelled,
        Concat({ { "#ACK" }, Reports("auto", "failed:cancelled"),
            { "#FAIL C1,C2,C3,C4,C5,C6,C7,C8,C9,C10" } }));
    // Leaves time for any late programmer answers, so a second end line after the cancel would
    // show up below.
    loop.RunFor(300ms);
    controller->Poll();
    // Seven end lines: the five BUSY refusals, the #OK of #STATUS and the single #FAIL.
    EXPECT_EQ(std::count_if(controller->lines.begin(), controller->lines.end(), Ends), 5 + 1 + 1)
        << "nothing more after the #FAIL";

    // A controller that goes away mid-run leaves the operations running.
    controller->Send("#AUTO\n");
    // Waits only until some operation has started, then drops the controller in the middle of the
    // run.
    RunUntil([&] { return AllIdle() == false; });
    // Destroying the controller closes its socket while the slots are still running.
    controller.reset();
    ASSERT_TRUE(RunUntil([&] { return AllIdle(); }));
    for (int slot = 0; slot < 10; ++slot) {
        // Every slot finished its "auto" operation and passed, even though nobody was left to read
        // the reports.
        ASSERT_TRUE(app->Records().LastOperation(slot).has_value());
        EXPECT_TRUE(app->Records().LastOperation(slot)->ok) << slot;
        EXPECT_EQ(app->Records().LastOperation(slot)->operation, "auto");
    }
    // The next controller finds the station idle.
    Connect();
    EXPECT_EQ(Command("#AUTO"), Concat({ { "#ACK" }, Reports("auto", "ok"), { "#OK" } }));
}

// A sealed job that asks for its checksum: the controller gives it with
// #CHECKSUM before any command that programs parts; production mode keeps
// the serial-number setting as sealed.
TEST_F(RemoteControl, ASealedJobWantsItsChecksumFirstAndKeepsItsSettings)
{
    StartStation(Ports(2));
    Listen();
    Load();
    core::SealedJob job;
    job.name = "job.pmw";
    // The sealed job is set directly rather than loaded. Its checksum is the loaded image's, so
    // the right answer below is known.
    job.checksum = st.images.FlashAcc32;
    job.askChecksum = true;
    st.production.job = job;
    // Eight lowercase hex digits, the form the station accepts for this checksum.
    const std::string right = core::Format("%08x", job.checksum);
    struct Case
    {
        std::string line;
        std::string reply; // the start of the first reply
    };
    // The cases run in order. Operations are refused until the right #CHECKSUM arrives. A
    // malformed or wrong checksum is refused without unlocking anything. #SERIAL OFF is
    // acknowledged because it matches the sealed setting, while #SERIAL ON would change it and is
    // LOCKED.
    const Case cases[] = {
        { "#AUTO", "#NACK CHECKSUM_NEEDED the sealed job job.pmw needs its checksum" },
        { "#PROGRAM", "#NACK CHECKSUM_NEEDED " },
        { "#OPTION", "#NACK CHECKSUM_NEEDED " },
        { "#DOWNLOAD", "#NACK CHECKSUM_NEEDED " },
        { "#CHECKSUM", "#NACK BAD_ARGUMENT " },
        { "#CHECKSUM " + app::ChecksumText(job.checksum + 1), "#NACK CHECKSUM_MISMATCH " },
        { "#SERIAL ON", "#NACK LOCKED " },
        { "#SERIAL OFF", "#ACK" }, // as sealed: no change
        { "#CHECKSUM 1A2B3C4", "#NACK BAD_ARGUMENT " },
        { "#CHECKSUM " + right, "#ACK" },
        { "#AUTO", "#ACK" },
        { "#VERIFY", "#ACK" },
    };
    for (const Case& c : cases) {
        const std::vector<std::string> replies = Command(c.line);
        ASSERT_FALSE(replies.empty()) << c.line;
        EXPECT_TRUE(replies[0].starts_with(c.reply)) << c.line << ": " << replies[0];
        // Any reply that starts with #ACK must end with #OK, so no accepted command may fail its
        // run.
        EXPECT_FALSE(replies[0].starts_with("#ACK") && replies.back() != "#OK")
            << c.line << ": " << replies.back();
    }
    // Serial numbers stay off after all the cases, since only the refused #SERIAL ON would have
    // turned them on.
    EXPECT_FALSE(st.controls.ChkBoxPCSN);
    EXPECT_TRUE(fixture.ui.questions.empty())
        << "nobody at the screen is asked for a remote command";
}

TEST_F(RemoteControl, OneControllerAtATime)
{
    StartStation();
    Listen();
    EXPECT_EQ(Command("#VERSION").size(), 3u);
    // A second connection while the first is still open.
    Controller second(remote->Address());
    // The first `Poll` collects the refusal; the second reports whether the station has closed the
    // connection as well.
    RunUntil([&] {
        second.Poll();
        return !second.Poll();
    });
    EXPECT_EQ(
        second.lines, std::vector<std::string> { "#NACK BUSY another controller is connected" });
    EXPECT_EQ(Command("#VERSION").size(), 3u) << "the first controller keeps its connection";
}

TEST_F(RemoteControl, ATokenIsAskedFirstAndRequiredOffLoopback)
{
    // The configured token is written with spaces around it, so matching must ignore them. A
    // one-character-short or one-character-long token must not match.
    StartStation(Ports(1), "[Remote]\r\nToken = s3cret \r\n");
    Listen();
    EXPECT_EQ(Command("#STATUS"),
        std::vector<std::string> { "#NACK NOT_AUTHORISED send #AUTH TOKEN first" });
    // Both a prefix of the token and the token with an extra character are refused.
    EXPECT_EQ(
        Command("#AUTH s3cre"), std::vector<std::string> { "#NACK NOT_AUTHORISED wrong token" });
    EXPECT_EQ(
        Command("#AUTH s3cret!"), std::vector<std::string> { "#NACK NOT_AUTHORISED wrong token" });
    EXPECT_EQ(Command("#AUTH s3cret"), (std::vector<std::string> { "#ACK", "#OK" }));
    EXPECT_EQ(Command("#STATUS").size(), 3u);
    for (const std::string& line : fixture.ui.memo)
        EXPECT_EQ(line.find("s3cret"), std::string::npos)
            << "the token stays out of the memo: " << line;
    // A new connection starts unauthorised again (once the station has
    // seen the first one go: until then a newcomer is the second one).
    controller.reset();
    // The station must notice the first connection closing before a new one comes in; otherwise
    // the newcomer would be refused as the second controller.
    ASSERT_TRUE(RunUntil([&] {
        return std::any_of(
            fixture.ui.memo.begin(), fixture.ui.memo.end(), [](const std::string& line) {
                return line.find("Remote controller disconnected") != std::string::npos;
            });
    }));
    Connect();
    EXPECT_EQ(Command("#VERSION"),
        std::vector<std::string> { "#NACK NOT_AUTHORISED send #AUTH TOKEN first" });
}

TEST_F(RemoteControl, AnAddressOffLoopbackNeedsAToken)
{
    StartStation(Ports(1));
    // A wildcard address without a configured token is refused. The reason is returned and also
    // written to the memo.
    const std::string refused = remote->Start("0.0.0.0:0");
    EXPECT_NE(refused.find("Token="), std::string::npos) << refused;
    EXPECT_FALSE(remote->Listening());
    EXPECT_TRUE(InMemo("Remote control off: " + refused + "."));

    // A second remote control is made after the config gains a token and a listen address. An
    // empty address in `Start` then takes the configured one.
    app::RemoteControl withToken(*app, st, loop);
    std::ofstream(dir / "ConfigVkg.ini", std::ios::app)
        << "[Remote]\r\nToken=abc\r\nListen=0.0.0.0:0\r\n";
    EXPECT_EQ(withToken.Start(""), "");
    EXPECT_TRUE(withToken.Listening());
    EXPECT_EQ(withToken.Address().host, "0.0.0.0");
}

TEST_F(RemoteControl, AUnixSocketServesAndIsRemovedAfterwards)
{
    StartStation(Ports(1));
    const fs::path socket = dir / "remote.sock";
    Listen("unix:" + socket.string());
    EXPECT_EQ(Command("#VERSION").size(), 3u);
    controller.reset();
    remote.reset();
    // Destroying the remote control removes the socket file it created.
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(RemoteControl, AThousandCommandsLeaveNoDescriptorOrMemoryBehind)
{
    StartStation(Ports(2));
    Listen();
    Load();
    // The second field of `/proc/self/statm` is resident pages. Multiplying by the page size in
    // KiB gives KiB; with 4,096-byte pages that is pages × 4.
    auto residentKiB = [] {
        std::ifstream statm("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return resident * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    // Every tenth command an operation on both programmers.
    const char* commands[] = { "#STATUS", "#VERSION", "#SLOTS ALL", "#BOGUS", "#STATUS now",
        "#SERIAL OFF", "#STATUS", "#AUTH x", "#CANCEL", "#BLANK" };
    // A warm-up of 100 commands, so that allocations and descriptors made once are in place before
    // the baseline is taken.
    for (int i = 0; i < 100; ++i)
        Command(commands[i % 10]);
    // The baseline is taken after the warm-up and compared after the 1,000 commands and 50
    // reconnects.
    const int descriptors = OpenDescriptors();
    const long resident = residentKiB();
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(Ends(Command(commands[i % 10]).back())) << i;
    // Connections come and go as well.
    for (int i = 0; i < 50; ++i) {
        // #QUIT answers #ACK and #OK, then the loop waits until the station closes the connection
        // before opening the next one.
        ASSERT_EQ(Command("#QUIT").size(), 2u);
        ASSERT_TRUE(RunUntil([&] { return !controller->Poll(1); }));
        Connect();
    }
    ASSERT_EQ(Command("#VERSION").size(), 3u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The sanitizers hold freed memory back; elsewhere 1,000 commands must
    // not add more than noise.
    if (!kSanitized) {
        // The bound is 1,024 KiB, or 1 MiB, of resident growth over the baseline.
        EXPECT_LT(residentKiB() - resident, 1024);
    }
}

} // namespace
} // namespace vk
