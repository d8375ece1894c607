// Production mode: a sealed job locks every change of what is programmed,
// the engineer's password unlocks it, and its checksum can be demanded
// before the first part. The station runs against simulated programmers,
// so a command that is let through really starts them.
#include "app/SealedJobMode.h"
#include "app/SealedJobUnlock.h"
#include "app/ProjectCommands.h"
#include "app/StationHooks.h"
#include "chips/OptionEditing.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/SerialNumbers.h"
#include "records/Trace.h"
#include "seal/UnlockPassword.h"
#include "support/PgServer.h"
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using JobInputs = core::Controls::JobInputs;

// The engineer's password for every sealed job here. The wrong tries below differ from it only in
// the case of one letter.
constexpr const char* kPassword = "line 3 engineer";

// The function-local static hashes the password on the first call only, so every Seal stores the
// same hash.
const std::string& PasswordHash()
{
    static const std::string hash = seal::HashUnlockPassword(kPassword);
    return hash;
}

// Two simulated programmers are linked and a chip with an image is selected, so a command that
// passes the lock starts exactly two slots.
class ProductionMode : public test::SimulatedStation
{
protected:
    void SetUp() override
    {
        sim::ServerSetup setup;
        setup.ports.resize(2);
        Start(setup, app::StationHooks(st));
        // The ledger that counts wrong passwords lives under this folder;
        // UnlockIsRefusedWhenTheLedgerCannotCount breaks it by putting a file in the folder's
        // place.
        app->SetLogFolder((dir / "log").string());
        LinkAll();
        SelectChipWithImage("KF8F4156QP");
    }

    // The job now loaded becomes the sealed job held after a verified open.
    void Seal(bool askChecksum = false)
    {
        core::SealedJob job;
        job.name = "job.pmw";
        job.sealedBy = "line-3-engineer";
        job.keyName = "line-3-engineer";
        job.keyId = "0123456789abcdef";
        job.sealedAt = "2026-12-13T09:30:00";
        job.passwordHash = PasswordHash();
        job.signature = std::string(128, '7');
        // The checksum is the loaded image's FlashAcc32, so a checksum confirmation matches only
        // the image that is loaded now.
        job.checksum = st.images.FlashAcc32;
        job.askChecksum = askChecksum;
        // production is cleared before the job is set, so the new job starts locked even after an
        // earlier Unlock.
        st.production = {};
        st.production.job = job;
        // This call applies the lock to the controls; the first test reads the result back from
        // st.controls.jobInputs.
        core::ShowSealedJobLock(st);
    }

