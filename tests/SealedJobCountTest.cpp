// A sealed job's count limit kept by the station itself: a part of the
// job's count is reserved in the ledger for every slot a programming
// command starts, kept when the chip was programmed and given back when it
// was not, so the limit holds across restarts, across the stations of a
// line and across a station that stopped with parts reserved. The records
// of a sealed job name it.
#include "app/StationHooks.h"
#include "records/SerialLedger.h"
#include "support/PgServer.h"
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr int kPorts = 3;
// The third programmer fails every chip at its third program block.
constexpr int kFailingSlot = 2;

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
            "0123456789abcdef", signature, "", 0, false, "Li Na" };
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
        { "a failed chip gives its part back", true, 10, 0, 0, { 0, 1, 2 }, { 0, 1, 2 }, 2, 1, "" },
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
