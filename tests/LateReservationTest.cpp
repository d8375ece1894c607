// A ledger that answers later, and too late: a command waiting for its
// serial numbers or its sealed job's parts holds the job locked, is refused
// at the time-out, and what the ledger reserves after that is given back.
#include "app/PendingReservation.h"
#include "app/SealedPartCount.h"
#include "app/SerialRound.h"
#include "core/Format.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace vk {
namespace {

// A ledger whose answers wait until the test hands them over, as those of a
// line's server wait for its worker thread. It grants whatever is asked.
class LaterLedger final : public records::StationLedger
{
public:
    std::string Where() const override { return "PostgreSQL vk@line:5432/ledger"; }
    bool Idle() const override { return held_.empty(); }
    std::optional<std::uint32_t> HighestAtOnce(const records::SerialSeries&, std::string&) override
    {
        return std::nullopt;
    }
    void Reserve(records::ReserveRequest request,
        std::function<void(const records::Reservation&)> done) override
    {
        records::Reservation granted { true, {}, {} };
        for (std::size_t i = 0; i < request.claims.size(); ++i)
            granted.numbers.push_back(request.first + static_cast<std::uint32_t>(i) * request.step);
        held_.push_back([granted, done] { done(granted); });
    }
    void Settle(std::string, std::uint32_t number, records::SerialState state, std::string,
        std::function<void(const std::string& error)> done) override
    {
        settled.push_back(core::Format("0x%x %s", number, records::SerialStateName(state)));
        done({});
    }
    void ReserveParts(records::PartsRequest request,
        std::function<void(const records::PartReservation&)> done) override
    {
        records::PartReservation granted { true, {}, 0, {}, {} };
        for (std::size_t i = 0; i < request.claims.size(); ++i)
            granted.parts.push_back(static_cast<std::int64_t>(i + 1));
        held_.push_back([granted, done] { done(granted); });
    }
    void SettlePart(std::int64_t part, records::PartState state,
        std::function<void(const std::string& error)> done) override
    {
        settled.push_back(core::Format(
            "part %lld %s", static_cast<long long>(part), records::PartStateName(state)));
        done({});
    }
    void CountUnlock(std::string, records::UnlockEvent, std::int64_t,
        std::function<void(const records::UnlockTries&)> done) override
    {
        held_.push_back([done] { done({ true, {}, 0, 0 }); });
    }
    void Store(const records::TraceRecord&) override { }

    // The oldest answer held back comes now.
    void AnswerNow()
    {
        const std::function<void()> answer = std::move(held_.front());
        held_.pop_front();
        answer();
    }

    // What the units settled, in order: "0x100 void", "part 1 returned".
    std::vector<std::string> settled;

private:
    std::deque<std::function<void()>> held_;
};

// A station whose on-line serial numbers start at 0x100 and whose sealed
// job counts its parts, with both units on the later ledger.
struct WaitingStation
{
    WaitingStation()
    {
        st.shared.serial.SNValue = 0x100;
        st.shared.serial.SNStep = 1;
        st.production.job = core::SealedJob { "job.pmw", "engineer", "", "", "5eal", "", 0, false };
        st.controls.CheckBoxCtrl = true;
        st.controls.SpinEditNum = 100;
    }

    test::StationFixture fixture;
    core::Station& st = *fixture.station;
    LaterLedger ledger;
    app::PendingReservation pending { st };
    app::SerialRound round { st, ledger, pending };
    app::SealedPartCount parts { st, ledger, pending };
    std::optional<bool> decided;
};

TEST(LateReservation, ARefusedCommandGivesBackWhatTheLedgerReservesAfterItsTimeOut)
{
    struct Case
    {
        const char* name;
        void (*reserve)(WaitingStation&);
        const char* what;
        std::vector<std::string> givenBack;
        const char* memo; // said when the late answer comes; empty: nothing
    };
    static const std::vector<records::SerialClaim> kClaims { { 0, "p0" }, { 1, "p1" } };
    const Case cases[] = {
        { "serial numbers",
            [](WaitingStation& s) {
                s.round.Reserve(kClaims, [&s](bool reserved) { s.decided = reserved; });
            },
            "The serial numbers", { "0x100 void", "0x101 void" },
            "PostgreSQL vk@line:5432/ledger answered after the command was refused: the serial "
            "numbers it reserved then (0x00000100, 2 in all) are void and never handed out." },
        { "sealed job's parts",
            [](WaitingStation& s) {
                s.parts.Reserve(kClaims, [&s](bool reserved) { s.decided = reserved; });
            },
            "The parts of the sealed job's count", { "part 1 returned", "part 2 returned" }, "" },
    };
    // Every case waits out the same time-out.
    std::deque<WaitingStation> stations(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        WaitingStation& s = stations[i];
        cases[i].reserve(s);
        EXPECT_FALSE(s.decided) << "decided before the ledger answered";
        EXPECT_TRUE(s.st.shared.reservationPending) << "the job is not locked meanwhile";
        EXPECT_FALSE(s.ledger.Idle());
    }
    std::this_thread::sleep_for(app::PendingReservation::kTimeOut);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Case& c = cases[i];
        WaitingStation& s = stations[i];
        s.pending.CheckTimeOut();
        EXPECT_EQ(s.decided, false);
        EXPECT_FALSE(s.st.shared.reservationPending);
        ASSERT_EQ(s.fixture.ui.messages.size(), 1u);
        EXPECT_EQ(s.fixture.ui.messages[0].kind, core::MessageKind::Warning);
        EXPECT_EQ(s.fixture.ui.messages[0].text,
            std::string("The serial-number ledger PostgreSQL vk@line:5432/ledger did not answer "
                        "within 3 s. ")
                + c.what
                + " could not be reserved, so no chip was started; check the network and the "
                  "server, then start again.");

        const std::size_t memoBefore = s.fixture.ui.memo.size();
        s.ledger.AnswerNow();
        EXPECT_EQ(s.ledger.settled, c.givenBack);
        EXPECT_EQ(s.decided, false) << "the refused command was decided again";
        EXPECT_FALSE(s.round.HasReserved(0));
        EXPECT_TRUE(s.parts.MayStart(2)) << "the parts were handed out";
        const std::vector<std::string> said(
            s.fixture.ui.memo.begin() + static_cast<std::ptrdiff_t>(memoBefore),
            s.fixture.ui.memo.end());
        if (*c.memo) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find(c.memo), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << said.front();
        }
    }
}

} // namespace
} // namespace vk