    bool MemoEndsWith(const std::string& text) const
    {
        // Only the last memo line counts, so an older message cannot satisfy the check. The
        // leading space keeps the time stamp and slot prefix outside the matched text.
        return !ui().memo.empty() && ui().memo.back().ends_with(" " + text);
    }
    // Searches every memo line, for messages that later lines follow.
    bool InMemo(const std::string& text) const
    {
        return std::any_of(ui().memo.begin(), ui().memo.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    test::RecordingUi& ui() { return fixture.ui; }
    const test::RecordingUi& ui() const { return fixture.ui; }

    int BusyCount() const
    {
        int busy = 0;
        for (int slot = 0; slot < st.shared.slotCount; ++slot)
            busy += st.shared.slots[slot].busy ? 1 : 0;
        return busy;
    }
    // Runs the command and reports how many slots it started.
    int Started(const std::function<void()>& command)
    {
        // busy is read as soon as the command returns and before RunUntil runs the loop, so it
        // counts the slots this command started. Once the loop has run, all of them are idle
        // again.
        command();
        const int busy = BusyCount();
        EXPECT_TRUE(RunUntil([this] { return AllIdle(); }));
        return busy;
    }
};

// Pairs a readable name with a pointer to a bool member of JobInputs, so one table drives the
// checks before sealing, while sealed, and after Unlock.
struct JobInput
{
    const char* name;
    bool JobInputs::*field;
};

constexpr JobInput kJobInputs[] = {
    { "chip selection", &JobInputs::DevButton },
    { "load object file", &JobInputs::SpdBtnOpen },
    { "load more", &JobInputs::SpdBtnLoadMore },
    { "load EEP data", &JobInputs::LoadEEPDataFile1 },
    { "option editor", &JobInputs::BtnOptionCfg },
    { "Program Option Byte", &JobInputs::CheckBoxOpt },
    { "烧写EEP数据", &JobInputs::ChkBoxEEP },
    { "空白填充", &JobInputs::RadioGrpBKF },
    { "非空报错退出", &JobInputs::ChkBoxBlkEr },
    { "serial-number page", &JobInputs::TabSheetSN },
    { "count limit and chip detection page", &JobInputs::TabSheetNum },
    { "signal page", &JobInputs::TabSheetSignal },
    { "read main memory", &JobInputs::ReadChipMemory1 },
    { "read EEP memory", &JobInputs::ReadEEPMemory1 },
    { "read option bytes", &JobInputs::ReadOptionByte1 },
    { "Config Log File with the trace switch", &JobInputs::ConfigLogFile1 },
};

TEST_F(ProductionMode, EveryControlThatChangesTheJobIsOffUntilUnlock)
{
    for (const JobInput& input : kJobInputs)
        EXPECT_TRUE(st.controls.jobInputs.*input.field) << input.name << " before a sealed job";
    Seal();
    for (const JobInput& input : kJobInputs)
        EXPECT_FALSE(st.controls.jobInputs.*input.field) << input.name << " in production mode";
    // textAnswers queues the reply the recording UI gives to the password question that Unlock
    // asks.
    ui().textAnswers = { std::string(kPassword) };
    app::Unlock(st, app->Ledger());
    for (const JobInput& input : kJobInputs)
        EXPECT_TRUE(st.controls.jobInputs.*input.field) << input.name << " after Unlock";
}

TEST_F(ProductionMode, EachRefusedCommandSaysWhyAndChangesNothing)
{
    // Before sealing, the test prepares another binary and EEP file to try, saves next.pmw as an
    // unsealed project, and runs an automatic cycle that must start both slots to show the station
    // works.
    const std::string otherFile = (dir / "other.bin").string();
    std::ofstream(otherFile, std::ios::binary) << std::string(512, '\x5A');
    std::ofstream((dir / "other.eep").string(), std::ios::binary) << std::string(64, '\x33');
    ASSERT_TRUE(app::SaveProject(st, (dir / "next.pmw").string(), st.chip.modelCode));
    ASSERT_EQ(Started([&] { app->AutoSpdBtnClick(); }), 2);
    Seal();
    // Set only if a dialog callback runs. The callbacks return true, so an opened dialog would
    // also have been accepted.
    bool dialogOpened = false;
    struct Case
    {
        const char* what; // as the memo names it
        std::function<void()> command;
    };
    const Case cases[] = {
        { "Chip selection",
            [&] {
                chips::DevButtonClick(
                    st, [&](chips::ChipSelectDialog&) { return dialogOpened = true; });
            } },
        { "Set Option Byte",
            [&] {
                chips::SetOptionByte(
                    st, [&](chips::OptionEditorSession&) { return dialogOpened = true; });
            } },
        { "Load Object File",
            [&] { data::LoadObjectFileCommand(st, otherFile, chips::ChipLoadHooks()); } },
        { "Load More", [&] { data::LoadMoreCommand(st, otherFile, chips::ChipLoadHooks()); } },
        { "Load EEP Data File",
            [&] { data::LoadEepDataFileCommand(st, (dir / "other.eep").string()); } },
        { "设置固定SN初始数据", [&] { data::ButtonCfgSNClick(st); } },
        { "Read Main Memory", [&] { app->ReadChipMemory1Click(); } },
        { "Read EEP Data Memory", [&] { app->ReadEEPMemory1Click(); } },
        { "Read Chip Option Setting", [&] { app->ReadOptionByte1Click(); } },
    };
    // The state every refused command must leave unchanged: all three images, the loaded file name
    // and the chip model.
    const core::Images before = st.images;
    const std::string model = st.chip.modelName;
    for (const Case& c : cases) {
        c.command();
        EXPECT_EQ(BusyCount(), 0) << c.what;
        ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
        // The memo line names the command in the same words as the case's what field.
        EXPECT_TRUE(MemoEndsWith(std::string("生产模式: ") + c.what
            + " is locked by the sealed job job.pmw; Unlock needs the engineer's password."))
            << c.what << ": " << ui().memo.back();
        EXPECT_FALSE(dialogOpened) << c.what;
        EXPECT_TRUE(st.images.FlashImage == before.FlashImage) << c.what;
        EXPECT_TRUE(st.images.EepImage == before.EepImage) << c.what;
        EXPECT_TRUE(st.images.OptionImage == before.OptionImage) << c.what;
        EXPECT_EQ(st.images.LoadedFileName, before.LoadedFileName) << c.what;
        EXPECT_EQ(st.chip.modelName, model) << c.what;
    }
    EXPECT_TRUE(st.production.Active());

    // The operation commands stay, and so does a read to the memo alone.
    EXPECT_EQ(Started([&] { app->SpdBtnVerifyClick(); }), 2);
    // The verify is checked in the records as well as by its start count, so it passed against the
    // sealed image.
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_TRUE(app->Records().LastOperation(slot)->ok) << "C" << slot + 1;
    EXPECT_EQ(Started([&] { app->SpdBtnBlankChkClick(); }), 2);
    // Here the checksum read starts one slot, not two.
    EXPECT_EQ(Started([&] { app->ReadChipCheckSum1Click(); }), 1);
    // An unsealed project would end production mode without the password:
    // only another sealed job replaces this one.
    EXPECT_FALSE(app::OpenProject(st, (dir / "next.pmw").string(), app::ResultBox::MemoOnly));
    EXPECT_TRUE(st.production.Active());
}

TEST_F(ProductionMode, UnlockTakesOnlyThePasswordAndLocksItselfAfterThreeWrongOnes)
{
    Seal();
    // A nullopt answer is a cancelled question, which ends Unlock without counting a wrong try.
    ui().textAnswers = { std::nullopt };
    app::Unlock(st, app->Ledger());
    ASSERT_EQ(ui().questions.size(), 1u);
    EXPECT_TRUE(ui().questions[0].masked) << "a password is never shown";
    EXPECT_TRUE(MemoEndsWith("Unlock cancelled: the sealed job job.pmw stays locked."));
    EXPECT_TRUE(st.production.Active());

    // Two wrong tries that differ from the password only by case count down the tries left: 2,
    // then 1.
    for (const int left : { 2, 1 }) {
        ui().textAnswers = { std::string("line 3 Engineer") };
        app::Unlock(st, app->Ledger());
        EXPECT_TRUE(st.production.Active());
        EXPECT_EQ(ui().messages.back().kind, core::MessageKind::Warning);
        EXPECT_NE(
            ui().messages.back().text.find("wrong password; the sealed job job.pmw stays locked ("
                + std::to_string(left) + " more tries"),
            std::string::npos)
            << ui().messages.back().text;
    }
    // An empty answer counts as the third wrong password and starts the lockout.
    ui().textAnswers = { std::string("") };
    app::Unlock(st, app->Ledger());
    EXPECT_TRUE(InMemo("Unlock: wrong password, 3 times in a row; Unlock is locked until "));

    // Locked: not even the right password is asked for, until a minute has
    // passed.
    const std::size_t asked = ui().questions.size();
    // The fixture's clock is moved by hand. At 0 and then 59 seconds after the third wrong try,
    // Unlock still refuses without asking. The extra second below makes a full minute, and the
    // question is asked again.
    for (const auto wait : { std::chrono::seconds(0), std::chrono::seconds(59) }) {
        fixture.clock.now += wait;
        ui().textAnswers = { std::string(kPassword) };
        app::Unlock(st, app->Ledger());
        EXPECT_EQ(ui().questions.size(), asked);
        EXPECT_TRUE(st.production.Active());
        EXPECT_TRUE(InMemo("生产模式: Unlock is locked after 3 wrong passwords until "));
        // The unused answer is dropped so it cannot feed the next question.
        ui().textAnswers.clear();
    }
    fixture.clock.now += std::chrono::seconds(1);
    ui().textAnswers = { std::string(kPassword) };
    app::Unlock(st, app->Ledger());
    EXPECT_EQ(ui().questions.size(), asked + 1);
    EXPECT_FALSE(st.production.Active());
    // Active turns false while unlocked stays true, which is how the band test tells an unlocked
    // job from no job.
    EXPECT_TRUE(st.production.unlocked);
    EXPECT_TRUE(MemoEndsWith(
        "生产模式 ended: the sealed job job.pmw was unlocked with the engineer's password; "
        "what is programmed may be changed again."));
    EXPECT_TRUE(core::MayChangeJob(st, "Load Object File"));
}

// The wrong passwords are counted in the ledger: a restarted station (a
// new one on the same log folder, or on the same ledger server) gives no
// fresh tries and keeps Unlock locked. A ledger server answers later: the
// window is not held up meanwhile, and a second Unlock waits for it.
class UnlockAcrossRestarts : public ProductionMode, public testing::WithParamInterface<bool>
{
protected:
    // When the parameter is true, the ledger is the server in db. Restart runs here too, so even
    // the first try happens on a restarted station.
    void SetUp() override
    {
        if (GetParam()) {
            VK_NEED_LEDGER_SERVER(db);
        }
        ProductionMode::SetUp();
        Restart();
    }

    // A new station on the same log folder and ledger, holding the sealed
    // job again.
    void Restart()
    {
        // The old station is destroyed before the new one is built on the same log folder.
        app.reset();
        app = std::make_unique<app::StationApp>(st, loop);
        app->SetLogFolder((dir / "log").string());
        if (GetParam())
            app->Ledger().SetOverride(db.Url());
        // With an override set, Choose picks the server; otherwise it picks the local ledger.
        app->Ledger().Choose(st.shared.appDir);
        Seal();
    }

    // Unlock with the password (none: the question is cancelled), once the
    // ledger has answered.
    void UnlockWith(std::optional<std::string> password)
    {
        ui().textAnswers = { password };
        app::Unlock(st, app->Ledger());
        // A server answers later on its own thread, so the wait lasts until the ledger is idle and
        // no Unlock question is pending.
        ASSERT_TRUE(RunUntil([this] { return app->Ledger().Idle() && !st.production.unlockAsking; }));
        ui().textAnswers.clear();
    }

    // Unlike InMemo, this checks only the latest message.
    bool Warned(const std::string& text) const
    {
        return !ui().messages.empty() && ui().messages.back().text.find(text) != std::string::npos;
    }

    test::TestDatabase db;
};

TEST_P(UnlockAcrossRestarts, WrongPasswordsAndTheLockoutOutliveTheStation)
{
    UnlockWith("line 3 Engineer");
    EXPECT_TRUE(Warned("(2 more tries before Unlock is locked for a minute)"));
    // Each wrong try happens on a new station, yet the count goes on from 2 to 1 to the lockout,
    // because the count is kept in the ledger.
    Restart();
    UnlockWith("line 3 Engineer");
    EXPECT_TRUE(Warned("(1 more tries before"));
    Restart();
    UnlockWith("line 3 Engineer");
    EXPECT_TRUE(Warned("Unlock: wrong password, 3 times in a row; Unlock is locked until "));

    // Locked across a restart: not even the right password is asked for.
    Restart();
    const std::size_t asked = ui().questions.size();
    // On the server, the first Unlock is still waiting for the ledger, so a second Unlock made
    // meanwhile is turned away in the memo.
    if (GetParam()) {
        // The ledger has not answered yet: nothing is asked, and the window
        // is free; a second Unlock meanwhile is turned away.
        app::Unlock(st, app->Ledger());
        EXPECT_EQ(ui().questions.size(), asked);
        app::Unlock(st, app->Ledger());
        EXPECT_TRUE(InMemo("has not answered the last Unlock yet"));
        ASSERT_TRUE(RunUntil([this] { return app->Ledger().Idle() && !st.production.unlockAsking; }));
    } else {
        UnlockWith(std::string(kPassword));
    }
    EXPECT_EQ(ui().questions.size(), asked);
    EXPECT_TRUE(Warned("生产模式: Unlock is locked after 3 wrong passwords until "));
    EXPECT_TRUE(st.production.Active());

    // A minute after the third, the right password unlocks, and the count
    // starts again: the next station has all its tries.
    fixture.clock.now += std::chrono::seconds(61);
    UnlockWith(std::string(kPassword));
    EXPECT_EQ(ui().questions.size(), asked + 1);
    EXPECT_FALSE(st.production.Active());
    Restart();
    UnlockWith("line 3 Engineer");
    EXPECT_TRUE(Warned("(2 more tries before"));
}

INSTANTIATE_TEST_SUITE_P(Ledgers, UnlockAcrossRestarts, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) {
        // Names the instances so a failure tells which ledger was used.
        return std::string(info.param ? "LedgerServer" : "LocalLedger");
    });

// Without a ledger that counts, no password is tried.
TEST_F(ProductionMode, UnlockIsRefusedWhenTheLedgerCannotCount)
{
    Seal();
    // A file put where the log folder was leaves no ledger that can count, so Unlock asks nothing
    // and the job stays sealed.
    const std::filesystem::path log = dir / "log";
    std::filesystem::remove_all(log);
    std::ofstream(log) << "a file where the log folder should be";
    ui().textAnswers = { std::string(kPassword) };
    app::Unlock(st, app->Ledger());
    EXPECT_TRUE(ui().questions.empty());
    EXPECT_TRUE(st.production.Active());
    EXPECT_TRUE(InMemo("Wrong passwords are counted in the ledger, so Unlock cannot be tried without "
                       "it; the sealed job job.pmw stays locked."));
}

TEST_F(ProductionMode, TheChecksumIsAskedBeforeTheFirstPartAndOnlyOnce)
{
    Seal(true);
    const std::uint32_t sum = st.production.job->checksum;
    struct Case
    {
        const char* name;
        std::optional<std::string> typed;
        bool starts;
    };
    const Case cases[] = {
        { "cancel", std::nullopt, false },
        { "nothing typed", std::string(), false },
        { "another checksum", app::ChecksumText(sum ^ 0x100), false },
        { "seven digits", app::ChecksumText(sum).substr(3), false },
        { "lower case without 0x", core::Format("%08x", sum), true },
    };
    for (const Case& c : cases) {
        ui().textAnswers = { c.typed };
        const std::size_t asked = ui().questions.size();
        // Each answer, accepted or not, costs exactly one question, and that question is not
        // masked.
        EXPECT_EQ(Started([&] { app->AutoSpdBtnClick(); }), c.starts ? 2 : 0) << c.name;
        ASSERT_EQ(ui().questions.size(), asked + 1) << c.name;
        EXPECT_FALSE(ui().questions.back().masked) << c.name;
        if (!c.starts) {
            EXPECT_NE(ui().messages.back().text.find("自动 refused: "), std::string::npos)
                << c.name;
        }
    }
    // Confirmed once: neither programming nor the next automatic run asks.
    const std::size_t asked = ui().questions.size();
    // After one confirmation, neither programming nor the next automatic run asks again.
    EXPECT_EQ(Started([&] { app->SpdBtnProgClick(); }), 2);
    EXPECT_EQ(Started([&] { app->AutoSpdBtnClick(); }), 2);
    EXPECT_EQ(ui().questions.size(), asked);
}

TEST_F(ProductionMode, EveryCommandThatProgramsPartsWaitsForTheChecksum)
{
    Seal(true);
    using Click = void (app::StationApp::*)();
    // Each command that writes parts asks for the checksum; with no answer queued, none of them
    // starts a slot.
    for (const Click click :
        { &app::StationApp::SpdBtnProgClick, &app::StationApp::SpdBtnDownLoadClick,
            &app::StationApp::SpdBtnWrtOPBClick, &app::StationApp::WriteEepDataMemory1Click }) {
        const std::size_t asked = ui().questions.size();
        EXPECT_EQ(Started([&] { (*app.*click)(); }), 0);
        EXPECT_EQ(ui().questions.size(), asked + 1);
    }
    // A check of the chips programs nothing and needs no checksum.
    const std::size_t asked = ui().questions.size();
    // Verify and erase write no image, so they start without a question.
    EXPECT_EQ(Started([&] { app->SpdBtnVerifyClick(); }), 2);
    EXPECT_EQ(Started([&] { app->SpdBtnEraseClick(); }), 2);
    EXPECT_EQ(ui().questions.size(), asked);
}

// A sealed job's records always go to the trace: a trace switched off
// before is on for it (the memo says so once, before its first part), and
// off again once the job is unlocked.
TEST_F(ProductionMode, ASealedJobIsTracedWhateverTheSwitchSays)
{
    const std::string traceFile = (dir / "log"
        / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now())))
                                      .string();
    // Counts the JSON records in today's trace file under the log folder.
    const auto traced = [&] { return records::ReadJsonLines(traceFile).objects.size(); };
    app->LogConfiguration().traceOn = false;
    ASSERT_EQ(Started([&] { app->AutoSpdBtnClick(); }), 2);
    EXPECT_EQ(traced(), 0u) << "an unsealed job with the trace off";

    Seal();
    st.production.job->signature = std::string(128, 'a');
    const std::string said = "生产模式: the trace was switched off in Config Log File; it is on "
                             "for the sealed job job.pmw";
    ASSERT_EQ(Started([&] { app->AutoSpdBtnClick(); }), 2);
    // Each run adds one record per slot. The verify run is traced too, yet the notice is logged
    // only once across both runs.
    EXPECT_EQ(traced(), 2u);
    ASSERT_EQ(Started([&] { app->SpdBtnVerifyClick(); }), 2);
    EXPECT_EQ(traced(), 4u);
    EXPECT_EQ(std::count_if(ui().memo.begin(), ui().memo.end(),
                  [&](const std::string& line) { return line.find(said) != std::string::npos; }),
        1);
    // While the job is sealed the trace switch itself is locked, and asking about it logs the lock
    // message.
    EXPECT_FALSE(core::MayChangeSealedJob(st, "Config Log File"));
    EXPECT_TRUE(MemoEndsWith("生产模式: Config Log File is locked by the sealed job job.pmw; "
                             "Unlock needs the engineer's password."));

    ui().textAnswers = { std::string(kPassword) };
    app::Unlock(st, app->Ledger());
    EXPECT_TRUE(core::MayChangeSealedJob(st, "Config Log File"));
    EXPECT_TRUE(st.controls.jobInputs.ConfigLogFile1);
    ASSERT_EQ(Started([&] { app->AutoSpdBtnClick(); }), 2);
    // Once unlocked, traceOn false applies again and the run adds no record.
    EXPECT_EQ(traced(), 4u) << "unlocked, the switch decides again";
}

