// The ledger of a line of stations on a PostgreSQL server: its schema and
// migrations, reservations that racing stations never share, production
// records stored once, and the queue that keeps them while the server is
// away. Runs against the server scripts/test starts.
#include "records/PgLedger.h"
#include "records/RecordQueue.h"

#include "support/JobRun.h"
#include "support/LedgerSettles.h"
#include "support/PgServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vk {
namespace {

// The jobs' series, as the station names them.
const records::SerialSeries kJob { "job.pmw", "KF8F4156QP", 0xFFF0 };
const records::SerialSeries kOther { "other.pmw", "KF8F4156QP", 0xFFF0 };
const records::SerialSeries kEnd { "end.pmw", "KF8F4156QP", 0xFFF0 };

namespace fs = std::filesystem;
using records::PgLedger;

std::vector<records::SerialClaim> Claims(int count)
{
    std::vector<records::SerialClaim> claims;
    for (int i = 0; i < count; ++i)
        claims.push_back({ i, "/dev/pts/" + std::to_string(i) });
    return claims;
}

records::TraceRecord Record(int slot, bool ok)
{
    records::TraceRecord r;
    r.time = "2024-05-01T10:22:33.123+02:00";
    r.host = "cell3";
    r.slot = slot;
    r.port = "/dev/ttyUSB" + std::to_string(slot);
    r.programmer = "VelkorGengX-KFX V1.06";
    r.chip = "KF8F4156QP";
    r.project = "job.pmw";
    r.file = "firmware.hex";
    r.operation = "auto";
    r.ok = ok;
    r.code = ok ? 0 : 0x31;
    r.end = "answer";
    r.result = ok ? "编程操作成功！" : "verify difference";
    r.ms = 1000 + slot;
    return r;
}

TEST(PgLedger, ASettleThatChangesNothingSaysWhy)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    PgLedger ledger(db.Url());
    test::ExpectSettlesThatChangeNothingAreReported(ledger);
}

TEST(PgLedger, ReservesSettlesAndListsAcrossStations)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    PgLedger one(db.Url());
    PgLedger two(db.Url());
    const records::Reservation first = one.Reserve(kJob, 0x100, 2, Claims(3), "cell1", "t1");
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.numbers, (std::vector<std::uint32_t> { 0x100, 0x102, 0x104 }));
    // The second station read the same first number from its edit.
    const records::Reservation second = two.Reserve(kJob, 0x100, 2, Claims(2), "cell2", "t2");
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.numbers, (std::vector<std::uint32_t> { 0x106, 0x108 }));
    // Another series starts where its own edit says.
    EXPECT_EQ(two.Reserve(kOther, 7, 1, Claims(1), "cell2", "t3").numbers, std::vector<std::uint32_t> { 7 });

    EXPECT_EQ(one.Settle("job.pmw", 0x102, records::SerialState::Written, "KF8F4156QP"), "");
    EXPECT_EQ(one.Settle("job.pmw", 0x104, records::SerialState::Void, "KF8F4156QP"), "");
    // A settled number stays as it was settled, and the settle says so.
    EXPECT_NE(two.Settle("job.pmw", 0x102, records::SerialState::Void, "X").find("is written already"),
        std::string::npos);
    std::string error;
    EXPECT_EQ(two.Highest(kJob, error), 0x108u);
    const std::vector<records::SerialEntry> rows = two.List("job.pmw", error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].state, "reserved");
    EXPECT_EQ(rows[1].state, "written");
    EXPECT_EQ(rows[1].chip, "KF8F4156QP");
    EXPECT_EQ(rows[2].state, "void");
    EXPECT_EQ(rows[3].host, "cell2");
    EXPECT_EQ(rows[3].slot, 1);
    EXPECT_EQ(rows[4].port, "/dev/pts/1");
    EXPECT_EQ(one.List(std::nullopt, error).size(), 6u);

    const records::Reservation exhausted = one.Reserve(kEnd, 0xFFFFFFFE, 1, Claims(3), "cell1", "t4");
    EXPECT_FALSE(exhausted.ok);
    EXPECT_NE(exhausted.error.find("exhausted"), std::string::npos) << exhausted.error;
    EXPECT_EQ(one.List("end.pmw", error).size(), 0u) << "a refused reservation holds nothing";
    // The connection serves the next call after a refusal.
    EXPECT_TRUE(one.Reserve(kEnd, 0xFFFFFFFE, 1, Claims(2), "cell1", "t5").ok);
}

