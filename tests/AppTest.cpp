/*
 * Tests the station application without a window. The App fixture makes a StationApp in a
 * temporary program directory of its own, points every slot at a capturing channel, and lets a
 * recording UI collect message boxes, memo lines and notices; memo lines carry the fixture's fixed
 * time stamp "> 12:34:56 ". Tests drive the application by hand: they set slot flags, call
 * commands through member pointers, feed answer frames through link::SlotReceiveData, and tick
 * OnTimer1 and OnTimer2 directly, so time passes only per call. Tests that rebuild the application
 * with other hooks re-attach the channels afterwards.
 */
#include "app/ApplySettings.h"
#include "app/CommandPage.h"
#include "app/GaugeLayout.h"
#include "app/ProjectCommands.h"
#include "app/StationApp.h"
#include "app/StationHooks.h"
#include "chips/ApplyChip.h"
#include "chips/OptionEditing.h"
#include "core/EventLoop.h"
#include "core/Format.h"
#include "data/Checksum.h"
#include "data/ObjectFileLoad.h"
#include "records/SerialLedger.h"
#include "data/SerialNumbers.h"
#include "records/Trace.h"
#include "link/Commands.h"
#include "support/CapturingChannel.h"
#include "support/EngineRig.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace vk::app {
namespace {

namespace fs = std::filesystem;

// A station application whose slots send into capturing channels, in a
// program directory of its own.
class App : public testing::Test
{
protected:
    App()
    {
        // The process id and a counter shared by all fixtures keep concurrent test processes and
        // successive tests out of each other's directories; the destructor removes the directory.
        dir = fs::temp_directory_path() / ("vk-app-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir);
        // The trailing slash matters: the application joins file names straight onto appDir, as
        // the expected path st.shared.appDir + "ResDW.Txt" shows.
        st.shared.appDir = dir.string() + "/";
        // An empty settings file: no port is listed, nothing is opened.
        std::ofstream(dir / "ConfigVkg.ini") << "[Connection]\r\n";
        // AppHooks is filled by position; the fourth hook runs when the application closes its
        // window, and closed counts those calls so batch tests can see a run end.
        app = std::make_unique<StationApp>(st, loop, AppHooks { {}, {}, {}, [this] { ++closed; }, {} });
        for (int i = 0; i < core::kMaxSlots; ++i)
            st.channels[i] = &channels[i];
    }
    ~App() override { fs::remove_all(dir); }

    // Eight kilobytes of flash end at 8191 (8 × 1024 − 1); slotCount is the number of slots in
    // use, so a linked slot past it is not started.
    void ConfirmChipAndImage(int slotCount)
    {
        st.shared.chipConfirmed = true;
        st.shared.imageLoaded = true;
        st.chip.flashSizeKB = 8;
        st.chip.flashEnd = 8191;
        st.shared.slotCount = static_cast<std::uint8_t>(slotCount);
    }

    // A batch run ("job.pmw" and the extra arguments) whose project loads,
    // with slotCount programmers linked and the download started on them.
    void StartBatch(std::vector<std::string> extra, int slotCount)
    {
        // The project's content does not matter: the second hook stands in for loading it and
        // reports success.
        std::ofstream(dir / "job.pmw") << "project";
        app = std::make_unique<StationApp>(st, loop,
            AppHooks { {}, [](const std::string&) { return true; }, {}, [this] { ++closed; }, {} });
        for (int i = 0; i < core::kMaxSlots; ++i)
            st.channels[i] = &channels[i];
        // The project path is always the first argument; extra arguments such as "OFF" follow it.
        extra.insert(extra.begin(), (dir / "job.pmw").string());
        app->StartUp(extra);
        ConfirmChipAndImage(slotCount);
        for (int slot = 0; slot < slotCount; ++slot)
            st.shared.slots[slot].linked = true;
        st.shared.linkedCount = static_cast<std::uint8_t>(slotCount);
        // With the search over and the slots linked, this OnTimer2 tick is what starts the batch
        // download.
        st.shared.searchPending = false; // the search has run
        app->OnTimer2();
    }

    // Answers every step of each slot's running download with success, or
    // ends it with an error answer.
    void DownloadRound(const std::vector<bool>& succeeds)
    {
        for (int slot = 0; slot < static_cast<int>(succeeds.size()); ++slot) {
            // Answer code 0x00 lets each step continue; 0x45 is an error answer that ends the
            // download at once.
            const std::uint8_t code = succeeds[slot] ? 0x00 : 0x45;
            const auto frame = test::EngineRig::FrameOf(test::EngineRig::AnswerPacket({ code }));
            const auto length = static_cast<std::uint16_t>(frame.size());
            // Twenty answers bound the loop; a download that needed more would still be busy and
            // fail the check below.
            for (int answer = 0; answer < 20 && st.shared.slots[slot].busy; ++answer)
                link::SlotReceiveData(st, slot, frame.data(), length, *app);
            EXPECT_FALSE(st.shared.slots[slot].busy) << slot;
        }
    }

    // Shared by every fixture in the process, so each test gets a new directory number.
    static inline int counter = 0;
    fs::path dir;
    test::StationFixture fixture;
    // Bound to the fixture's station, so fixture must be declared before it.
    core::Station& st = *fixture.station;
    core::EventLoop loop;
    test::CapturingChannel channels[core::kMaxSlots];
    // Held by pointer so that tests can replace the application with one built from other hooks.
    std::unique_ptr<StationApp> app;
    int closed = 0;
};

TEST_F(App, FailedChecksShowTheirMessageAndStartNothing)
{
    // Each case sets the chip, image and link state and presses one command, then expects either
    // exactly one information box and no start, or no box and slot 0 started.
    struct Case
    {
        const char* name;
        bool chip, image, slot0Linked;
        void (StationApp::*command)();
        const char* message;
    };
    const Case cases[] = {
        { "program without chip", false, true, true, &StationApp::SpdBtnProgClick, "请选择并确认芯片型号！" },
        { "download without image", true, false, true, &StationApp::SpdBtnDownLoadClick, "请加载目标文件！" },
        { "blank check needs no image", true, false, true, &StationApp::SpdBtnBlankChkClick, nullptr },
        { "read without programmer", true, true, false, &StationApp::ReadChipMemory1Click, "请连接好设备！" },
    };
    for (const Case& c : cases) {
        fixture.ui.messages.clear();
        st.shared.chipConfirmed = c.chip;
        st.shared.imageLoaded = c.image;
        st.shared.slots[0].linked = c.slot0Linked;
        st.shared.slots[0].busy = false;
        (app.get()->*c.command)();
        if (c.message) {
            ASSERT_EQ(fixture.ui.messages.size(), 1u) << c.name;
            EXPECT_EQ(fixture.ui.messages[0].text, c.message) << c.name;
            EXPECT_EQ(fixture.ui.messages[0].kind, core::MessageKind::Information);
            EXPECT_FALSE(st.shared.slots[0].busy) << c.name;
        } else {
            EXPECT_TRUE(fixture.ui.messages.empty()) << c.name;
            EXPECT_TRUE(st.shared.slots[0].busy) << c.name;
        }
    }
}

TEST_F(App, CommandsStartOnlyLinkedIdleSlotsInUse)
{
    // Three slots in use: slots 0 and 2 are linked and idle and start, slot 1 is not linked, and
    // slot 3 is linked but beyond the count.
    ConfirmChipAndImage(3);
    st.shared.slots[0].linked = true;
    st.shared.slots[2].linked = true;
    st.shared.slots[3].linked = true; // not in use
    // A stale receive count on a starting slot, which the start must clear to 0.
    st.shared.slots[0].rxCount = 7;
    app->SpdBtnDownLoadClick();
    EXPECT_TRUE(st.shared.slots[0].busy);
    EXPECT_FALSE(st.shared.slots[1].busy);
    EXPECT_TRUE(st.shared.slots[2].busy);
    EXPECT_FALSE(st.shared.slots[3].busy);
    EXPECT_EQ(st.shared.slots[0].rxCount, 0) << "a started slot begins with an empty buffer";
    // The first packet a started download sends begins with the download-configuration command.
    EXPECT_EQ(channels[0].LastPacket()[0], link::kCmdDownloadConfig);
    EXPECT_TRUE(channels[1].written.empty());
}

// A press reaches only the slots it starts: a slot that is busy (in any step
// of the automatic chain, or upgrading its firmware), marked by a failed
// upgrade, or not linked keeps its half-received frame and its automatic
// chain exactly as they were, and is sent nothing.
TEST_F(App, ACommandLeavesEverySlotItDoesNotStartAsItWas)
{
    struct SlotCase
    {
        const char* name;
        bool linked, busy, upgrading;
        std::uint8_t opState;
    };
    // Each automatic-chain step of a busy slot, a running upgrade, an upgrade that failed (not
    // busy but still marked upgrading), and a slot that is not linked.
    const SlotCase slotCases[] = {
        { "auto: blank check", true, true, false, engine::kStepBlankCheck },
        { "auto: erase", true, true, false, engine::kStepErase },
        { "auto: program", true, true, false, engine::kStepProgram },
        { "auto: EEP program", true, true, false, engine::kStepEepProgram },
        { "auto: verify", true, true, false, engine::kStepVerify },
        { "auto: EEP verify", true, true, false, engine::kStepEepVerify },
        { "auto: option write", true, true, false, engine::kStepOptionWrite },
        { "upgrading", true, true, true, engine::kStepFirmwareUpgrade },
        { "upgrade failed", true, false, true, core::kNoStep },
        { "not linked", false, false, false, core::kNoStep },
    };
    struct CommandCase
    {
        const char* name;
        void (StationApp::*command)();
        std::optional<bool> autoChain; // what a started slot's chain becomes
    };
    // 下载 leaves the chain as it was (nullopt), 自动 turns it on, and every other command turns it
    // off.
    const CommandCase commands[] = {
        { "自动", &StationApp::AutoSpdBtnClick, true },
        { "下载", &StationApp::SpdBtnDownLoadClick, std::nullopt },
        { "查空", &StationApp::SpdBtnBlankChkClick, false },
        { "擦除", &StationApp::SpdBtnEraseClick, false },
        { "编程", &StationApp::SpdBtnProgClick, false },
        { "校验", &StationApp::SpdBtnVerifyClick, false },
        { "写Option Byte", &StationApp::SpdBtnWrtOPBClick, false },
        { "Write EEP Memory", &StationApp::WriteEepDataMemory1Click, false },
    };
    ConfirmChipAndImage(2);
    for (const CommandCase& command : commands) {
        for (const SlotCase& c : slotCases) {
            SCOPED_TRACE(std::string(command.name) + " while slot 2 is " + c.name);
            for (test::CapturingChannel& channel : channels)
                channel.written.clear();
            // Slot 1 is idle and starts; slot 2 is in the case's state, with a
            // frame half received and its automatic chain on.
            const bool chainBefore = command.autoChain ? !*command.autoChain : true;
            core::ProgrammerSlot& idle = st.shared.slots[0];
            idle.Reset();
            idle.linked = true;
            idle.rxCount = 3;
            idle.autoChain = chainBefore;
            core::ProgrammerSlot& other = st.shared.slots[1];
            other.Reset();
            other.linked = c.linked;
            other.busy = c.busy;
            other.upgrading = c.upgrading;
            other.opState = c.opState;
            // Five bytes of a half-received frame, which a command that does not start this slot
            // must leave in place.
            other.rxCount = 5;
            other.autoChain = true;
            (app.get()->*command.command)();

            EXPECT_TRUE(idle.busy) << "the idle slot starts";
            // value_or gives the starting value for 下载, which changes no chain.
            EXPECT_EQ(idle.autoChain, command.autoChain.value_or(chainBefore));
            EXPECT_EQ(other.rxCount, 5);
            EXPECT_TRUE(other.autoChain);
            EXPECT_EQ(other.busy, c.busy);
            EXPECT_EQ(other.opState, c.opState);
            // channels[1] is the second slot's port: it must be sent nothing.
            EXPECT_TRUE(channels[1].written.empty());
        }
    }
}

// A command that starts no slot says why in the memo, for every command
// that starts the linked idle slots.
TEST_F(App, ACommandThatStartsNoSlotSaysWhy)
{
    struct Case
    {
        const char* name;
        bool linked[2], busy[2], selected[2];
        const char* line; // nullptr: a slot starts
    };
    // Slot 1 busy and slot 2 unselected give one memo line naming both reasons; in the third case
    // slot 2 is linked and idle and starts.
    const Case cases[] = {
        { "none linked", { false, false }, { false, false }, { true, true },
            "no programmer linked: search first (查找并连接设备)" },
        { "linked ones busy or left out", { true, true }, { true, false }, { true, false },
            "no programmer started: C1 busy, C2 not selected." },
        { "one starts", { false, true }, { false, false }, { true, true }, nullptr },
    };
    // Every command that starts linked idle slots, each tried against every case.
    void (StationApp::*const commands[])() = { &StationApp::AutoSpdBtnClick,
        &StationApp::SpdBtnDownLoadClick, &StationApp::SpdBtnBlankChkClick,
        &StationApp::SpdBtnEraseClick, &StationApp::SpdBtnProgClick, &StationApp::SpdBtnVerifyClick,
        &StationApp::SpdBtnWrtOPBClick, &StationApp::WriteEepDataMemory1Click };
    ConfirmChipAndImage(2);
    for (const Case& c : cases) {
        for (std::size_t command = 0; command < std::size(commands); ++command) {
            SCOPED_TRACE(std::string(c.name) + ", command " + std::to_string(command));
            // Slots beyond the first two stay selected; only the case decides slots 0 and 1.
            std::array<bool, core::kMaxSlots> selected;
            selected.fill(true);
            for (int slot = 0; slot < 2; ++slot) {
                st.shared.slots[slot].linked = c.linked[slot];
                st.shared.slots[slot].busy = c.busy[slot];
                selected[slot] = c.selected[slot];
            }
            app->SelectSlots(selected);
            fixture.ui.memo.clear();
            (app.get()->*commands[command])();
            // Every case writes at least one memo line, even the one that starts a slot.
            ASSERT_FALSE(fixture.ui.memo.empty());
            if (c.line) {
                EXPECT_EQ(fixture.ui.memo.back(), std::string("> 12:34:56 ") + c.line);
            } else {
                // When a slot starts, no memo line may carry the "no programmer" explanation.
                EXPECT_TRUE(std::none_of(
                    fixture.ui.memo.begin(), fixture.ui.memo.end(), [](const std::string& line) {
                        return line.find("no programmer") != std::string::npos;
                    }));
            }
        }
    }
}

TEST_F(App, SerialNumberIsWrittenBeforeTheChipCheck)
{
    int inserted = 0;
    // The first hook counts serial-number insertions; the other hooks stay empty.
    app = std::make_unique<StationApp>(st, loop, AppHooks { [&] { ++inserted; }, {}, {}, {}, {} });
    st.controls.CheckBoxSN = st.controls.ChkBoxPCSN = true;
    // Neither chip nor image is confirmed here, so the insertion runs before the chip check
    // refuses with its box.
    app->SpdBtnProgClick();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(fixture.ui.messages.back().text, "请选择并确认芯片型号！");
}

// 编程 and 自动 with on-line serial numbers hand out one number per started
// slot; when those numbers cannot be collected or would repeat, neither
// starts a slot, writes the image or records a number.
TEST_F(App, OnlineSerialNumbersThatCannotBeHandedOutStartNothing)
{
    struct Case
    {
        const char* name;
        const char* first; // SNEdit1
        const char* step; // GainEdit
        // The ledger's highest for the object file's name, the series of
        // earlier versions: the job's series continues after it.
        std::optional<std::uint32_t> recorded;
        // The old JSON-lines ledger holds recorded on a line of its own, or
        // after a torn line; or the ledger's path is taken by a directory.
        enum { Whole, TornBefore, PathIsDirectory } ledger;
        const char* refusal; // the start of the message, or none: both slots start
        std::vector<std::uint32_t> handedOut;
    };
    // Worked cases: 0xFFFFFFFF with step 1 would give the second slot 0x100000000, past 32 bits;
    // 0xFFFFFFFD with step 2 gives 0xFFFFFFFD and 0xFFFFFFFF, which fit; a recorded 0xFFFFFFFF
    // leaves no number; a recorded 0x2E continues at 0x2F and 0x30.
    const Case cases[] = {
        { "first number is no number", "12x", "1", {}, Case::Whole,
            "序列号1初值: '12x' is not a valid integer value.", {} },
        { "step is no number", "0x10", "x", {}, Case::Whole,
            "序列号增量: 'x' is not a valid integer value.", {} },
        { "step 0", "0x10", "0", {}, Case::Whole, "The serial-number step (序列号增量) is 0", {} },
        { "second slot would pass 0xFFFFFFFF", "0xFFFFFFFF", "1", {}, Case::Whole,
            "Serial numbers of \"KF8F4156QP@0x0000FFF0\" exhausted", {} },
        { "ledger holds the last number", "0x10", "1", 0xFFFFFFFF, Case::Whole,
            "Serial numbers of \"KF8F4156QP@0x0000FFF0\" exhausted", {} },
        { "the last two numbers", "0xFFFFFFFD", "2", {}, Case::Whole, nullptr,
            { 0xFFFFFFFD, 0xFFFFFFFF } },
        { "ledger path is a directory", "0x10", "1", {}, Case::PathIsDirectory,
            "The serial-number ledger", {} },
        { "highest number follows a torn line", "0x10", "1", 0x2E, Case::TornBefore, nullptr,
            { 0x2F, 0x30 } },
    };
    using Command = void (StationApp::*)();
    // Both commands that hand out on-line numbers run every case.
    for (const Command command : { &StationApp::SpdBtnProgClick, &StationApp::AutoSpdBtnClick }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (command == &StationApp::SpdBtnProgClick ? " (编程)" : " (自动)"));
            const fs::path ledger = dir / records::kSerialLedgerDatabase;
            const fs::path oldLedger = dir / records::kJsonSerialLedger;
            // The application is destroyed first, so the ledger it holds is closed before its
            // files are removed.
            app.reset();
            // The database together with its "-wal" and "-shm" files, so no earlier case's numbers
            // remain.
            for (const char* end : { "", "-wal", "-shm" })
                fs::remove_all(ledger.string() + end);
            fs::remove(oldLedger.string() + ".imported");
            // A directory at the database path keeps the ledger from opening.
            if (c.ledger == Case::PathIsDirectory)
                fs::create_directories(ledger);
            // The old JSON-lines ledger gets the recorded number on one line, preceded in the torn
            // case by a line cut short without a newline.
            if (c.recorded)
                std::ofstream(oldLedger) << (c.ledger == Case::TornBefore ? R"({"time":"2024-05-01T07:59:59","proj)" : "")
                                         << records::LedgerLine({ "2024-05-01T08:00:00", "product.hex", 1, *c.recorded })
                                         << "\n";
            // StationHooks gives the application the station's own hooks in place of the fixture's
            // empty ones.
            app = std::make_unique<StationApp>(st, loop, StationHooks(st));
            for (int i = 0; i < core::kMaxSlots; ++i)
                st.channels[i] = &channels[i];
            app->SetLogFolder(dir.string());
            ConfirmChipAndImage(2);
            st.chip.modelName = "KF8F4156QP";
            st.images.LoadedFileName = "product.hex";
            // Flash ends at 0xFFFF, so the serial address 0xFFF0 lies in the image; with the model
            // name it forms the ledger key listed below.
            st.chip.flashEnd = 0xFFFF;
            // An all-0xFF image lets the refusal check see whether a number was written at 0xFFF0.
            std::fill(st.images.FlashImage.begin(), st.images.FlashImage.end(), 0xFF);
            for (int slot = 0; slot < 2; ++slot) {
                st.shared.slots[slot].linked = true;
                st.shared.slots[slot].busy = false;
            }
            core::Controls& ctl = st.controls;
            ctl.CheckBoxSN = ctl.ChkBoxPCSN = true;
            // The numbers of an earlier command are still in the settings.
            st.shared.serial.SNValue = 0x50;
            st.shared.serial.SNStep = 1;
            ctl.SNEdit1 = c.first;
            ctl.GainEdit = c.step;
            fixture.ui.messages.clear();
            (app.get()->*command)();

            const auto busy = [&] { return st.shared.slots[0].busy || st.shared.slots[1].busy; };
            std::vector<std::uint32_t> handedOut;
            // A directory at the ledger path is no regular file, so that case reads nothing and
            // expects nothing handed out.
            if (fs::is_regular_file(ledger)) {
                std::string error;
                // The number taken over from the old ledger is left out: it is not one this
                // command handed out.
                for (const records::SerialEntry& e : records::SerialLedger::Open(dir.string(), error)->List("KF8F4156QP@0x0000FFF0", error))
                    if (e.number != c.recorded)
                        handedOut.push_back(e.number);
            }
            EXPECT_EQ(handedOut, c.handedOut);
            if (c.refusal) {
                ASSERT_FALSE(fixture.ui.messages.empty());
                // Only the start of the message is compared; the rest may go on with details.
                EXPECT_TRUE(fixture.ui.messages.back().text.starts_with(c.refusal)) << fixture.ui.messages.back().text;
                EXPECT_FALSE(busy());
                EXPECT_EQ(st.images.FlashImage[0xFFF0], 0xFF) << "no number went into the image";
            } else {
                EXPECT_TRUE(fixture.ui.messages.empty());
                EXPECT_TRUE(st.shared.slots[0].busy && st.shared.slots[1].busy);
            }
        }
    }
}

