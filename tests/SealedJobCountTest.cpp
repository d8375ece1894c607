// A sealed job's count limit kept by the station itself: a part of the
// job's count is reserved in the ledger for every slot a programming
// command starts, kept once the chip may hold the image and given back when
// it cannot, so the limit holds across restarts, across the stations of a
// line and across a station that stopped with parts reserved. A download
// for stand-alone work divides what the limit leaves among the programmers.
// The records of a sealed job name it.
#include "app/StationHooks.h"
#include "core/ByteOrder.h"
#include "records/SerialLedger.h"
#include "support/PgServer.h"
#include "sim/ProgrammerModel.h"
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr int kPorts = 4;
// The third programmer fails every chip at its third program block, after
// two blocks were written; the fourth refuses the first block.
constexpr int kFailingSlot = 2;
constexpr int kRefusingSlot = 3;

std::string Signature(char digit)
{
    return std::string(128, digit);
}

class SealedJobCount : public test::SimulatedStation
{
protected:
    void StartStation(
        const std::string& ledgerUrl = {}, std::chrono::milliseconds firstAnswersAfter = 0ms)
    {
        sim::ServerSetup setup;
        setup.ports.resize(kPorts);
        setup.ports[0].wire.delay = firstAnswersAfter;
        setup.ports[kFailingSlot].model.overrides.push_back({ 0x95, 8, 0x2C });
        setup.ports[kRefusingSlot].model.overrides.push_back({ 0x95, 0, 0x2C });
        Start(std::move(setup), app::StationHooks(st));
        log = (dir / "log").string();
        app->SetLogFolder(log);
        if (!ledgerUrl.empty())
            app->Ledger().SetOverride(ledgerUrl);
        LinkAll();
        app->LogConfiguration().traceOn = true;
        SelectChipWithImage("KF8F4156QP");
    }

    // The job in production mode, with its count limit or none.
    void Seal(const std::string& signature, std::optional<std::uint32_t> limit)
    {
        st.production.job = core::SealedJob { "sealed.pmw", "engineer", "2024-05-01T08:00:00",
            "0123456789abcdef", signature, "", 0, false, false, "Li Na" };
        st.controls.CheckBoxCtrl = limit.has_value();
        st.controls.SpinEditNum = limit.value_or(0);
    }

    // Clicks 编程 on the given slots and waits until every slot has ended
    // and the ledger has answered; the slots that started.
    std::vector<int> Program(const std::vector<int>& slots)
    {
        std::array<bool, core::kMaxSlots> selected {};
        for (const int slot : slots)
            selected[slot] = true;
        app->SelectSlots(selected);
        std::array<int, core::kMaxSlots> before {};
        for (int slot = 0; slot < kPorts; ++slot)
            before[slot] = app->Records().OperationsEnded(slot);
        app->SpdBtnProgClick();
        EXPECT_TRUE(RunUntil([this] {
            return !st.shared.reservationPending && AllIdle() && app->Ledger().Idle();
        }));
        std::vector<int> started;
        for (int slot = 0; slot < kPorts; ++slot)
            if (app->Records().OperationsEnded(slot) > before[slot])
                started.push_back(slot);
        return started;
    }

    std::unique_ptr<records::SerialLedger> LocalLedger()
    {
        std::string error;
        std::unique_ptr<records::SerialLedger> ledger = records::SerialLedger::Open(log, error);
        EXPECT_TRUE(ledger) << error;
        return ledger;
    }

    // The job's parts in a ledger; all zero when it has none.
    static records::JobCount CountOf(records::Ledger& ledger, const std::string& signature)
    {
        std::string error;
        for (const records::JobCount& c : ledger.Counts(error))
            if (c.job == signature)
                return c;
        EXPECT_EQ(error, "");
        return { signature };
    }

