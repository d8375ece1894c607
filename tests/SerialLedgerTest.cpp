// The serial-number ledger: numbers reserved together, never twice (across
// processes, crashes and faults of the file system), and the import of an
// older JSON-lines ledger.
#include "records/SerialLedger.h"
#include "records/Trace.h"
#include "support/LedgerSettles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vk {
namespace {

// Two jobs' series, as the station names them.
const records::SerialSeries kJobSeries { "job.pmw", "KF8F4156QP", 0xFFF0 };
// Shares chip and start address with kJobSeries and differs only in its first field; the first
// test expects it to start again at 0x100 while job.pmw already holds 0x100 to 0x108.
const records::SerialSeries kOtherSeries { "other.pmw", "KF8F4156QP", 0xFFF0 };

namespace fs = std::filesystem;
using records::SerialClaim;
using records::SerialLedger;

// Each test gets a directory of its own under the system's temporary folder. The helpers below
// open the ledger there, build claims and run work in forked children for what would change the
// whole test process.
class SerialLedgerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the run counter together keep the directories of tests in one
        // process, and of test processes running side by side, apart.
        dir = fs::temp_directory_path() / ("vk-ledger-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        // Clears anything left under the same name by an earlier run, so every test starts from an
        // empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Owner rights are added to the directory before removal, so a test that narrowed them
        // does not leave it behind.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    // A failed open is recorded as a test failure with its reason, but the null pointer is still
    // returned, so callers that go on must assert on it. When given, notes collects what Open
    // reports, such as the notes of an import.
    std::unique_ptr<SerialLedger> Open(std::vector<std::string>* notes = nullptr)
    {
        std::string error;
        std::unique_ptr<SerialLedger> ledger = SerialLedger::Open(dir.string(), error, notes);
        EXPECT_TRUE(ledger) << error;
        return ledger;
    }

    // Claims use slot indexes from 0, each with the port /dev/ttyUSB<index>. For example, Slots(3)
    // gives 0, 1 and 2 on ttyUSB0 to ttyUSB2.
    static std::vector<SerialClaim> Slots(int count)
    {
        std::vector<SerialClaim> claims;
        for (int slot = 0; slot < count; ++slot)
            claims.push_back({ slot, "/dev/ttyUSB" + std::to_string(slot) });
        return claims;
    }

    // Every reservation made through here is in kJobSeries, with host cell3 and a fixed time.
    // first is the wanted first number and step the distance between the numbers handed to
    // consecutive slots.
    static records::Reservation Reserve(SerialLedger& ledger, std::uint32_t first, std::uint32_t step, int slots)
    {
        return ledger.Reserve(kJobSeries, first, step, Slots(slots), "cell3", "2024-05-01T08:00:00");
    }

    // Reads through a newly opened ledger rather than the caller's handle. The result is a set, so
    // order is lost and a repeated number would appear only once.
    std::set<std::uint32_t> Numbers()
    {
        std::string error;
        std::set<std::uint32_t> numbers;
        for (const records::SerialEntry& e : Open()->List("job.pmw", error))
            numbers.insert(e.number);
        EXPECT_EQ(error, "");
        return numbers;
    }

    // Runs work in a child process (for what changes the whole process:
    // its user, its file-size limit, a kill); its exit status.
    static int InChild(const std::function<int()>& work)
    {
        // The child leaves through _exit with the work's result, so it never returns into the test
        // framework and runs no exit handlers or stdio flushes of its own.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(work());
        int status = 0;
        ::waitpid(child, &status, 0);
        // A normal exit gives its code. A death by signal gives 128 plus the signal number, which
        // the crash tests compare with 128 + SIGKILL.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs work in a child process and returns what it answered, through a
    // pipe (the child may not be allowed to write any file).
    static std::string AnswerOfChild(const std::function<std::string()>& work)
    {
        // fds[0] is the read end and fds[1] the write end. The child inherits both.
        int fds[2];
        if (::pipe(fds) != 0)
            return "no pipe";
        const int status = InChild([&] {
            ::close(fds[0]);
            // The work runs after the child has closed its copy of the read end. Whatever the work
            // changed, such as the user or the file-size limit, applies only to the child.
            const std::string answer = work();
            // One write must carry the whole answer. A short or failed write turns into exit code
            // 1, which the parent reports as a failure.
            const bool sent = ::write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
            return sent ? 0 : 1;
        });
        ::close(fds[1]);
        // InChild has already waited for the child, and the parent closed its own write end, so
        // reading stops at end of file once the child's data is drained.
        std::string answer;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        // Any non-zero status replaces the text, including _exit(3) from a failed user switch. The
        // caller's check for "refused: " then fails and shows why.
        return status == 0 ? answer : "the child failed";
    }

    // Shared by every fixture instance in the process, so each test's directory name differs.
    static inline int runs = 0;
    fs::path dir;
};

// Runs the shared settle checks from support/LedgerSettles.h against a freshly opened, empty
// ledger.
TEST_F(SerialLedgerTest, ASettleThatChangesNothingSaysWhy)
{
    const std::unique_ptr<SerialLedger> ledger = Open();
    ASSERT_TRUE(ledger);
    test::ExpectSettlesThatChangeNothingAreReported(*ledger);
}

TEST_F(SerialLedgerTest, ReservesEverySlotTogetherAndSettlesEachOne)
{
    const std::unique_ptr<SerialLedger> ledger = Open();
    // First 0x100 with step 2 over three slots gives 0x100, 0x102 and 0x104.
    const records::Reservation first = Reserve(*ledger, 0x100, 2, 3);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.numbers, (std::vector<std::uint32_t> { 0x100, 0x102, 0x104 }));
    // A first number already taken continues after the highest.
    const records::Reservation second = Reserve(*ledger, 0x100, 2, 2);
    ASSERT_TRUE(second.ok) << second.error;
    // The highest is 0x104, so with step 2 the next two are 0x106 and 0x108.
    EXPECT_EQ(second.numbers, (std::vector<std::uint32_t> { 0x106, 0x108 }));
    // An empty string means the settle was accepted. The chip text passed here is what
    // rows[0].chip shows later.
    EXPECT_EQ(ledger->Settle("job.pmw", 0x100, records::SerialState::Written, "KF8F4156QP"), "");
    EXPECT_EQ(ledger->Settle("job.pmw", 0x102, records::SerialState::Void, "KF8F4156QP"), "");
    // Another series has numbers of its own.
    EXPECT_EQ(ledger->Reserve(kOtherSeries, 0x100, 1, Slots(1), "cell3", "t").numbers,
        (std::vector<std::uint32_t> { 0x100 }));

    std::string error;
    const std::vector<records::SerialEntry> rows = ledger->List("job.pmw", error);
    // Five rows: three from the first reservation and two from the second. The other.pmw row is
    // not listed under job.pmw.
    ASSERT_EQ(rows.size(), 5u) << error;
    EXPECT_EQ(rows[0].state, "written");
    EXPECT_EQ(rows[0].chip, "KF8F4156QP");
    EXPECT_EQ(rows[1].state, "void");
    EXPECT_EQ(rows[2].state, "reserved");
    // The third claim was index 2 on /dev/ttyUSB2, yet the row reads slot 3. The listed slot is
    // one above the claim's index.
    EXPECT_EQ(rows[2].slot, 3);
    EXPECT_EQ(rows[2].port, "/dev/ttyUSB2");
    EXPECT_EQ(rows[2].host, "cell3");
    // The highest is the last number handed out, whatever state the earlier numbers were settled
    // to.
    EXPECT_EQ(ledger->Highest(kJobSeries, error), 0x108u);
    // With no series given, List returns every series: five job.pmw rows plus one other.pmw row
    // make 6.
    EXPECT_EQ(ledger->List(std::nullopt, error).size(), 6u);
}

// Every fault leaves the slots unstarted with a reason, and the numbers
// already recorded stay.
TEST_F(SerialLedgerTest, AReservationThatCannotBeWrittenIsRefusedWhole)
{
    struct Case
    {
        const char* name;
        // Takes the case's own folder, not the fixture's directory.
        std::function<void(const fs::path&)> prepare; // in the test's process
        std::function<void()> inChild; // in the child, before it reserves
        std::uint32_t first;
        // Text the refusal must contain. The empty string of the read-only case matches any
        // reason, since find("") finds it at 0.
        const char* reason;
    };
    const auto noop = [] { };
    // The last case asks for three numbers from 0xFFFFFFFE with step 1. The third would lie past
    // 0xFFFFFFFF, so the whole reservation must be refused.
    const Case cases[] = {
        { "log folder is a file",
            [](const fs::path& folder) {
                // The ledger folder is replaced by a regular file of the same name.
                fs::remove_all(folder);
                std::ofstream(folder) << "x";
            },
            noop, 0x200, "is no folder" },
        { "ledger path is a directory",
            [](const fs::path& folder) {
                // The database file is replaced by a directory of the same name.
                fs::remove(folder / records::kSerialLedgerDatabase);
                fs::create_directories(folder / records::kSerialLedgerDatabase);
            },
            noop,
            0x200, "it is no file" },
        { "read-only folder",
            [](const fs::path& folder) { fs::permissions(folder, fs::perms(0555)); },
            // Root writes anywhere: the child drops to an ordinary user.
            [] {
                // As root, the group is dropped before the user, because after setuid the process
                // may no longer change its group. Failing either exits with 3, which shows up as
                // "the child failed".
                if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    ::_exit(3);
            },
            0x200, "" },
        { "disk full",
            [](const fs::path&) { },
            [] {
                // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of
                // killing the child.
                std::signal(SIGXFSZ, SIG_IGN);
                // A soft and hard limit of 0 makes any write that would grow a file fail.
                const rlimit limit { 0, 0 };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            },
            0x200, "disk" },
        { "series would pass 0xFFFFFFFF", [](const fs::path&) { }, noop, 0xFFFFFFFE, "would pass 0xFFFFFFFF" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in a subfolder named after it, so a damaged folder does not affect the
        // next case.
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        {
            std::string error;
            const std::unique_ptr<SerialLedger> ledger = SerialLedger::Open(folder.string(), error);
            ASSERT_TRUE(ledger) << error;
            // One number, 0x100, is recorded before the fault. The check at the end of the loop
            // expects it still to be there.
            ASSERT_TRUE(Reserve(*ledger, 0x100, 1, 1).ok);
        }
        // prepare damages the folder from the test process. inChild's changes to the user and to
        // limits stay inside the child.
        c.prepare(folder);
        const std::string reason = AnswerOfChild([&] {
            c.inChild();
            std::string error;
            const std::unique_ptr<SerialLedger> ledger = SerialLedger::Open(folder.string(), error);
            // A failed open is turned into a refused reservation carrying its error, so both ways
            // of failing answer in the same form.
            const records::Reservation r = ledger ? Reserve(*ledger, c.first, 1, 3) : records::Reservation { false, error, {} };
            return r.ok ? std::string("reserved") : "refused: " + r.error;
        });
        // "refused: " is nine characters, so a longer answer means the reason after it is not
        // empty.
        EXPECT_TRUE(reason.starts_with("refused: ") && reason.size() > 9) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Restores the owner's rights taken by the read-only case, so the ledger can be reopened
        // and the folder removed.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        // The first two cases leave no regular database file to reopen, so the check is skipped
        // for them.
        if (fs::is_regular_file(folder / records::kSerialLedgerDatabase)) {
            std::string error;
            const std::unique_ptr<SerialLedger> ledger = SerialLedger::Open(folder.string(), error);
            ASSERT_TRUE(ledger) << error;
            // Exactly the 0x100 row recorded before the fault.
            EXPECT_EQ(ledger->List(std::nullopt, error).size(), 1u) << "nothing reserved, nothing lost";
        }
    }
}

TEST_F(SerialLedgerTest, TwoProcessesReservingAtOnceNeverShareANumber)
{
    // The ledger file exists before either child starts, so both children open an existing file.
    Open();
    constexpr int kRounds = 40;
    constexpr int kSlots = 3;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Each child writes to its own file, so the two never interleave their output.
            std::ofstream out(dir / ("numbers-" + std::to_string(child)));
            for (int round = 0; round < kRounds; ++round) {
                // Each round opens the ledger as a station's command does,
                // both starting from the same first number.
                std::string error;
                const std::unique_ptr<SerialLedger> ledger = SerialLedger::Open(dir.string(), error);
                // Both children ask for three numbers from 0x100 in every round. The ledger has to
                // move each one past whatever the other already holds.
                const records::Reservation r = ledger ? Reserve(*ledger, 0x100, 1, kSlots) : records::Reservation {};
                // Any refusal exits with 1, which the parent's status check reports.
                if (!r.ok)
                    ::_exit(1);
                for (const std::uint32_t n : r.numbers)
                    out << n << '\n';
            }
            // The stream is closed before _exit, because _exit would not flush what the stream
            // still buffers.
            out.close();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every reservation succeeded";
    }
    std::set<std::uint32_t> handedOut;
    int count = 0;
    for (int child = 0; child < 2; ++child) {
        std::ifstream in(dir / ("numbers-" + std::to_string(child)));
        // count includes repeats while the set does not. If a number was handed to both children,
        // the set falls below 2 × 40 × 3 = 240.
        for (std::uint32_t n = 0; in >> n; ++count)
            handedOut.insert(n);
    }
    EXPECT_EQ(count, 2 * kRounds * kSlots);
    EXPECT_EQ(handedOut.size(), std::size_t { 2 * kRounds * kSlots }) << "a number was handed to both";
    // The ledger holds exactly the numbers the children reported, with none missing and none
    // extra.
    EXPECT_EQ(Numbers(), handedOut);
}

// A station killed between the reservation and the programming: the number
// stays reserved and the next start continues after it.
TEST_F(SerialLedgerTest, ANumberReservedBeforeACrashIsNeverHandedOutAgain)
{
    // The child reserves 0x100 and 0x101, then dies by SIGKILL with no destructor run. Its return
    // 2 is never reached.
    const int status = InChild([&] {
        std::string error;
        const std::unique_ptr<SerialLedger> ledger = SerialLedger::Open(dir.string(), error);
        if (!ledger || !Reserve(*ledger, 0x100, 1, 2).ok)
            return 1;
        ::kill(::getpid(), SIGKILL);
        return 2;
    });
    ASSERT_EQ(status, 128 + SIGKILL);
    const std::unique_ptr<SerialLedger> ledger = Open();
    std::string error;
    const std::vector<records::SerialEntry> rows = ledger->List("job.pmw", error);
    ASSERT_EQ(rows.size(), 2u) << error;
    // rows[1] is 0x101, still reserved because nothing settled it.
    EXPECT_EQ(rows[1].state, "reserved");
    // A new reservation from 0x100 gets 0x102, past both numbers the dead process held.
    EXPECT_EQ(Reserve(*ledger, 0x100, 1, 1).numbers, (std::vector<std::uint32_t> { 0x102 }));
}

TEST_F(SerialLedgerTest, AnOldJsonLinesLedgerIsImportedOnceWithItsDamageReported)
{
    const fs::path old = dir / records::kJsonSerialLedger;
    {
        std::ofstream out(old);
        out << records::LedgerLine({ "2024-05-01T08:00:00", "job.pmw", 1, 0x1000 }) << '\n';
        // A torn line that the next record was appended to.
        out << R"({"time":"2024-05-01T08:00:01","proj)"
            << records::LedgerLine({ "2024-05-01T08:00:02", "job.pmw", 2, 0x202E }) << '\n';
        out << "garbage\n";
        out << records::LedgerLine({ "2024-05-01T08:00:03", "other.pmw", 1, 7 }) << '\n';
        // A torn last line.
        out << R"({"time":"2024-05-01T08:00:04","project":"job.pmw","slot":1,"ser)";
    }
    std::vector<std::string> notes;
    const std::unique_ptr<SerialLedger> ledger = Open(&notes);
    // One summary note plus one note for each damaged line: 2, 3 and 5.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_NE(notes[0].find("3 serial numbers taken over from " + old.string()), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("line 2: torn, the whole record after the tear was taken over"), std::string::npos)
        << notes[1];
    EXPECT_NE(notes[2].find("line 3: no ledger record"), std::string::npos) << notes[2];
    EXPECT_NE(notes[3].find("line 5: no ledger record"), std::string::npos) << notes[3];
    EXPECT_FALSE(fs::exists(old));
    // The old file is renamed with .imported, which is why opening again finds nothing to import.
    EXPECT_TRUE(fs::exists(old.string() + ".imported"));

    std::string error;
    EXPECT_EQ(ledger->Highest(kJobSeries, error), 0x202Eu) << "the number after the tear is not lost";
    ASSERT_EQ(ledger->List("other.pmw", error).size(), 1u);
    EXPECT_EQ(ledger->List("other.pmw", error)[0].number, 7u);
    // Taken-over rows carry the state "imported". rows[0] is 0x1000.
    EXPECT_EQ(ledger->List("job.pmw", error)[0].state, "imported");
    // A reservation from 0x1000 continues after the imported highest, 0x202E, so it gets 0x202F.
    EXPECT_EQ(Reserve(*ledger, 0x1000, 1, 1).numbers, (std::vector<std::uint32_t> { 0x202F }));
    // Opened again: nothing more to import.
    notes.clear();
    Open(&notes);
    EXPECT_TRUE(notes.empty());
}

} // namespace
} // namespace vk