// "Read Specific Address" asks for the address first: OK reads, Cancel
// reads nothing.
TEST_F(App, ReadSpecificAddressReadsOnlyWhenTheDialogIsConfirmed)
{
    for (const bool confirmed : { false, true }) {
        SCOPED_TRACE(confirmed ? "OK" : "Cancel");
        int asked = 0;
        AppHooks hooks;
        // The hook counts how often the dialog is shown and answers with the loop's choice.
        hooks.showReadAddressDialog = [&] {
            ++asked;
            return confirmed;
        };
        app = std::make_unique<StationApp>(st, loop, hooks);
        st.channels[0] = &channels[0];
        ConfirmChipAndImage(1);
        st.shared.slots[0].linked = true;
        st.shared.slots[0].busy = false;
        channels[0].written.clear();
        app->ReadSpcAddressClick();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(st.shared.slots[0].busy, confirmed);
        // Something is written to the port exactly when the dialog was confirmed.
        EXPECT_EQ(channels[0].written.empty(), !confirmed);
    }
}

TEST(ApplySettings, FoldsTheSettingsIntoTheControlBytes)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    st.chip.supplyFlags = 0xFF;
    st.chip.signalFlags = 0x78;
    st.chip.chipSeries = 0x04;
    st.chip.chipVariant = 0x12;
    st.chip.optionSize = 0x400;
    st.chip.pageCount = 0x80;
    st.chip.blankFill = 1;
    st.chip.eepSize = 0x100;
    core::Controls& c = st.controls;
    c.RadioGpVolt = 1;
    c.ChkBoxBlkEr = true;
    c.RadioGrpRST = 2;
    c.ChkBoxVDD = false;
    c.CheckBoxRun = true;
    c.CheckBoxOpt = true;
    c.ChkBoxEEP = true;
    c.ChkBoxAuto = true;
    c.RadioGrpSpdF = 0;
    c.ChkBoxRunSHT = true;
    c.SpinEditIn = 600;
    c.CheckBoxSN = true;
    c.CheckBoxCtrl = true;
    c.GainEdit = "0x02";
    c.SNEdit1 = "1000";
    c.EditDevAdr = "0x80";
    ASSERT_TRUE(ApplySettings(st));
    // 0xC0 | 0x01 | 0x08 | 0x10 is 0xD9; the flags start at 0xFF, so ApplySettings clears the bits
    // it does not set.
    EXPECT_EQ(st.chip.supplyFlags, 0xC0 | 0x01 | 0x08 | 0x10);
    // 0x78 | 0x80 | 0x04 | 0x02 is 0xFE: the chip's 0x78 stays and the settings add bits.
    EXPECT_EQ(st.chip.signalFlags, 0x78 | 0x80 | 0x04 | 0x02);
    // 0x17 | 0x40 | 0x28 is 0x7F; the 0x28 part goes with EEP, as the second half shows.
    EXPECT_EQ(st.chip.functionFlags, 0x17 | 0x40 | 0x28);
    EXPECT_EQ(st.chip.featureFlags, 0x02);
    EXPECT_EQ(st.chip.modeFlags, 0x10 | 0x40);
    EXPECT_EQ(st.chip.deviceAddress, 0x80);
    EXPECT_TRUE(st.shared.withEep && st.shared.withOption);
    EXPECT_EQ(st.shared.settings.autoDetectCode, 15);
    EXPECT_EQ(st.shared.settings.chipInStableCode, 20);
    EXPECT_EQ(st.shared.settings.chipOutStableCode, 17);
    EXPECT_EQ(st.shared.serial.SNFlags, 0x40 | 0x01 | 0x04);
    EXPECT_EQ(st.shared.serial.SNStep, 2);
    // GainEdit "0x02" is read as hexadecimal and SNEdit1 "1000" as decimal.
    EXPECT_EQ(st.shared.serial.SNValue, 1000u);
    EXPECT_EQ(st.shared.serial.SNAddress, 0xFFF0u);
    // The memo line gives the control bytes in hex, among them series 04, variant 12, mode 50
    // (0x10 | 0x40), supply D9, signal FE, feature 02, option size 400 and page count 80.
    EXPECT_EQ(f.ui.memo.back(), "> Control Setting(Hex): 04,12,00,00,  50,D9,FE,02,00,  00,00,400,80.");

    // A chip without EEP programs none, whatever the box says.
    st.chip.eepSize = 0;
    ASSERT_TRUE(ApplySettings(st));
    // Without EEP the 0x28 bits drop out of functionFlags.
    EXPECT_EQ(st.chip.functionFlags, 0x17 | 0x40);
    EXPECT_FALSE(st.shared.withEep);
}