    bool Said(const std::string& text) const
    {
        for (const std::string& line : fixture.ui.memo)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool Warned(const std::string& text) const
    {
        for (const auto& message : fixture.ui.messages)
            if (message.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string log;
};

struct CountCase
{
    const char* name;
    bool sealed;
    std::optional<std::uint32_t> limit;
    int keptBefore; // parts kept by earlier runs
    int reservedBefore; // parts a station that stopped left reserved
    std::vector<int> slots; // the slots selected
    std::vector<int> started;
    std::uint64_t kept; // after the command
    std::uint64_t returned;
    const char* said; // part of the memo or of a warning, or ""
};

TEST_F(SealedJobCount, EachStartedSlotTakesAPartAndNoneStartsBeyondTheLimit)
{
    StartStation();
    const CountCase cases[] = {
        { "an unsealed job is not counted", false, 2, 0, 0, { 0, 1 }, { 0, 1 }, 0, 0, "" },
        { "a sealed job without a limit is not counted", true, std::nullopt, 0, 0, { 0, 1 },
            { 0, 1 }, 0, 0, "" },
        { "under the limit", true, 10, 0, 0, { 0, 1 }, { 0, 1 }, 2, 0, "" },
        { "the last part", true, 5, 4, 0, { 0, 1 }, { 0 }, 5, 0,
            "reaches its count limit with these chips (5 of 5): C2 do not start" },
        { "at the limit", true, 5, 5, 0, { 0, 1 }, {}, 5, 0,
            "has reached its count limit: 5 parts of 5" },
        { "over the limit", true, 4, 6, 0, { 0, 1 }, {}, 6, 0,
            "has reached its count limit: 6 parts of 4" },
        { "a stopped station's parts stay counted", true, 3, 0, 2, { 0, 1 }, { 0 }, 1, 0,
            "(3 of 3): C2 do not start" },
        { "a chip written before it failed keeps its part", true, 10, 0, 0, { 0, 1, 2 },
            { 0, 1, 2 }, 3, 0, "" },
        { "a chip whose first block was refused gives its part back", true, 10, 0, 0, { 0, 3 },
            { 0, 3 }, 1, 1, "" },
    };
    char digit = '0';
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string signature = Signature(++digit);
        {
            const std::unique_ptr<records::SerialLedger> ledger = LocalLedger();
            const std::vector<records::SerialClaim> claims(
                c.keptBefore + c.reservedBefore, { 0, "p" });
            const records::PartReservation earlier
                = ledger->ReserveParts(signature, 100, claims, "earlier", "t");
            for (int i = 0; i < c.keptBefore; ++i)
                ledger->SettlePart(earlier.parts[i], records::PartState::Kept);
        }
        Seal(signature, c.limit);
        if (!c.sealed)
            st.production.job.reset();
        fixture.ui.memo.clear();
        fixture.ui.messages.clear();
        EXPECT_EQ(Program(c.slots), c.started);
        const records::JobCount count = CountOf(*LocalLedger(), signature);
        EXPECT_EQ(count.kept, c.kept);
        EXPECT_EQ(count.reserved, std::uint64_t(c.reservedBefore));
        EXPECT_EQ(count.returned, c.returned);
        if (*c.said) {
            EXPECT_TRUE(Said(c.said) || Warned(c.said)) << c.said;
        }
        if (c.started.empty()) {
            EXPECT_TRUE(Warned("No chip was started")) << "the operator is told why nothing starts";
        }
        for (const int slot : c.started)
            EXPECT_EQ(app->Records().LastOperation(slot)->jobSignature,
                c.sealed ? std::optional<std::string>(signature) : std::nullopt);
    }
}

// A restart is a new station on the same log folder: the count goes on
// from what the ledger holds, and the trace file names the sealed job.
TEST_F(SealedJobCount, TheCountGoesOnAfterARestart)
{
    StartStation();
    const std::string signature = Signature('a');
    Seal(signature, 3);
    EXPECT_EQ(Program({ 0, 1 }), (std::vector<int> { 0, 1 }));

    app.reset();
    // The restarted station holds no job until the sealed one is opened.
    st.production = {};
    app = std::make_unique<app::StationApp>(st, loop);
    app->SetLogFolder(log);
    LinkAll();
    app->LogConfiguration().traceOn = true;
    SelectChipWithImage("KF8F4156QP");
    Seal(signature, 3);
    EXPECT_EQ(Program({ 0, 1 }), std::vector<int> { 0 });
    EXPECT_EQ(Program({ 0, 1 }), std::vector<int> {});
    EXPECT_TRUE(Warned("has reached its count limit: 3 parts of 3"));
    EXPECT_EQ(CountOf(*LocalLedger(), signature).kept, 3u);

    int sealedLines = 0;
    const data::FileResult read = records::ForEachLine(
        (std::filesystem::path(log)
            / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now())))
            .string(),
        [&](std::string_view line) {
            records::TraceRecord record;
            ASSERT_TRUE(records::RecordFromLine(line, record)) << line;
            // The trace names the sealing key by its id and its trusted name.
            sealedLines += record.jobSignature == signature && record.sealKey == "0123456789abcdef"
                && record.sealKeyName == "Li Na";
        });
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_EQ(sealedLines, 3);
}

// On a ledger server the reservation is answered on the ledger's thread:
// the same count, and the records reach the server with the job named.
TEST_F(SealedJobCount, TheCountHoldsOnTheLedgerServer)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    StartStation(db.Url());
    const std::string signature = Signature('b');
    Seal(signature, 2);
    EXPECT_EQ(Program({ 0, 1, 2 }), (std::vector<int> { 0, 1 }));
    EXPECT_TRUE(Said("(2 of 2): C3 do not start"));
    EXPECT_EQ(Program({ 0, 1, 2 }), std::vector<int> {});
    EXPECT_TRUE(Warned("has reached its count limit: 2 parts of 2"));
    EXPECT_EQ(db.Value("SELECT count(*) FROM job_parts WHERE state = 'kept' AND job = '" + signature
                  + "'"),
        "2");
    ASSERT_TRUE(RunUntil([&] {
        return db.Value("SELECT count(*) FROM records WHERE sealed AND job_signature = '"
                   + signature + "'")
            == "2";
    })) << "the sealed job's records reach the server";
}