namespace vk {
namespace {

// A job name of 128 characters. Every part test counts under it.
const std::string kJob = std::string(128, 'c');

// The parts a ledger has counted against the job (reserved and kept).
std::uint64_t Counted(records::Ledger& ledger)
{
    // Returns kept plus reserved for kJob. The error is checked only when kJob is absent, and the
    // result is then 0.
    std::string error;
    for (const records::JobCount& c : ledger.Counts(error))
        if (c.job == kJob)
            return c.kept + c.reserved;
    EXPECT_EQ(error, "");
    return 0;
}

// What is left, limit minus counted, is split evenly and the remainder goes to the first claims.
// For 0 of 10 among 4, that is 10 / 4 = 2 with 2 left over, giving 3, 3, 2, 2. For 7 of 10, 3
// remain for 4 claims: 1, 1, 1, 0. Counted at or above the limit gives zeros, and no claims give
// an empty list.
TEST(PartShares, DivideWhatTheLimitLeavesAmongTheClaims)
{
    const struct
    {
        std::uint64_t counted, limit;
        std::size_t claims;
        std::vector<std::uint64_t> shares;
    } cases[] = {
        { 7, 10, 4, { 1, 1, 1, 0 } },
        { 0, 10, 4, { 3, 3, 2, 2 } },
        { 0, 999999999, 3, { 333333333, 333333333, 333333333 } },
        { 10, 10, 2, { 0, 0 } },
        { 12, 10, 2, { 0, 0 } },
        { 0, 5, 0, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(records::PartShares(c.counted, c.limit, c.claims), c.shares)
            << c.counted << " of " << c.limit << " among " << c.claims;
}

// Shares in the local ledger: one row of several parts per programmer,
// counted by the one-by-one reservations as well, and shown by Counts.
TEST_F(SerialLedgerTest, SharesDivideWhatTheLimitLeaves)
{
    const std::unique_ptr<SerialLedger> ledger = Open();
    ASSERT_TRUE(ledger);
    // Under a limit of 100, all seven slots get a part, and each part is then settled as kept.
    const records::PartReservation kept = ledger->ReserveParts(kJob, 100, Slots(7), "cell3", "t");
    for (const std::int64_t part : kept.parts)
        ledger->SettlePart(part, records::PartState::Kept);
    // Under a limit of 10 with 7 kept, 3 remain for four programmers: 1, 1, 1, 0.
    const records::PartReservation shares = ledger->ReserveShares(kJob, 10, Slots(4), "cell3", "t");
    ASSERT_TRUE(shares.ok) << shares.error;
    EXPECT_EQ(shares.counted, 7u);
    EXPECT_EQ(shares.shares, (std::vector<std::uint64_t> { 1, 1, 1, 0 }));
    // Three parts, as many as there are programmers with a share that is not zero.
    EXPECT_EQ(shares.parts.size(), 3u);
    // 7 kept plus the 3 just reserved fill the limit of 10.
    EXPECT_EQ(Counted(*ledger), 10u);
    // A one-by-one reservation sees the limit already filled and gets no part.
    EXPECT_TRUE(ledger->ReserveParts(kJob, 10, Slots(1), "cell3", "t").parts.empty());
    const records::PartReservation none = ledger->ReserveShares(kJob, 10, Slots(2), "cell3", "t");
    EXPECT_EQ(none.shares, (std::vector<std::uint64_t> { 0, 0 }));
    EXPECT_TRUE(none.parts.empty());
}

// A ledger file of an earlier version (the serials table only) is upgraded
// in place: its numbers stay and the parts of sealed jobs can be counted.
// A file of a newer version is refused and left as it is.
TEST_F(SerialLedgerTest, AnOldLedgerFileIsUpgradedInPlaceAndANewerOneRefused)
{
    const std::string path = (dir / records::kSerialLedgerDatabase).string();
    // Opens the file directly with SQLite, runs the statements and closes it. An ASSERT inside
    // leaves only the lambda, not the test.
    const auto run = [&path](const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // The file has the serials table only, with no schema version set, and holds one written row,
    // 4096.
    run("CREATE TABLE serials (series TEXT NOT NULL, number INTEGER NOT NULL, state TEXT NOT NULL, "
        "host TEXT NOT "
        "NULL DEFAULT '', slot INTEGER NOT NULL, port TEXT NOT NULL DEFAULT '', time TEXT NOT "
        "NULL, chip TEXT NOT "
        "NULL DEFAULT '', UNIQUE (series, number));"
        "INSERT INTO serials VALUES ('job.pmw', 4096, 'written', 'old', 1, 'p', 't', 'c')");
    {
        const std::unique_ptr<SerialLedger> ledger = Open();
        ASSERT_TRUE(ledger);
        EXPECT_EQ(Numbers(), (std::set<std::uint32_t> { 4096 }));
        // The upgraded file keeps 4096 taken, so the next number is 4097.
        EXPECT_EQ(Reserve(*ledger, 4096, 1, 1).numbers, std::vector<std::uint32_t> { 4097 });
        // Parts can be reserved after the upgrade, although the serials-only file had nowhere to
        // keep them.
        const records::PartReservation parts = ledger->ReserveParts(kJob, 5, Slots(2), "cell3", "t");
        ASSERT_TRUE(parts.ok) << parts.error;
        EXPECT_EQ(parts.parts.size(), 2u);
        EXPECT_EQ(Counted(*ledger), 2u);
    }
    // Opened again: the upgraded file is used as it is.
    EXPECT_EQ(Counted(*Open()), 2u);

    // Marks the file as newer than the station, so Open must refuse it.
    run("PRAGMA user_version = 9");
    std::string error;
    EXPECT_FALSE(SerialLedger::Open(dir.string(), error));
    EXPECT_NE(
        error.find("has schema version 9, newer than version 4 of this station"), std::string::npos)
        << error;
    // Sets the version back to the station's 4, so the file opens again and its two rows can be
    // counted.
    run("PRAGMA user_version = 4");
    EXPECT_EQ(Numbers().size(), 2u) << "the refused file lost nothing";
}

// A ledger of the stations whose series was the project's file name: its
// numbers stay taken. A job's series continues after the highest any file's
// series holds for its chip, or for no known chip; another chip's numbers
// are not its own.
TEST_F(SerialLedgerTest, NumbersOfTheFileNameSeriesStayTakenForTheirChip)
{
    const std::string path = (dir / records::kSerialLedgerDatabase).string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A version-2 file holds four rows: lot.pmw 0x2000 written and lot-copy.pmw 0x2002 void, both
    // for KF8F4156QP, then lost.pmw 0x1500 with no chip and other.pmw 0x9000 for SC92F7003.
    ASSERT_EQ(sqlite3_exec(db,
                  "CREATE TABLE serials (series TEXT NOT NULL, number INTEGER NOT NULL, state TEXT NOT "
                  "NULL, host TEXT NOT NULL DEFAULT '', slot INTEGER NOT NULL, port TEXT NOT NULL "
                  "DEFAULT '', time TEXT NOT NULL, chip TEXT NOT NULL DEFAULT '', UNIQUE (series, "
                  "number));"
                  "CREATE TABLE job_parts (id INTEGER PRIMARY KEY, job TEXT NOT NULL, state TEXT NOT "
                  "NULL, host TEXT NOT NULL DEFAULT '', slot INTEGER NOT NULL, port TEXT NOT NULL "
                  "DEFAULT '', time TEXT NOT NULL);"
                  "PRAGMA user_version = 2;"
                  "INSERT INTO serials VALUES ('lot.pmw', 8192, 'written', 'h', 1, 'p', 't', 'KF8F4156QP');"
                  "INSERT INTO serials VALUES ('lot-copy.pmw', 8194, 'void', 'h', 1, 'p', 't', 'KF8F4156QP');"
                  "INSERT INTO serials VALUES ('lost.pmw', 5376, 'reserved', 'h', 1, 'p', 't', '');"
                  "INSERT INTO serials VALUES ('other.pmw', 36864, 'written', 'h', 1, 'p', 't', 'SC92F7003');",
                  nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    const std::unique_ptr<SerialLedger> ledger = Open();
    ASSERT_TRUE(ledger);
    struct Case
    {
        const char* name;
        records::SerialSeries series;
        std::uint32_t first;
        std::uint32_t expected;
    };
    // KF8F4156QP continues after lot-copy's 0x2002, giving 0x2003, for both new series. LOT-7
    // expects 0x2003 too, after the first case took 0x2003 and 0x2004 in its own new series. KF8A
    // continues after the chipless 0x1500 and ignores SC92F7003's 0x9000. KF8B asks for 0x3000,
    // above every such number, and gets it.
    const Case cases[] = {
        { "the chip's default series", { "KF8F4156QP@0x0000FFF0", "KF8F4156QP", 0xFFF0 }, 0x2000, 0x2003 },
        { "a series the engineer named", { "LOT-7", "KF8F4156QP", 0x1FF0 }, 0x2000, 0x2003 },
        { "a chip no old row names", { "KF8A@0x0000FFF0", "KF8A", 0xFFF0 }, 0x1000, 0x1501 },
        { "first beyond every old number", { "KF8B@0x0000FFF0", "KF8B", 0xFFF0 }, 0x3000, 0x3000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Highest is checked only where it is first-1 of the expected number. For the last case it
        // stays 0x1500.
        if (c.expected != c.first) {
            EXPECT_EQ(ledger->Highest(c.series, error), c.expected - 1) << error;
        }
        const records::Reservation r = ledger->Reserve(c.series, c.first, 1, Slots(2), "cell3", "t");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.numbers, (std::vector<std::uint32_t> { c.expected, c.expected + 1 }));
    }
    // The new rows name their chip and address from the reservation on.
    std::string error;
    const std::vector<records::SerialEntry> rows = ledger->List("LOT-7", error);
    ASSERT_EQ(rows.size(), 2u) << error;
    EXPECT_EQ(rows[0].chip, "KF8F4156QP");
    EXPECT_EQ(rows[0].address, 0x1FF0u);
    EXPECT_EQ(rows[0].state, "reserved");
    // Rows written before the upgrade carry no address.
    EXPECT_EQ(ledger->List("lot.pmw", error)[0].address, std::nullopt);
}

// Two processes counting one sealed job part by part, as two stations
// sharing the folder do: together they never pass the limit, and the parts
// a process killed after its reservation held stay counted.
TEST_F(SerialLedgerTest, ProcessesCountingOneJobNeverPassItsLimit)
{
    constexpr std::uint64_t kLimit = 25;
    // The killed child holds three parts as reserved, and nobody settles them.
    const int killed = InChild([&] {
        std::string error;
        const std::unique_ptr<SerialLedger> ledger = SerialLedger::Open(dir.string(), error);
        if (!ledger || ledger->ReserveParts(kJob, kLimit, Slots(3), "cell3", "t").parts.size() != 3)
            return 1;
        ::kill(::getpid(), SIGKILL);
        return 2;
    });
    ASSERT_EQ(killed, 128 + SIGKILL);
    std::vector<pid_t> children;
    // Two children run 20 rounds each and ask for two parts per round.
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int round = 0; round < 20; ++round) {
                std::string error;
                const std::unique_ptr<SerialLedger> ledger
                    = SerialLedger::Open(dir.string(), error);
                const records::PartReservation r = ledger
                    ? ledger->ReserveParts(kJob, kLimit, Slots(2), "cell", "t")
                    : records::PartReservation {};
                // A refusal, as opposed to an empty grant, exits with 100.
                if (!r.ok)
                    ::_exit(100);
                // Every other part fails and is given back.
                if (!r.parts.empty() && round % 2 == 0)
                    ledger->SettlePart(r.parts.back(), records::PartState::Returned);
                else if (!r.parts.empty())
                    ledger->SettlePart(r.parts.back(), records::PartState::Kept);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const std::unique_ptr<SerialLedger> ledger = Open();
    std::string error;
    // Both children and the killed one counted under the same job, so there is a single row.
    const std::vector<records::JobCount> counts = ledger->Counts(error);
    ASSERT_EQ(counts.size(), 1u) << error;
    // Kept plus reserved reach 25 exactly. Returned parts free their place, and 40 rounds of two
    // slots ask for more than the 22 left after the killed child's 3.
    EXPECT_EQ(counts[0].kept + counts[0].reserved, kLimit);
    EXPECT_GE(counts[0].reserved, 3u) << "the killed process's parts stay counted";
    EXPECT_GT(counts[0].returned, 0u);
    // Past the limit the call still succeeds, grants nothing and reports the full count.
    const records::PartReservation over = ledger->ReserveParts(kJob, kLimit, Slots(1), "cell", "t");
    EXPECT_TRUE(over.ok);
    EXPECT_TRUE(over.parts.empty());
    EXPECT_EQ(over.counted, kLimit);
}

} // namespace
} // namespace vk