// The message names the field by its caption, so the operator knows which
// of the settings pages' fields to correct.
TEST(ApplySettings, AFieldWithoutANumberIsNamedAndStopsBeforeAnyChange)
{
    struct Case
    {
        std::string core::Controls::*field;
        const char* caption;
    };
    // Each field paired with the caption its message must use.
    for (const Case c : { Case { &core::Controls::EditDevAdr, "器件地址" },
             Case { &core::Controls::GainEdit, "序列号增量" },
             Case { &core::Controls::SNEdit1, "序列号1初值" },
             Case { &core::Controls::AddrEdit, "序列号地址" } }) {
        test::StationFixture f;
        core::Station& st = *f.station;
        st.controls.*c.field = "12x";
        // The option box is on so that any change would show: withOption must stay false because
        // the parse fails before anything is applied.
        st.controls.CheckBoxOpt = true;
        EXPECT_FALSE(ApplySettings(st)) << c.caption;
        ASSERT_FALSE(f.ui.messages.empty()) << c.caption;
        EXPECT_EQ(f.ui.messages.back().text,
            std::string(c.caption)
                + ": '12x' is not a valid integer value. Type a decimal number, or a hexadecimal "
                  "one after 0x.");
        EXPECT_FALSE(st.shared.withOption) << c.caption;
    }
}