// A download for stand-alone work of a count-limited sealed job: the
// programmers count their chips themselves, so what the limit leaves is
// divided among them, each share its own limit in the configuration block
// and reserved in the ledger. A programmer whose share is 0 is not
// downloaded; once the shares are out, a second download gets none.
TEST_F(SealedJobCount, AStandAloneDownloadDividesWhatTheLimitLeaves)
{
    StartStation();
    const std::string signature = Signature('d');
    {
        const std::unique_ptr<records::SerialLedger> ledger = LocalLedger();
        const records::PartReservation earlier = ledger->ReserveParts(
            signature, 100, std::vector<records::SerialClaim>(7, { 0, "p" }), "earlier", "t");
        for (const std::int64_t part : earlier.parts)
            ledger->SettlePart(part, records::PartState::Kept);
    }
    Seal(signature, 10);
    const auto limits = [this] {
        std::vector<std::uint32_t> sent;
        for (int port = 0; port < kPorts; ++port)
            sent.push_back(Inspect(port, [](const sim::ProgrammerModel& model) {
                const sim::JobMemory& job = model.Job();
                return job.hasConfig ? core::GetU32(&job.config[sim::config::kCountLimit]) : 0u;
            }));
        return sent;
    };
    const auto download = [this] {
        app->SelectSlots({ true, true, true, true });
        app->SpdBtnDownLoadClick();
        EXPECT_TRUE(RunUntil([this] {
            return !st.shared.reservationPending && AllIdle() && app->Ledger().Idle();
        }));
    };

    download();
    EXPECT_EQ(limits(), (std::vector<std::uint32_t> { 1, 1, 1, 0 }))
        << "three parts are left for four programmers; the fourth is not downloaded";
    EXPECT_TRUE(Said("3 of its 10 parts are left"));
    EXPECT_TRUE(Said("C1 1, C2 1, C3 1. C4 get no part and are not downloaded."));
    EXPECT_EQ(st.shared.downloadOkCount, 3);
    records::JobCount count = CountOf(*LocalLedger(), signature);
    EXPECT_EQ(count.kept + count.reserved, 10u) << "the shares are counted";

    fixture.ui.messages.clear();
    download();
    EXPECT_TRUE(Warned("has reached its count limit: 10 parts of 10 are programmed, under way or "
                       "held by programmers"));
    EXPECT_EQ(limits(), (std::vector<std::uint32_t> { 1, 1, 1, 0 })) << "nothing was downloaded";
    count = CountOf(*LocalLedger(), signature);
    EXPECT_EQ(count.kept + count.reserved, 10u);

    // A job without a count limit sends its own (0) to every programmer.
    Seal(signature, std::nullopt);
    download();
    EXPECT_EQ(limits(), (std::vector<std::uint32_t> { 0, 0, 0, 0 }));
}

// A read that takes a slot while the command's serial numbers are being
// reserved at the server, after its part was: the slot does not start
// programming (it is busy when the numbers come), so the read must not
// keep the part; it is given back.
TEST_F(SealedJobCount, AReadWhileTheSerialNumbersAreReservedDoesNotKeepAPart)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    // The first programmer answers the read after the server has answered.
    StartStation(db.Url(), 300ms);
    const std::string signature = Signature('c');
    Seal(signature, 1);
    core::Controls& c = st.controls;
    c.CheckBoxSN = c.ChkBoxPCSN = true;
    c.SNEdit1 = "0x00000100";
    c.GainEdit = "0x01";
    c.AddrEdit = "0x00003F00";
    app->SelectSlots({ true, true });
    app->SpdBtnProgClick();
    ASSERT_TRUE(RunUntil([this] { return Said("C2 do not start"); }));
    ASSERT_TRUE(st.shared.reservationPending) << "the serial numbers are being reserved";
    app->ReadChipCheckSum1Click();
    ASSERT_TRUE(RunUntil([this] {
        return !st.shared.reservationPending && AllIdle() && app->Ledger().Idle();
    }));
    EXPECT_EQ(app->Records().LastOperation(0)->operation, "checksum-read");
    EXPECT_EQ(db.Value("SELECT string_agg(slot || ':' || state, ',' ORDER BY slot) FROM job_parts"),
        "1:returned");
}

} // namespace
} // namespace vk