// Stations racing for the numbers of one series each get their own:
// every reservation succeeds and no number is handed out twice.
TEST(PgLedger, RacingStationsNeverShareANumber)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    constexpr int kStations = 4;
    constexpr int kRounds = 15;
    std::vector<std::vector<std::uint32_t>> taken(kStations);
    std::vector<std::string> errors(kStations);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s)
        stations.emplace_back([&, s] {
            PgLedger ledger(db.Url());
            for (int round = 0; round < kRounds; ++round) {
                const records::Reservation r = ledger.Reserve(kJob, 1, 1, Claims(10), "cell", "t");
                if (!r.ok) {
                    errors[s] = r.error;
                    return;
                }
                taken[s].insert(taken[s].end(), r.numbers.begin(), r.numbers.end());
            }
        });
    for (std::thread& t : stations)
        t.join();
    std::set<std::uint32_t> all;
    for (int s = 0; s < kStations; ++s) {
        EXPECT_EQ(errors[s], "") << "station " << s;
        all.insert(taken[s].begin(), taken[s].end());
    }
    EXPECT_EQ(all.size(), std::size_t { kStations * kRounds * 10 });
    EXPECT_EQ(*all.rbegin(), std::uint32_t { kStations * kRounds * 10 }) << "no gaps either";
}

// Stations of a line counting one sealed job at once: together they never
// make more than its limit, a part given back is counted no more, and the
// parts of a station that stopped after its reservation stay counted.
TEST(PgLedger, RacingStationsNeverPassASealedJobsCountLimit)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    const std::string job(128, 'd');
    constexpr std::uint64_t kLimit = 37;
    {
        PgLedger stopped(db.Url());
        ASSERT_EQ(stopped.ReserveParts(job, kLimit, Claims(4), "dead", "t").parts.size(), 4u);
    }
    constexpr int kStations = 4;
    std::vector<std::string> errors(kStations);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s)
        stations.emplace_back([&, s] {
            PgLedger ledger(db.Url());
            for (int round = 0; round < 12; ++round) {
                const records::PartReservation r = ledger.ReserveParts(job, kLimit, Claims(3), "cell", "t");
                if (!r.ok) {
                    errors[s] = r.error;
                    return;
                }
                // Of three parts one chip fails and gives its part back.
                for (std::size_t i = 0; i < r.parts.size(); ++i)
                    ledger.SettlePart(r.parts[i],
                        r.parts.size() == 3 && i == 0 ? records::PartState::Returned : records::PartState::Kept);
            }
        });
    for (std::thread& t : stations)
        t.join();
    for (int s = 0; s < kStations; ++s)
        EXPECT_EQ(errors[s], "") << "station " << s;
    std::string error;
    const std::vector<records::JobCount> counts = PgLedger(db.Url()).Counts(error);
    ASSERT_EQ(counts.size(), 1u) << error;
    EXPECT_EQ(counts[0].job, job);
    EXPECT_EQ(counts[0].reserved, 4u) << "the stopped station's parts";
    EXPECT_EQ(counts[0].kept + counts[0].reserved, kLimit);
    EXPECT_GT(counts[0].returned, 0u);
}

struct SchemaCase
{
    const char* name;
    std::vector<std::string> before; // SQL run on the empty database first
    bool usable;
    std::string message; // part of the refusal
};

// A database made by an older version is migrated with its numbers kept; one
// made by a newer version is refused and left alone.
// A stand-alone download's shares: what the limit leaves, divided among
// the programmers in one transaction, each share one row of that many
// parts that the one-by-one reservations count as well.
TEST(PgLedger, SharesDivideWhatTheLimitLeaves)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    PgLedger ledger(db.Url());
    const std::string job(128, 's');
    ASSERT_EQ(ledger.ReserveParts(job, 100, Claims(7), "cell1", "t").parts.size(), 7u);
    const records::PartReservation shares = ledger.ReserveShares(job, 10, Claims(4), "cell2", "t");
    ASSERT_TRUE(shares.ok) << shares.error;
    EXPECT_EQ(shares.counted, 7u);
    EXPECT_EQ(shares.shares, (std::vector<std::uint64_t> { 1, 1, 1, 0 }));
    EXPECT_EQ(shares.parts.size(), 3u);
    const records::PartReservation none = ledger.ReserveShares(job, 10, Claims(4), "cell2", "t");
    EXPECT_EQ(none.counted, 10u);
    EXPECT_EQ(none.shares, (std::vector<std::uint64_t> { 0, 0, 0, 0 }));
    EXPECT_TRUE(none.parts.empty());

    const std::string other(128, 't');
    EXPECT_EQ(ledger.ReserveShares(other, 10, Claims(4), "cell2", "t").shares,
        (std::vector<std::uint64_t> { 3, 3, 2, 2 }));
    EXPECT_TRUE(ledger.ReserveParts(other, 10, Claims(1), "cell1", "t").parts.empty());
    std::string error;
    const std::vector<records::JobCount> counts = ledger.Counts(error);
    ASSERT_EQ(counts.size(), 2u) << error;
    EXPECT_EQ(counts[0].reserved + counts[0].kept, 10u);
    EXPECT_EQ(counts[1].reserved, 10u);
}