TEST_F(App, Timer1EndsSilentStepsAndAdvancesTimedBars)
{
    ConfirmChipAndImage(1);
    st.shared.slots[0].linked = true;
    // The blank check gets no answer here; only Timer1 moves its bar.
    app->SpdBtnBlankChkClick();
    const int start = st.gauges[0].progress;
    // Each tick adds one to the bar: 100 ticks add 100.
    for (int tick = 0; tick < 100; ++tick)
        app->OnTimer1();
    EXPECT_EQ(st.gauges[0].progress, start + 100);
    // By the 499th tick the bar is held at its maximum of 500 while the slot still waits.
    for (int tick = 100; tick < 499; ++tick)
        app->OnTimer1();
    EXPECT_TRUE(st.shared.slots[0].busy);
    EXPECT_EQ(st.gauges[0].progress, 500) << "the bar stops at its maximum";
    // The 500th tick ends the slot with a timeout, a red bar and the timeout line in the memo.
    app->OnTimer1();
    EXPECT_FALSE(st.shared.slots[0].busy);
    EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Red);
    EXPECT_EQ(fixture.ui.memo.back(), "> 12:34:56 C1 : 命令执行操作超时！");
}

// A verify difference ends its slot at once; the notice that tells the
// operator holds up neither that slot's result nor the other slots.
TEST_F(App, AVerifyDifferenceEndsItsSlotAtOnceWhileTheOthersRunOn)
{
    ConfirmChipAndImage(2);
    st.shared.slots[0].linked = true;
    st.shared.slots[1].linked = true;
    app->SpdBtnVerifyClick();
    ASSERT_TRUE(st.shared.slots[0].busy);
    ASSERT_TRUE(st.shared.slots[1].busy);
    // One verify block of 4096 bytes copied from the image, with byte 7 inverted, is slot 0's
    // answer.
    std::vector<std::uint8_t> chipBlock(st.images.FlashImage.begin(), st.images.FlashImage.begin() + 4096);
    chipBlock[7] ^= 0xFF;
    const auto frame = test::EngineRig::FrameOf(test::EngineRig::AnswerPacket(chipBlock));
    link::SlotReceiveData(st, 0, frame.data(), frame.size(), *app);
    EXPECT_FALSE(st.shared.slots[0].busy);
    EXPECT_TRUE(st.shared.slots[1].busy);
    // The notice opens but does not wait for the operator.
    EXPECT_TRUE(fixture.ui.noticeOpen);
    // The operator leaves the notice open for 20 s; slot 2 stays silent.
    for (int tick = 0; tick < 2000; ++tick)
        app->OnTimer1();

    EXPECT_TRUE(fixture.ui.messages.empty());
    ASSERT_EQ(fixture.ui.notices.size(), 1u);
    const std::vector<std::string>& memo = fixture.ui.memo;
    // Slot 1 already ended on the difference, so its watchdog never fires.
    EXPECT_EQ(std::count(memo.begin(), memo.end(), "> 12:34:56 C1 : 命令执行操作超时！"), 0);
    EXPECT_EQ(std::count(memo.begin(), memo.end(), "> 12:34:56 C1 : 数据编程校验错误!"), 1);
    // Slot 2 got no answer and times out exactly once while the notice is open.
    EXPECT_EQ(std::count(memo.begin(), memo.end(), "> 12:34:56 C2 : 命令执行操作超时！"), 1)
        << "the other slot's watchdog ran on";
    EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Red);
}