// Exactly eight hex digits are accepted, in either case, with an optional 0x or 0X prefix. Spaces,
// signs and a doubled prefix are refused. ChecksumText writes 0x followed by eight upper-case
// digits.
TEST(SealedJobChecksum, EightHexDigitsWithOrWithoutPrefixInEitherCase)
{
    struct Case
    {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        { "1A2B3C4D", 0x1A2B3C4D },
        { "0x1a2b3c4d", 0x1A2B3C4D },
        { "0X00000000", 0 },
        { "ffffffff", 0xFFFFFFFF },
        { "1A2B3C4", std::nullopt },
        { "1A2B3C4D5", std::nullopt },
        { "0x", std::nullopt },
        { "", std::nullopt },
        { "1A2B3C4G", std::nullopt },
        { " 1A2B3C4D", std::nullopt },
        { "-1A2B3C4", std::nullopt },
        { "0x0x1A2B3C", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::ParseChecksum(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(app::ChecksumText(0x00AB12CD), "0x00AB12CD");
}

TEST(SealedJobBand, ShowsTheSealedJobAndThatItWasUnlocked)
{
    test::StationFixture fixture;
    core::Station& st = *fixture.station;
    // With no sealed job the band is hidden.
    EXPECT_FALSE(app::SealedJobBandOf(st).shown);
    core::SealedJob job;
    job.name = "motor-ctl.pmw";
    job.sealedBy = "line-3-engineer";
    job.keyName = "line-3-engineer";
    job.keyId = "0123456789abcdef";
    job.sealedAt = "2026-12-13T09:30:00";
    job.checksum = 0x00AB12CD;
    st.production.job = job;
    const app::SealedJobBand locked = app::SealedJobBandOf(st);
    EXPECT_TRUE(locked.shown && locked.locked);
    EXPECT_EQ(locked.title, "生产模式");
    EXPECT_EQ(locked.lines,
        (std::vector<std::string> { "Job: motor-ctl.pmw", "Checksum: 0x00AB12CD",
            "Sealed by: line-3-engineer (key 0123456789abcdef)", "Sealed at: 2026-12-13T09:30:00",
            "Serial numbers: off" }));
    st.production.job->serialNumbers = true;
    EXPECT_EQ(app::SealedJobBandOf(st).lines.at(4), "Serial numbers: on-line, one per part");

    // A job that asks for its checksum shows it only once it was given:
    // the operator reads it from the work order, not from the screen.
    st.production.job->askChecksum = true;
    EXPECT_EQ(app::SealedJobBandOf(st).lines.at(1),
        "Checksum: confirm the checksum from the work order");
    // A checksum off by its last digit is refused and the band still hides the value. The
    // lower-case form without a prefix is accepted and reveals it.
    EXPECT_FALSE(app::ConfirmChecksum(st, "0x00AB12CE"));
    EXPECT_EQ(app::SealedJobBandOf(st).lines.at(1),
        "Checksum: confirm the checksum from the work order");
    EXPECT_TRUE(app::ConfirmChecksum(st, "00ab12cd"));
    EXPECT_EQ(app::SealedJobBandOf(st).lines.at(1), "Checksum: 0x00AB12CD");

    // Once unlocked, the band stays shown but unlocked, with its own title and the checksum
    // visible.
    st.production.unlocked = true;
    const app::SealedJobBand unlocked = app::SealedJobBandOf(st);
    EXPECT_TRUE(unlocked.shown);
    EXPECT_FALSE(unlocked.locked);
    EXPECT_EQ(unlocked.title, "生产模式: unlocked");
    EXPECT_EQ(unlocked.lines.at(1), "Checksum: 0x00AB12CD");
}

} // namespace
} // namespace vk