TEST(PgLedger, SchemaIsCreatedMigratedOrRefused)
{
    const std::string v1Serials = "CREATE TABLE serials (series TEXT NOT NULL, number BIGINT NOT NULL, state TEXT NOT "
                                  "NULL, host TEXT NOT NULL DEFAULT '', slot INTEGER NOT NULL, port TEXT NOT NULL "
                                  "DEFAULT '', time TEXT NOT NULL, chip TEXT NOT NULL DEFAULT '', UNIQUE (series, "
                                  "number))";
    const std::string v2Records = "CREATE TABLE records (id TEXT PRIMARY KEY, seq BIGSERIAL NOT NULL, time "
                                  "TIMESTAMPTZ NOT NULL, host TEXT NOT NULL, slot INTEGER NOT NULL, port TEXT NOT "
                                  "NULL, adapter TEXT, programmer TEXT NOT NULL, chip TEXT NOT NULL, project TEXT NOT "
                                  "NULL, file TEXT NOT NULL, crc INTEGER NOT NULL, acc32 BIGINT NOT NULL, image_crc "
                                  "INTEGER NOT NULL, image_acc32 BIGINT NOT NULL, project_sum BIGINT, serial BIGINT, "
                                  "operation TEXT NOT NULL, ok BOOLEAN NOT NULL, code INTEGER, end_cause TEXT NOT "
                                  "NULL, result TEXT NOT NULL, ms BIGINT NOT NULL, pass INTEGER NOT NULL, fail "
                                  "INTEGER NOT NULL, uploaded TIMESTAMPTZ NOT NULL DEFAULT now())";
    const SchemaCase cases[] = {
        { "empty database", {}, true, "" },
        { "version 1 with numbers",
            { "CREATE TABLE vk_schema (version INTEGER NOT NULL)", "INSERT INTO vk_schema VALUES (1)", v1Serials,
                "INSERT INTO serials VALUES ('lot.pmw', 4096, 'written', 'old', 1, 'p', 't', 'KF8F4156QP')" },
            true, "" },
        { "version 2 with numbers and records",
            { "CREATE TABLE vk_schema (version INTEGER NOT NULL)", "INSERT INTO vk_schema VALUES (2)", v1Serials,
                "INSERT INTO serials VALUES ('lot.pmw', 4096, 'written', 'old', 1, 'p', 't', 'KF8F4156QP')", v2Records,
                "INSERT INTO records (id, time, host, slot, port, programmer, chip, project, file, crc, acc32, "
                "image_crc, image_acc32, operation, ok, end_cause, result, ms, pass, fail) VALUES ('old-1', "
                "'2024-05-01T10:00:00+02:00', 'old', 1, 'p', 'v', 'c', 'job.pmw', 'f', 1, 2, 3, 4, 'auto', true, "
                "'answer', 'r', 5, 1, 0)" },
            true, "" },
        { "newer version",
            { "CREATE TABLE vk_schema (version INTEGER NOT NULL)", "INSERT INTO vk_schema VALUES (9)" }, false,
            "has schema version 9, newer than version " + std::to_string(records::kLedgerSchemaVersion)
                + " of this station" },
    };
    for (const SchemaCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestDatabase db;
        VK_NEED_LEDGER_SERVER(db);
        for (const std::string& sql : c.before)
            ASSERT_TRUE(db.Exec(sql));
        const bool hadNumber = c.before.size() > 3;
        const bool hadRecord = c.before.size() > 5;
        PgLedger ledger(db.Url());
        const std::string problem = ledger.Connect();
        if (!c.usable) {
            EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
            EXPECT_EQ(db.Value("SELECT version FROM vk_schema"), "9");
            EXPECT_EQ(db.Value("SELECT count(*) FROM pg_tables WHERE tablename = 'records'"), "0");
            const records::Reservation refused = ledger.Reserve(kJob, 1, 1, Claims(1), "h", "t");
            EXPECT_FALSE(refused.ok);
            EXPECT_NE(refused.error.find(c.message), std::string::npos) << refused.error;
            continue;
        }
        ASSERT_EQ(problem, "");
        EXPECT_EQ(db.Value("SELECT version FROM vk_schema"), std::to_string(records::kLedgerSchemaVersion));
        EXPECT_EQ(db.Value("SELECT count(*) FROM vk_schema"), "1");
        records::TraceRecord sealed = Record(1, true);
        sealed.jobSignature = std::string(128, 'e');
        EXPECT_EQ(ledger.StoreRecords({ { "id-1", Record(1, true) }, { "id-2", sealed } }), "");
        EXPECT_EQ(db.Value("SELECT string_agg(id || ':' || sealed || ':' || coalesce(length(job_signature), 0), ',' "
                           "ORDER BY seq) FROM records"),
            std::string(hadRecord ? "old-1:false:0," : "") + "id-1:false:0,id-2:true:128");
        const records::PartReservation parts = ledger.ReserveParts(std::string(128, 'e'), 1, Claims(2), "h", "t");
        ASSERT_TRUE(parts.ok) << parts.error;
        EXPECT_EQ(parts.parts.size(), 1u);
        // The number handed out under the file's name "lot.pmw" stays taken
        // for the chip's job, whatever its series is called now.
        const records::Reservation next = ledger.Reserve(kJob, 4096, 1, Claims(1), "h", "t");
        ASSERT_TRUE(next.ok) << next.error;
        EXPECT_EQ(next.numbers[0], hadNumber ? 4097u : 4096u);
        // A second station opening the migrated database changes nothing.
        EXPECT_EQ(PgLedger(db.Url()).Connect(), "");
        EXPECT_EQ(db.Value("SELECT version FROM vk_schema"), std::to_string(records::kLedgerSchemaVersion));
    }
}