TEST_F(App, ADownloadAndExitRunSucceedsOnlyWhenEveryProgrammerHoldsTheJob)
{
    struct Case
    {
        const char* name;
        std::vector<bool> first; // per slot: its batch download succeeds
        std::vector<bool> again; // the operator presses "下载" before the run ends
        const char* shortfall; // empty: the run succeeds
        int holding; // downloadOkCount at the end
    };
    // downloadOkCount counts the programmers that hold the job now, so a later failure on C1 takes
    // its earlier success away.
    const Case cases[] = {
        { "both succeed", { true, true }, {}, "", 2 },
        { "C2 fails", { true, false }, {}, "1 of 2 programmers succeeded; failed: C2 on ", 1 },
        // Two successes on C1 must not stand in for C2.
        { "C2 fails twice, C1 succeeds twice", { true, false }, { true, false },
            "1 of 2 programmers succeeded; failed: C2 on ", 1 },
        { "C2 fails, then both succeed", { true, false }, { true, true }, "", 2 },
        { "C1 fails after it had succeeded", { true, true }, { false, true },
            "1 of 2 programmers succeeded; failed: C1 on ", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closed = 0;
        // "OFF" makes the run end by itself.
        StartBatch({ "OFF" }, 2);
        fixture.ui.messages.clear(); // the firmware file's box, which the window does not show
        DownloadRound(c.first);
        if (!c.again.empty()) {
            // A second press of 下载 restarts both slots before the run has ended; its results
            // replace the first ones.
            app->SpdBtnDownLoadClick();
            DownloadRound(c.again);
        }
        // Two Timer1 ticks let the run judge its slots and close.
        app->OnTimer1();
        app->OnTimer1();
        const bool succeeds = std::string(c.shortfall).empty();
        EXPECT_EQ(closed, 1) << "the run ends by itself either way";
        // The result file exists exactly when every programmer holds the job.
        EXPECT_EQ(fs::exists(dir / "ResDW.Txt"), succeeds);
        EXPECT_EQ(app->BatchSucceededOrNone(), succeeds);
        // The fixture's channels were never opened on a port: any name will do.
        const std::string shortfall = app->Batch().Shortfall();
        // Only the fixed start is compared; the shortfall goes on with the port name.
        EXPECT_EQ(shortfall.substr(0, std::string(c.shortfall).size()), c.shortfall);
        EXPECT_EQ(shortfall.empty(), succeeds);
        EXPECT_EQ(st.shared.downloadOkCount, c.holding);
        if (!succeeds) {
            // A failed run also says so in the memo, quoting the shortfall.
            EXPECT_EQ(fixture.ui.memo.back(), "> 12:34:56 Batch download failed: " + shortfall + ".");
        }
        EXPECT_TRUE(fixture.ui.messages.empty()) << "nobody is there to answer a box";
    }
}

TEST_F(App, ABatchRunWithoutOffWaitsForTheOperatorButKnowsItsVerdict)
{
    // No "OFF": the run waits for the operator.
    StartBatch({}, 2);
    DownloadRound({ true, false });
    for (int tick = 0; tick < 3; ++tick)
        app->OnTimer1();
    // After a failure the run neither closes nor writes the result file.
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(fs::exists(dir / "ResDW.Txt"));
    // The verdict is known even though nothing ends the run.
    EXPECT_FALSE(app->BatchSucceededOrNone()) << "closing the window now ends the run as failed";
    app->SpdBtnDownLoadClick();
    DownloadRound({ true, true });
    // A second round that succeeds turns the verdict, still without closing.
    EXPECT_TRUE(app->BatchSucceededOrNone());
    EXPECT_EQ(closed, 0);
}

// 下载 with serial numbers whose programmers would hand out one number
// twice starts no programmer and says why.
TEST_F(App, ADownloadWhoseSerialNumbersWouldRepeatStartsNothing)
{
    // Step 0 would give both programmers the number 0x100, so 下载 is refused; step 1 gives 0x100
    // and 0x101 and starts.
    for (const char* step : { "0", "1" }) {
        SCOPED_TRACE(step);
        app = std::make_unique<StationApp>(st, loop, StationHooks(st));
        for (int i = 0; i < core::kMaxSlots; ++i)
            st.channels[i] = &channels[i];
        ConfirmChipAndImage(2);
        for (int slot = 0; slot < 2; ++slot) {
            st.shared.slots[slot].linked = true;
            st.shared.slots[slot].busy = false;
        }
        st.controls.CheckBoxSN = true;
        st.controls.SNEdit1 = "0x100";
        st.controls.GainEdit = step;
        fixture.ui.messages.clear();
        app->SpdBtnDownLoadClick();
        const bool refused = std::string(step) == "0";
        EXPECT_EQ(st.shared.slots[0].busy || st.shared.slots[1].busy, !refused);
        EXPECT_EQ(!fixture.ui.messages.empty()
                && fixture.ui.messages.back().text.starts_with("The serial-number step (序列号增量) is 0"),
            refused);
    }
}

// A listed programmer that never answers the search: unattended, the run
// ends after ten seconds and names it; the operator's window waits.
TEST_F(App, AnUnattendedRunEndsWhenAProgrammerNeverAnswersTheSearch)
{
    for (const bool unattended : { true, false }) {
        SCOPED_TRACE(unattended ? "OFF" : "without OFF");
        closed = 0;
        std::ofstream(dir / "job.pmw") << "project";
        app = std::make_unique<StationApp>(st, loop,
            AppHooks { {}, [](const std::string&) { return true; }, {}, [this] { ++closed; }, {} });
        for (int i = 0; i < core::kMaxSlots; ++i)
            st.channels[i] = &channels[i];
        std::vector<std::string> args { (dir / "job.pmw").string() };
        if (unattended)
            args.push_back("OFF");
        app->StartUp(args);
        // Three slots in use, two linked: C3 is listed but never answers the search.
        ConfirmChipAndImage(3);
        st.shared.slots[0].linked = st.shared.slots[1].linked = true;
        st.shared.slots[2].linked = false;
        st.shared.linkedCount = 2;
        st.shared.searchPending = false;
        fixture.ui.messages.clear();
        // After 99 Timer2 ticks the limit is not yet reached, so the Timer1 tick still leaves the
        // run open.
        for (int tick = 0; tick < 99; ++tick)
            app->OnTimer2();
        app->OnTimer1();
        EXPECT_EQ(closed, 0) << "a programmer may still answer";
        // Five more ticks pass it: unattended, the run ends naming C3; with the operator's window
        // it waits.
        for (int tick = 0; tick < 5; ++tick)
            app->OnTimer2();
        app->OnTimer1();
        EXPECT_EQ(closed, unattended ? 1 : 0);
        // Either way the run is no success.
        EXPECT_FALSE(app->BatchSucceededOrNone());
        EXPECT_EQ(app->BatchFailure().starts_with("no answer to the search from C3 on "), unattended)
            << app->BatchFailure();
        EXPECT_TRUE(fixture.ui.messages.empty()) << "no box waits for an answer";
        EXPECT_FALSE(st.shared.slots[0].busy) << "no download started";
    }
}

TEST_F(App, AResultFileThatCannotBeWrittenFailsTheRunAndIsReported)
{
    StartBatch({ "OFF" }, 2);
    // Root writes into a read-only folder; a directory in the file's place
    // stops anyone.
    fs::create_directories(dir / "ResDW.Txt" / "kept");
    fixture.ui.messages.clear();
    // Both downloads succeed, so only the result file fails the run.
    DownloadRound({ true, true });
    app->OnTimer1();
    const std::string path = st.shared.appDir + "ResDW.Txt";
    // The message carries the path twice and the system's "Is a directory" text.
    const std::string text = "Cannot write file \"" + path + "\": cannot replace \"" + path
        + "\": Is a directory. The downloads succeeded, but no result file was written; "
          "make the program folder writable.";
    EXPECT_EQ(app->BatchFailure(), text);
    EXPECT_FALSE(app->BatchSucceededOrNone());
    EXPECT_TRUE(fixture.ui.messages.empty()) << "nobody is there to answer a box";
    EXPECT_EQ(fixture.ui.memo.back(), "> 12:34:56 " + text);
    EXPECT_EQ(closed, 1) << "the run is over either way";
}

TEST_F(App, AnOldResultFileThatCannotBeDeletedKeepsTheBatchRunFromStarting)
{
    int opened = 0;
    // The load hook counts every project load; none may happen while the old result file blocks
    // the run.
    app = std::make_unique<StationApp>(st, loop,
        AppHooks {
            {}, [&](const std::string&) { return ++opened > 0; }, {}, [this] { ++closed; }, {} });
    // A non-empty directory at the result file's path, which start-up cannot delete.
    fs::create_directories(dir / "ResDW.Txt" / "kept");
    std::ofstream(dir / "job.pmw") << "project";
    const std::string text = "Cannot delete \"" + st.shared.appDir
        + "ResDW.Txt\" left by an earlier run: Directory not empty.";

    // Without a project there is no batch run, so the failure is only a memo line.
    app->StartUp({});
    EXPECT_TRUE(app->BatchFailure().empty()) << "without a batch run the line is only logged";
    EXPECT_NE(std::find(fixture.ui.memo.begin(), fixture.ui.memo.end(), "> 12:34:56 " + text),
        fixture.ui.memo.end());

    // With a project the failure gains the sentence telling the operator to delete the file and
    // start again, and a box shows it.
    app->StartUp({ (dir / "job.pmw").string() });
    const std::string failure = text + " Batch download not started; delete it, then start again.";
    EXPECT_EQ(app->BatchFailure(), failure);
    const auto& messages = fixture.ui.messages;
    const auto boxed = [&] {
        return std::any_of(messages.begin(), messages.end(), [&](const auto& m) { return m.text == failure; });
    };
    EXPECT_TRUE(boxed()) << "the operator at the window sees it";
    app->OnTimer2(); // no port listed: everything listed is linked
    EXPECT_EQ(opened, 0) << "the project is not even loaded";

    // Unattended, the run ends without a box.
    fixture.ui.messages.clear();
    // With "OFF" the same failure shows no box, and the first Timer1 tick closes.
    app->StartUp({ (dir / "job.pmw").string(), "OFF" });
    EXPECT_EQ(app->BatchFailure(), failure);
    EXPECT_FALSE(boxed());
    app->OnTimer1();
    EXPECT_EQ(closed, 1);
    app->OnTimer2();
    EXPECT_EQ(opened, 0);
}

TEST_F(App, BatchDownloadStartsOnlyOnLinkedIdleSlotsThatAreNotUpgrading)
{
    std::ofstream(dir / "job.pmw") << "project";
    app = std::make_unique<StationApp>(
        st, loop, AppHooks { {}, [](const std::string&) { return true; }, {}, {}, {} });
    for (int i = 0; i < core::kMaxSlots; ++i)
        st.channels[i] = &channels[i];
    app->StartUp({ (dir / "job.pmw").string() });
    ConfirmChipAndImage(4);
    // Slot 0 linked and idle, slot 1 linked but busy, slot 2 linked but upgrading, slot 3 counted
    // in linkedCount but not linked.
    core::ProgrammerSlot* slots = st.shared.slots.data();
    slots[0].linked = true;
    slots[1].linked = slots[1].busy = true; // the operator's own download runs
    slots[2].linked = slots[2].upgrading = true; // its upgrade failed
    st.shared.linkedCount = 4; // slot 3 was found, then hung up
    st.shared.searchPending = false; // the search has run
    app->OnTimer2();
    // Only slot 0 is sent a packet, the download configuration; at() throws if it got nothing.
    EXPECT_EQ(channels[0].LastPacket().at(0), link::kCmdDownloadConfig);
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_TRUE(channels[slot].written.empty()) << slot;
}

// A batch run of a count-limited sealed job: what the limit leaves is
// divided among the programmers (each share the limit its download sends),
// a programmer whose share is 0 is left out of the run and its verdict, and
// once nothing is left the run downloads nothing and fails.
TEST_F(App, ABatchRunOfACountedJobGivesEachProgrammerItsShare)
{
    // The count limit the load hook sets; it changes between runs.
    std::uint32_t limit = 5;
    const auto run = [&] {
        std::ofstream(dir / "job.pmw") << "project";
        fs::remove(dir / "ResDW.Txt");
        closed = 0;
        // The hook stands in for loading a sealed, count-limited job: it resets production, sets a
        // sealed job, and turns the count limit on with the current limit.
        app = std::make_unique<StationApp>(st, loop,
            AppHooks { {},
                [&](const std::string&) {
                    st.production = {};
                    st.production.job = core::SealedJob { "job.pmw", "engineer",
                        "2026-12-13T09:30:00", "0123456789abcdef", std::string(128, '5'), "", 0,
                        false };
                    st.controls.CheckBoxCtrl = true;
                    st.controls.SpinEditNum = limit;
                    return true;
                },
                {}, [this] { ++closed; }, {} });
        app->SetLogFolder((dir / "log").string());
        app->StartUp({ (dir / "job.pmw").string(), "OFF" });
        ConfirmChipAndImage(3);
        for (int slot = 0; slot < 3; ++slot) {
            st.shared.slots[slot].linked = true;
            // A share from an earlier run must not carry over.
            st.shared.slots[slot].countShare.reset();
        }
        st.shared.linkedCount = 3;
        st.shared.searchPending = false;
        app->OnTimer2();
    };
    const auto shares = [&] {
        std::vector<std::optional<std::uint32_t>> sent;
        // A slot that was not started reports nullopt, whatever share it keeps.
        for (int slot = 0; slot < 3; ++slot)
            sent.push_back(st.shared.slots[slot].busy ? st.shared.slots[slot].countShare
                                                      : std::nullopt);
        return sent;
    };
    using Shares = std::vector<std::optional<std::uint32_t>>;

    run();
    // 5 parts over 3 programmers: 5 / 3 is 1 with 2 left over, and the 2 go one each to the first
    // two, giving 2, 2, 1.
    EXPECT_EQ(shares(), (Shares { 2, 2, 1 }));
    DownloadRound({ true, true, true });
    app->OnTimer1();
    EXPECT_EQ(closed, 1);
    // All three succeed, so the run closes with a result file.
    EXPECT_TRUE(fs::exists(dir / "ResDW.Txt"));

    // The limit raised by one: the first programmer gets it, the others are
    // left out, and the run succeeds with it alone.
    limit = 6;
    run();
    // With 5 parts done and a limit of 6, one part is left: the first programmer gets it, and the
    // others get 0 and are not started.
    EXPECT_EQ(shares(), (Shares { 1, std::nullopt, std::nullopt }));
    DownloadRound({ true });
    app->OnTimer1();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(app->BatchFailure().empty()) << app->BatchFailure();
    EXPECT_TRUE(fs::exists(dir / "ResDW.Txt"));

    // The limit of 6 is used up: no programmer starts, and the failure names the limit.
    run();
    EXPECT_EQ(shares(), (Shares { std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_NE(app->BatchFailure().find("has reached its count limit: 6 parts of 6"),
        std::string::npos)
        << app->BatchFailure();
    app->OnTimer1();
    EXPECT_EQ(closed, 1);
    // Nothing ran, so no result file is written.
    EXPECT_FALSE(fs::exists(dir / "ResDW.Txt"));
}

TEST_F(App, StartUpReadsTheCommandLine)
{
    struct Case
    {
        std::vector<std::string> args;
        bool batch, exit;
    };
    // "oFf" counts as OFF whatever its case; "on" makes a batch run that keeps the window.
    const Case cases[] = { { {}, false, false }, { { "job.pmw" }, true, false }, { { "job.pmw", "oFf" }, true, true },
        { { "job.pmw", "on" }, true, false } };
    for (const Case& c : cases) {
        // Every start-up removes an old result file, batch run or not.
        std::ofstream(dir / "ResDW.Txt") << "old";
        app->StartUp(c.args);
        EXPECT_EQ(st.shared.batchMode, c.batch);
        EXPECT_EQ(st.shared.exitAfterDownload, c.exit);
        EXPECT_EQ(st.controls.AutoSpdBtnVisible, !c.batch);
        EXPECT_EQ(st.controls.SpdBtnOpenVisible, !c.batch);
        EXPECT_FALSE(fs::exists(dir / "ResDW.Txt"));
        // Each start-up turns on Timer2 and asks for a device search.
        EXPECT_TRUE(app->Timer2Enabled());
        EXPECT_TRUE(st.shared.searchPending);
    }
    // The program directory holds no firmware file, so start-up shows a box and a memo line naming
    // it.
    const std::string firmware = st.shared.appDir + "VKGenKFX.FWR";
    EXPECT_EQ(fixture.ui.messages.back().text, "文件\"" + firmware + "\"没有找到，请确认！");
    EXPECT_NE(std::find(fixture.ui.memo.begin(), fixture.ui.memo.end(), "> 12:34:56 File of \"" + firmware + "\" not Found!"),
        fixture.ui.memo.end());
}

// What ConfigVkg.ini holds that the station does not read is named once at
// start-up, not again at each search that reads the file.
TEST_F(App, StartUpNamesEachUnknownSectionAndKeyOnce)
{
    // [Remot] is a section the station does not read; [Yield] holds the unknown key Treshold
    // twice.
    std::ofstream(dir / "ConfigVkg.ini")
        << "[Connection]\r\n[Remot]\r\nListen=5025\r\n[Yield]\r\nTreshold=90\r\nTreshold=80\r\n";
    app->StartUp({});
    // A search reads the file again and must not repeat the lines.
    app->Devices().FindDevices();
    const auto named = [&](const std::string& text) {
        return std::count(fixture.ui.memo.begin(), fixture.ui.memo.end(),
            "> 12:34:56 " + st.shared.appDir + "ConfigVkg.ini: " + text + ".");
    };
    EXPECT_EQ(named("[Remot] is no section the station reads (it reads [Connection], [Protocol], "
                    "[Remote], [Yield] and [Ledger])"),
        1);
    // The repeated Treshold line is still named only once.
    EXPECT_EQ(named("[Yield] Treshold= is no setting the station reads (the section has Threshold "
                    "and MinParts)"),
        1);
}

TEST_F(App, StartUpFindsTheProgramDirectoryWhenNoneWasChosen)
{
    // A directory the owner chose stays; without one, VKGEN_HOME is used.
    const fs::path home = dir / "home";
    fs::create_directories(home);
    std::ofstream(home / "ConfigVkg.ini") << "[Connection]\r\n";
    ::setenv("VKGEN_HOME", home.c_str(), 1);
    // setenv changes the whole process environment and is undone below; appDir is already set
    // here, so VKGEN_HOME is ignored.
    app->StartUp({});
    EXPECT_EQ(st.shared.appDir, dir.string() + "/");
    // With appDir empty, the next start-up takes the directory from VKGEN_HOME.
    st.shared.appDir.clear();
    app->StartUp({});
    ::unsetenv("VKGEN_HOME");
    EXPECT_EQ(st.shared.appDir, home.string() + "/");
    // The firmware box then names the file inside that directory.
    EXPECT_EQ(fixture.ui.messages.back().text, "文件\"" + home.string() + "/VKGenKFX.FWR\"没有找到，请确认！");
}

TEST_F(App, BatchModeReportsAMissingProjectAndDownloadsNothing)
{
    const std::string text = "File of " + (dir / "missing.pmw").string() + " is not found!";
    for (const bool off : { false, true }) {
        SCOPED_TRACE(off ? "OFF" : "project only");
        closed = 0;
        fixture.ui.messages.clear();
        std::vector<std::string> args { (dir / "missing.pmw").string() };
        if (off)
            args.push_back("OFF");
        app->StartUp(args);
        fixture.ui.messages.clear(); // the firmware file's box
        app->OnTimer2(); // searches: no ports listed, so everything listed is linked
        app->OnTimer1();
        // Timer2 stops once the missing project has ended the run.
        EXPECT_FALSE(app->Timer2Enabled());
        EXPECT_EQ(app->BatchFailure(), text);
        EXPECT_FALSE(app->BatchSucceededOrNone());
        EXPECT_EQ(fixture.ui.memo.back(), "> 12:34:56 " + text);
        // The operator's window shows the box and stays; unattended, the run ends.
        ASSERT_EQ(fixture.ui.messages.size(), off ? 0u : 1u);
        if (!off) {
            EXPECT_EQ(fixture.ui.messages.back().text, text);
        }
        EXPECT_EQ(closed, off ? 1 : 0);
    }
}

// While any slot works, a command that would change what the programmers
// are sent (or read into the images) is refused with a memo line and
// changes nothing; once every slot is idle the same command runs.
TEST_F(App, CommandsThatChangeTheJobWaitUntilEverySlotIsIdle)
{
    ConfirmChipAndImage(2);
    st.shared.slots[0].linked = st.shared.slots[1].linked = true;
    const fs::path object = dir / "b.bin";
    // Sixteen bytes of 0x5A as an object file whose load would change the image.
    std::ofstream(object, std::ios::binary) << std::string(16, '\x5A');
    int dialogs = 0;
    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "Load Object File", [&] { data::LoadObjectFileCommand(st, object.string(), {}); } },
        { "Load More", [&] { data::LoadMoreCommand(st, object.string(), {}); } },
        { "Load EEP Data File", [&] { data::LoadEepDataFileCommand(st, object.string()); } },
        { "Load From Project File", [&] { OpenProject(st, (dir / "job.pmw").string()); } },
        { "Chip selection", [&] { chips::DevButtonClick(st, [&](chips::ChipSelectDialog&) { return ++dialogs, true; }); } },
        { "Set Option Byte",
            [&] { chips::SetOptionByte(st, [&](chips::OptionEditorSession&) { return ++dialogs, true; }); } },
        { "设置固定SN初始数据", [&] { data::ButtonCfgSNClick(st); } },
        { "Read Main Memory", [&] { app->ReadChipMemory1Click(); } },
        { "Read EEP Data Memory", [&] { app->ReadEEPMemory1Click(); } },
        { "Read Chip Option Setting", [&] { app->ReadOptionByte1Click(); } },
        { "Read Specific Address", [&] { app->ReadSpcAddressClick(); } },
    };
    // The blank check starts both slots; slot 0 is then marked done, so only C2 works.
    app->SpdBtnBlankChkClick();
    st.shared.slots[0].busy = false; // slot 0 finished, slot 1 still works
    channels[0].written.clear();
    const std::vector<std::uint8_t> flash = st.images.FlashImage;
    const std::vector<std::uint8_t> eep = st.images.EepImage;
    for (const Case& c : cases) {
        fixture.ui.memo.clear();
        c.run();
        ASSERT_FALSE(fixture.ui.memo.empty()) << c.name;
        EXPECT_EQ(fixture.ui.memo.back(),
            std::string("> 12:34:56 ") + c.name
                + " refused: C2 is still working, and the job must not change under a running operation; wait "
                  "until every programmer has finished.")
            << c.name;
        // Neither image changed.
        EXPECT_TRUE(st.images.FlashImage == flash && st.images.EepImage == eep) << c.name;
        EXPECT_TRUE(channels[0].written.empty()) << c.name << " started an operation";
        EXPECT_TRUE(st.shared.imageLoaded) << c.name;
    }
    // No dialog was even opened.
    EXPECT_EQ(dialogs, 0);

    // Ending slot 1 with a timeout leaves every slot idle, and the same load now runs.
    app->Engine().EndWithoutAnswer(1, engine::EndCause::TimeOut, "命令执行操作超时！");
    data::LoadObjectFileCommand(st, object.string(), {});
    EXPECT_EQ(st.images.LoadedFileName, "b.bin");
    EXPECT_NE(st.images.FlashImage, flash) << "with every slot idle the load runs";
    app->ReadChipMemory1Click();
    EXPECT_TRUE(st.shared.slots[0].busy);
}

// Every way a running operation is taken from its slot leaves a record of
// its own that says it failed, cancelled; an automatic run that another
// command cut short is no pass.
TEST_F(App, AnOperationTakenFromItsSlotIsRecordedAsCancelled)
{
    struct Case
    {
        const char* name;
        std::function<void()> interrupt;
        const char* slotLog; // the command named in the slot's log line
    };
    // The fixed sentence that follows the interrupting command's name in each cancellation record.
    const std::string cancelled = "the running operation is cancelled; the chip in this programmer is not done.";
    const Case cases[] = {
        { "checksum read", [&] { app->ReadChipCheckSum1Click(); }, "Read Chip CheckSum" },
        { "chip information read", [&] { app->ReadMG32xxChipID1Click(); }, "Read Chip Information" },
        { "device search", [&] { app->BitBtnFindDevClick(); }, "Device search" },
        { "off-line start", [&] { app->StartOfflineProgrm1Click(); }, "Start Off-line Progrm" },
    };
    for (const Case& c : cases) {
        ConfirmChipAndImage(1);
        st.shared.slots[0].linked = true;
        app->SetLogFolder(dir.string());
        // Operations ended on slot 0 so far; the cancel must add exactly one.
        const int before = app->Records().OperationsEnded(0);
        app->AutoSpdBtnClick();
        // Answer code 0 to the blank check: the automatic chain moves on to programming.
        app->Engine().HandleResponse(0, 0); // blank: programming follows
        ASSERT_EQ(st.shared.slots[0].opState, engine::kStepProgram) << c.name;
        c.interrupt();
        // The interrupted auto run has ended; the interrupting command, if it started, has not.
        ASSERT_EQ(app->Records().OperationsEnded(0), before + 1)
            << c.name << ": the new one has not ended";
        const records::TraceRecord& auto0 = *app->Records().LastOperation(0);
        EXPECT_EQ(auto0.result, std::string(c.slotLog) + ": " + cancelled) << c.name;
        EXPECT_EQ(auto0.operation, "auto") << c.name;
        EXPECT_FALSE(auto0.ok) << c.name;
        EXPECT_EQ(auto0.end, "cancelled") << c.name;
        // A cancelled record carries no answer code.
        EXPECT_FALSE(auto0.code) << c.name;
        const std::vector<std::string>& memo = fixture.ui.memo;
        EXPECT_NE(std::find(memo.begin(), memo.end(), "> 12:34:56 C1 : " + auto0.result), memo.end()) << c.name;
        // An interrupting command that started is ended so that the next case begins idle.
        if (st.shared.slots[0].busy)
            app->Engine().EndWithoutAnswer(0, engine::EndCause::TimeOut, "命令执行操作超时！");
    }
}

// An answer a cancelled operation still owes may have begun to arrive when
// the slot starts again: the part received stays, so that answer is cut
// whole and dropped, and the new operation goes by its own answer.
TEST_F(App, AStartingSlotKeepsTheHalfReceivedAnswerOfACancelledOperation)
{
    ConfirmChipAndImage(1);
    st.shared.slots[0].linked = true;
    app->SetLogFolder(dir.string());
    app->SpdBtnEraseClick();
    // Cancelling the erase leaves its answer owed.
    app->CancelRunning("Remote #CANCEL");
    const std::vector<std::uint8_t> owed = test::EngineRig::FrameOf(test::EngineRig::AnswerPacket({ 0 }));
    const std::size_t half = owed.size() / 2;
    // Half of the owed frame arrives before the next command.
    link::SlotReceiveData(st, 0, owed.data(), half, *app);
    // The blank check starts on the same slot with the half frame still in its buffer.
    app->SpdBtnBlankChkClick();
    ASSERT_TRUE(st.shared.slots[0].busy);
    // The rest completes the owed frame, which is dropped without ending the blank check.
    link::SlotReceiveData(st, 0, owed.data() + half, owed.size() - half, *app);
    EXPECT_TRUE(st.shared.slots[0].busy) << "the owed answer is no answer to the blank check";
    // Answer 0x15 is the blank check's own: it ends the slot and is recorded as the blank check's
    // code.
    const std::vector<std::uint8_t> notBlank = test::EngineRig::FrameOf(test::EngineRig::AnswerPacket({ 0x15 }));
    link::SlotReceiveData(st, 0, notBlank.data(), notBlank.size(), *app);
    ASSERT_FALSE(st.shared.slots[0].busy);
    ASSERT_TRUE(app->Records().LastOperation(0));
    EXPECT_EQ(app->Records().LastOperation(0)->operation, "blank-check");
    EXPECT_EQ(app->Records().LastOperation(0)->code, 0x15);
}

// While C1 reads its chip into the image (Read Main Memory, Read EEP Data
// Memory), the image changes when the read ends: the commands that start
// programmers with the images are refused and say why; 查空 and 擦除, which
// use no image, still start.
TEST_F(App, CommandsUsingTheImagesWaitForAReadBackIntoThem)
{
    struct Case
    {
        const char* name;
        void (StationApp::*command)();
        bool starts;
    };
    const Case cases[] = {
        { "自动", &StationApp::AutoSpdBtnClick, false },
        { "下载", &StationApp::SpdBtnDownLoadClick, false },
        { "编程", &StationApp::SpdBtnProgClick, false },
        { "校验", &StationApp::SpdBtnVerifyClick, false },
        { "Write EEP Memory", &StationApp::WriteEepDataMemory1Click, false },
        { "查空", &StationApp::SpdBtnBlankChkClick, true },
        { "擦除", &StationApp::SpdBtnEraseClick, true },
    };
    ConfirmChipAndImage(2);
    // Both reads that go into an image, each tried against every command.
    for (const std::uint8_t read : { engine::kStepFlashRead, engine::kStepEepRead }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (read == engine::kStepFlashRead ? " during Read Main Memory" : " during Read EEP Data Memory"));
            core::ProgrammerSlot& reading = st.shared.slots[0];
            reading.Reset();
            reading.linked = true;
            reading.busy = true;
            // Slot 0 is busy in the read step.
            reading.opState = read;
            core::ProgrammerSlot& idle = st.shared.slots[1];
            idle.Reset();
            idle.linked = true;
            (app.get()->*c.command)();
            EXPECT_EQ(idle.busy, c.starts);
            if (!c.starts) {
                // The refusal names C1 and the reason.
                EXPECT_EQ(fixture.ui.memo.back(),
                    "> 12:34:56 " + std::string(c.name)
                        + " refused: C1 is reading its chip into the image, which changes when the read "
                          "ends; wait until it has finished.");
            }
        }
    }
}

// Closing the window while slots work asks, naming them, with No as the
// default. The question follows the busy slots while it is open (Timer1
// watches them): it is withdrawn and asked again naming the slots busy now
// when they change, and once none is busy the window closes unasked.
TEST_F(App, TheCloseQuestionFollowsTheBusySlotsAndDefaultsToNo)
{
    using core::MessageAnswer;
    // Builds the question as it is asked: "is" and "it" for one slot, "are" and "them" for more.
    const auto question = [](const char* names, bool one) {
        return std::string(names) + (one ? " is" : " are") + " still working. Closing now stops "
            + (one ? "it and leaves its chip" : "them and leaves their chips")
            + " unfinished.\nClose the program anyway?";
    };
    struct Case
    {
        const char* name;
        // What happens while question n is open (none past the list).
        std::vector<std::function<void()>> whileAsked;
        std::optional<MessageAnswer> answer; // to the last question asked
        std::vector<std::string> questions;
        bool closes;
        std::vector<int> busyAfter;
        std::vector<int> cancelled;
    };
    // end(slot) answers that slot with code 0, ending its erase.
    const auto end
        = [this](int slot) { return [this, slot] { app->Engine().HandleResponse(0, slot); }; };
    // startIdle presses 擦除 again, which starts the idle C2.
    const auto startIdle = [this] { app->SpdBtnEraseClick(); };
    const Case cases[] = {
        { "No keeps every slot running", {}, MessageAnswer::No, { question("C1, C3", false) },
            false, { 0, 2 }, {} },
        { "Yes stops them", {}, MessageAnswer::Yes, { question("C1, C3", false) }, true, {},
            { 0, 2 } },
        { "a slot that ends is dropped from the question", { end(0) }, MessageAnswer::Yes,
            { question("C1, C3", false), question("C3", true) }, true, {}, { 2 } },
        { "a slot that starts is added to it", { startIdle }, MessageAnswer::No,
            { question("C1, C3", false), question("C1, C2, C3", false) }, false, { 0, 1, 2 }, {} },
        { "once every slot has ended the window closes unasked", { end(0), end(2) }, std::nullopt,
            { question("C1, C3", false), question("C3", true) }, true, {}, {} },
    };
    for (const Case& c : cases) {
        ConfirmChipAndImage(3);
        for (int slot = 0; slot < 3; ++slot)
            st.shared.slots[slot].linked = true;
        // All three erase; answering C2 leaves C1 and C3 busy.
        app->SpdBtnEraseClick();
        app->Engine().HandleResponse(0, 1);
        ASSERT_TRUE(st.shared.slots[0].busy && !st.shared.slots[1].busy && st.shared.slots[2].busy)
            << c.name;
        fixture.ui.messages.clear();
        fixture.ui.memo.clear();
        fixture.ui.answers.clear();
        // At most one scripted answer, taken by the last question asked.
        if (c.answer)
            fixture.ui.answers.push_back(*c.answer);
        std::size_t asked = 0;
        // Runs while each question is open: the case's action for that question, then a Timer1
        // tick, which withdraws and asks again when the busy slots changed, or closes when none is
        // busy.
        fixture.ui.whileOpen = [&] {
            if (asked < c.whileAsked.size())
                c.whileAsked[asked]();
            ++asked;
            app->OnTimer1();
        };

        // ConfirmClose returns whether the window may close.
        EXPECT_EQ(app->ConfirmClose(), c.closes) << c.name;
        fixture.ui.whileOpen = nullptr;

        std::vector<std::string> texts;
        for (const test::RecordingUi::Message& message : fixture.ui.messages) {
            texts.push_back(message.text);
            EXPECT_EQ(message.buttons, core::MessageButtons::YesNo) << c.name;
            EXPECT_EQ(message.defaultAnswer, MessageAnswer::No) << c.name;
        }
        EXPECT_EQ(texts, c.questions) << c.name;
        // Every question but the last is withdrawn; with no answer scripted the last one is
        // withdrawn too, since the window then closes unasked.
        for (std::size_t i = 0; i < fixture.ui.messages.size(); ++i)
            EXPECT_EQ(fixture.ui.messages[i].withdrawn, i + 1 < c.questions.size() || !c.answer)
                << c.name << ": question " << i;
        EXPECT_TRUE(fixture.ui.answers.empty()) << c.name << ": the last question took the answer";
        std::vector<int> busy;
        for (int slot = 0; slot < core::kMaxSlots; ++slot)
            if (st.shared.slots[slot].busy)
                busy.push_back(slot);
        EXPECT_EQ(busy, c.busyAfter) << c.name;
        std::vector<int> cancelled;
        // A slot counts as cancelled when the memo holds the closing line for it.
        for (int slot = 0; slot < 3; ++slot)
            if (std::find(fixture.ui.memo.begin(), fixture.ui.memo.end(),
                    core::Format("> 12:34:56 C%d : Closing the program: the running operation is "
                                 "cancelled; the "
                                 "chip in this programmer is not done.",
                        slot + 1))
                != fixture.ui.memo.end())
                cancelled.push_back(slot);
        EXPECT_EQ(cancelled, c.cancelled) << c.name;
        // Slots still busy are ended so that the next case begins idle.
        for (const int slot : busy)
            app->Engine().EndWithoutAnswer(slot, engine::EndCause::TimeOut, "命令执行操作超时！");
    }
}