TEST(PgLedger, RecordsAreStoredOnceAndCountedPerStationAndSlot)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    PgLedger ledger(db.Url());
    records::TraceRecord timeout = Record(2, false);
    timeout.code.reset();
    timeout.end = "timeout";
    records::TraceRecord cancelled = Record(2, false);
    cancelled.code.reset();
    cancelled.end = "cancelled";
    records::TraceRecord otherStation = Record(1, true);
    otherStation.host = "cell4";
    otherStation.time = "2024-05-02T08:00:00.000+02:00";
    const std::vector<PgLedger::IdentifiedRecord> batch { { "a", Record(1, true) },
        { "b", Record(1, false) }, { "c", Record(2, true) }, { "d", timeout },
        { "e", otherStation }, { "f", cancelled } };
    ASSERT_EQ(ledger.StoreRecords(batch), "");
    // Sent again after a crash: stored once.
    ASSERT_EQ(ledger.StoreRecords(batch), "");
    EXPECT_EQ(db.Value("SELECT count(*) FROM records"), "6");
    EXPECT_EQ(db.Value("SELECT result FROM records WHERE id = 'a'"), "编程操作成功！");
    EXPECT_EQ(db.Value("SELECT code FROM records WHERE id = 'b'"), "49");
    EXPECT_EQ(db.Value("SELECT count(*) FROM records WHERE id = 'd' AND code IS NULL"), "1");

    std::string error;
    const std::vector<PgLedger::YieldRow> all = ledger.Yield("", "", error);
    ASSERT_EQ(error, "");
    std::vector<std::string> rows;
    for (const PgLedger::YieldRow& r : all)
        rows.push_back(r.host + " C" + std::to_string(r.slot) + " " + r.result + " " + std::to_string(r.count) + " "
            + std::to_string(r.totalMs));
    // A cancelled part is its own outcome, after the slot's failures.
    EXPECT_EQ(rows,
        (std::vector<std::string> { "cell3 C1 ok 1 1001", "cell3 C1 0x31 1 1001",
            "cell3 C2 ok 1 1002", "cell3 C2 timeout 1 1002", "cell3 C2 cancelled 1 1002",
            "cell4 C1 ok 1 1001" }));
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[3].outcome, records::PartOutcome::Failed);
    EXPECT_EQ(all[4].outcome, records::PartOutcome::Cancelled);
    EXPECT_EQ(ledger.Yield("2024-05-02", "", error).size(), 1u);
    EXPECT_EQ(ledger.Yield("", "2024-05-01", error).size(), 5u) << "the whole day of --to";
    EXPECT_EQ(ledger.Yield("", "2024-05-02T07:59:00+02:00", error).size(), 5u);
    EXPECT_TRUE(ledger.Yield("yesterday-ish", "", error).empty());
    EXPECT_NE(error, "") << "a date the server cannot read is an error, not an empty line";

    // vkgen-job stats over the line leaves C2's cancelled part out of its yield.
    const fs::path folder
        = fs::temp_directory_path() / ("vk-line-stats-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const test::ProgramRun stats = test::RunJobTool(folder, "stats --ledger \"" + db.Url() + "\"");
    fs::remove_all(folder);
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_NE(
        stats.out.find("cell3           C2    yield            2     50.0\n"), std::string::npos)
        << stats.out;
}

class RecordQueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vk-queue-" + std::to_string(::getpid()));
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// A server that is away keeps the records in the queue; when it is back
// they go in the order they came, each once, even when a batch is sent
// again.
TEST_F(RecordQueueTest, KeepsRecordsUntilTheServerTakesThemInOrder)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    std::string error;
    const std::unique_ptr<records::RecordQueue> queue = records::RecordQueue::Open(folder.string(), error);
    ASSERT_TRUE(queue) << error;
    std::vector<std::string> ids;
    for (int i = 0; i < 7; ++i) {
        ids.push_back(records::NewRecordId());
        ASSERT_EQ(queue->Add(ids.back(), Record(i % 3 + 1, true)), "");
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids[0].size(), 36u);

    PgLedger away(db.UrlVia((folder / "no-server").string()));
    EXPECT_EQ(queue->Upload([&](const auto& batch) { return away.StoreRecords(batch); }, 3, error), 0);
    EXPECT_NE(error.find("cannot be reached"), std::string::npos) << error;
    EXPECT_EQ(queue->Count(error), 7);

    PgLedger server(db.Url());
    // The first batch reaches the server but the queue is not told (a crash
    // before the delete): it is sent again with the rest.
    int calls = 0;
    error.clear();
    EXPECT_EQ(queue->Upload(
                  [&](const auto& batch) {
                      const std::string stored = server.StoreRecords(batch);
                      return ++calls == 1 ? std::string("the station died") : stored;
                  },
                  3, error),
        0);
    EXPECT_EQ(error, "the station died");
    error.clear();
    EXPECT_EQ(queue->Upload([&](const auto& batch) { return server.StoreRecords(batch); }, 3, error), 7);
    EXPECT_EQ(error, "");
    EXPECT_EQ(queue->Count(error), 0);
    EXPECT_EQ(db.Value("SELECT count(*) FROM records"), "7");
    EXPECT_EQ(db.Value("SELECT string_agg(id, ',' ORDER BY seq) FROM records"),
        ids[0] + "," + ids[1] + "," + ids[2] + "," + ids[3] + "," + ids[4] + "," + ids[5] + "," + ids[6]);
}

// A server that takes the connection but never answers costs the caller
// the time-out, then a refusal that says why: the window never hangs on it.
TEST(PgLedger, AServerThatNeverAnswersIsGivenUpWithinSeconds)
{
    const test::SilentServer silent;
    const std::string& url = silent.Url();
    const std::string port = url.substr(url.rfind(':') + 1, url.rfind('/') - url.rfind(':') - 1);

    PgLedger ledger(url);
    EXPECT_EQ(ledger.Where(), "PostgreSQL vk@127.0.0.1:" + port + "/line");
    const auto start = std::chrono::steady_clock::now();
    const records::Reservation refused = ledger.Reserve(kJob, 1, 1, Claims(2), "h", "t");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.numbers.empty());
    EXPECT_NE(refused.error.find("The serial-number ledger PostgreSQL vk@127.0.0.1"), std::string::npos)
        << refused.error;
    EXPECT_NE(refused.error.find("cannot be reached"), std::string::npos) << refused.error;
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(PgLedger, TheServersNameShowsNoPassword)
{
    const std::pair<const char*, const char*> cases[] = {
        { "postgresql://vk:secret@db1:5433/line", "vk@db1:5433/line" },
        { "host=db2 dbname=line user=qa password=secret", "qa@db2/line" },
        { "postgresql:///line?host=/run/pg", "/run/pg/line" },
        { "not a connection string", "not a connection string" },
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(records::LedgerServerName(url), name) << url;
}

} // namespace
} // namespace vk