TEST_F(App, AnAutomaticRunThatCompletesItsChainPasses)
{
    ConfirmChipAndImage(1);
    st.shared.slots[0].linked = true;
    app->SetLogFolder(dir.string());
    app->AutoSpdBtnClick();
    // Answers until the chain ends, at most 20 times.
    for (int answers = 0; st.shared.slots[0].busy && answers < 20; ++answers) {
        // The chip answers each verify block with what the image holds.
        const std::vector<std::uint8_t> payload = st.shared.slots[0].opState == engine::kStepVerify
            ? std::vector<std::uint8_t>(st.images.FlashImage.begin(), st.images.FlashImage.begin() + 4096)
            : std::vector<std::uint8_t> { 0 };
        const std::vector<std::uint8_t> frame = test::EngineRig::FrameOf(test::EngineRig::AnswerPacket(payload));
        link::SlotReceiveData(st, 0, frame.data(), static_cast<std::uint16_t>(frame.size()), *app);
    }
    // The whole chain ends as one "auto" record that passed on an answer.
    ASSERT_TRUE(app->Records().LastOperation(0));
    EXPECT_EQ(app->Records().LastOperation(0)->operation, "auto");
    EXPECT_TRUE(app->Records().LastOperation(0)->ok);
    EXPECT_EQ(app->Records().LastOperation(0)->end, "answer");
}

// A record names the content its chip was sent: the image with this slot's
// serial number in it, taken when the operation started, and the project
// file the job came from.
TEST_F(App, ARecordNamesTheImageWithTheSlotsSerialNumberAndTheProjectSum)
{
    ConfirmChipAndImage(1);
    st.shared.slots[0].linked = true;
    app->SetLogFolder(dir.string());
    // A pattern (byte i is 7i) so that the sums of image and chip differ.
    for (std::size_t i = 0; i < 8192; ++i)
        st.images.FlashImage[i] = static_cast<std::uint8_t>(i * 7);
    // The project sum the record must name.
    st.images.ProjectSum = 0x00C0FFEEu;
    const std::vector<std::uint8_t> image = st.images.FlashImage;
    std::vector<std::uint8_t> chip = image;
    chip[0x10] = 0xAB;
    chip[0x11] = 0xCD;
    // The serial patch puts 0xAB and 0xCD at 0x10 and 0x11 for slot 0, matching chip.
    app->Engine().SetSerialPatch(0, { { { 0x10, 0xAB }, { 0x11, 0xCD } } });
    app->Engine().StartProgram(0);
    // Each answer code 0 moves the program on until it ends.
    while (st.shared.slots[0].busy)
        app->Engine().HandleResponse(0, 0);
    ASSERT_TRUE(app->Records().LastOperation(0));
    const records::TraceRecord& r = *app->Records().LastOperation(0);
    EXPECT_TRUE(r.ok);
    // The record's CRC and 32-bit sum cover the patched content from 0 to 8191, not the loaded
    // image.
    EXPECT_EQ(r.imageCrc, data::CrcChecksum(chip, 0, 8191));
    EXPECT_EQ(r.imageAcc32, data::AccChecksum(chip, 0, 8191));
    EXPECT_NE(r.imageCrc, data::CrcChecksum(image, 0, 8191));
    EXPECT_EQ(r.projectSum, 0x00C0FFEEu);
    // The patch goes only into what is sent; the image itself stays.
    EXPECT_EQ(st.images.FlashImage, image) << "the image stays as the operator loaded it";
}

// vkgen-job judges a slot by the operations it started: a programmer's own
// completion report is recorded but is no such operation.
TEST_F(App, AStandAloneReportIsNoOperationOfTheStation)
{
    app->SetLogFolder(dir.string());
    // A completion report as the programmer sends it, placed in slot 0's packet buffer.
    const std::uint8_t report[8] = { 0xFD, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13 };
    std::copy(std::begin(report), std::end(report), st.shared.slots[0].packetBuffer.begin());
    app->Records().Reported(0, "/dev/pts/1");
    // It counts as no operation and leaves no last operation.
    EXPECT_EQ(app->Records().OperationsEnded(0), 0);
    EXPECT_FALSE(app->Records().LastOperation(0));
    // The trace file is named after the local date of now.
    const records::JsonLines lines = records::ReadJsonLines(
        (dir / records::TraceFileName(records::LocalDate(std::chrono::system_clock::now()))).string());
    ASSERT_EQ(lines.objects.size(), 1u) << "the report is still in the trace";
    EXPECT_EQ(lines.objects[0]["operation"], "stand-alone");
}

// A command started on a page that shows its result leaves that page on
// screen; from any other page the window turns to "Chip Setting".
TEST(PageForCommand, ThePageStaysWhereTheCommandsResultShows)
{
    using P = MainPage;
    struct Case
    {
        const char* name;
        P current;
        void (StationApp::*command)();
        P shown;
    };
    // On Production the page stays for every production command but the reads and the off-line
    // start; on Chip Setting it stays for all; the memory and option pages turn to Chip Setting.
    const Case cases[] = {
        { "自动 on Production", P::Production, &StationApp::AutoSpdBtnClick, P::Production },
        { "下载 on Production", P::Production, &StationApp::SpdBtnDownLoadClick, P::Production },
        { "查空 on Production", P::Production, &StationApp::SpdBtnBlankChkClick, P::Production },
        { "擦除 on Production", P::Production, &StationApp::SpdBtnEraseClick, P::Production },
        { "编程 on Production", P::Production, &StationApp::SpdBtnProgClick, P::Production },
        { "校验 on Production", P::Production, &StationApp::SpdBtnVerifyClick, P::Production },
        { "option write on Production", P::Production, &StationApp::SpdBtnWrtOPBClick,
            P::Production },
        { "EEP write on Production", P::Production, &StationApp::WriteEepDataMemory1Click,
            P::Production },
        { "a read on Production", P::Production, &StationApp::ReadChipCheckSum1Click,
            P::ChipSetting },
        { "off-line start on Production", P::Production, &StationApp::StartOfflineProgrm1Click,
            P::ChipSetting },
        { "自动 on Chip Setting", P::ChipSetting, &StationApp::AutoSpdBtnClick, P::ChipSetting },
        { "a read on Chip Setting", P::ChipSetting, &StationApp::ReadChipMemory1Click,
            P::ChipSetting },
        { "自动 on Main Flash", P::MainFlash, &StationApp::AutoSpdBtnClick, P::ChipSetting },
        { "a read on Main Flash", P::MainFlash, &StationApp::ReadChipMemory1Click, P::ChipSetting },
        { "自动 on EEP Data", P::EepData, &StationApp::AutoSpdBtnClick, P::ChipSetting },
        { "编程 on Option Data", P::OptionData, &StationApp::SpdBtnProgClick, P::ChipSetting },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageForCommand(c.current, c.command), c.shown) << c.name;
}

TEST(GaugeLayout, VisibleBarsAndMemoHeightFollowTheSlotCount)
{
    struct Case
    {
        int slots, visible, firstTop, memoHeight;
    };
    // 0 and 1 slots show one bar, 3 show 4, 5 show 8 and 10 show 10; the memo gets shorter as the
    // bars take room.
    for (const Case& c : { Case { 0, 1, 466, 436 }, Case { 1, 1, 466, 436 }, Case { 3, 4, 408, 376 },
             Case { 5, 8, 331, 300 }, Case { 10, 10, 292, 262 } }) {
        const GaugeLayout layout = GaugeLayoutFor(c.slots);
        EXPECT_EQ(layout.visible, c.visible) << c.slots;
        EXPECT_EQ(layout.tops[0], c.firstTop) << c.slots;
        // The last visible bar always sits at 466; the first moves up as more bars are shown.
        EXPECT_EQ(layout.tops[layout.visible - 1], 466) << c.slots;
        EXPECT_EQ(layout.memoHeight, c.memoHeight) << c.slots;
    }
}

} // namespace
} // namespace vk::app
