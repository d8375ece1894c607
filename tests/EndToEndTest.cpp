// The whole station logic against simulated programmers on real
// pseudo-terminals, with the real serial channels and event loop.
#include "chips/OptionDisplays.h"
#include "core/ByteOrder.h"
#include "app/StationHooks.h"
#include "core/Format.h"
#include "data/Checksum.h"
#include "data/ObjectFileLoad.h"
#include "sim/FirmwareFile.h"
#include "sim/FirmwareImage.h"
#include "support/DataFiles.h"
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using namespace std::chrono_literals;

class EndToEnd : public test::SimulatedStation
{
protected:
    // Copies the first flashSizeKB * 1024 bytes of a simulated programmer's chip, so bytes past
    // the selected chip's flash never enter a comparison.
    std::vector<std::uint8_t> ChipFlash(int port) const
    {
        // The size is widened to size_t before the multiply, so the product is computed in size_t.
        const std::size_t size = std::size_t { st.chip.flashSizeKB } * 1024;
        return Inspect(port, [size](const sim::ProgrammerModel& model) {
            return std::vector<std::uint8_t>(model.Chip().flash.begin(), model.Chip().flash.begin() + size);
        });
    }
    // The same length from the station's flash image, so ChipFlash and ImageFlash compare byte for
    // byte.
    std::vector<std::uint8_t> ImageFlash() const
    {
        const std::size_t size = std::size_t { st.chip.flashSizeKB } * 1024;
        return { st.images.FlashImage.begin(), st.images.FlashImage.begin() + size };
    }
    // The programmer firmware file of the program directory.
    void WriteFirmware(const std::string& version, std::size_t size) const
    {
        // The image and the file are built with the same version and the same third argument, so
        // the file describes the image it carries.
        const sim::Bytes image = sim::MakeFirmwareImage(version, size, 9);
        const sim::Bytes file = sim::WriteFirmwareFile(version, image, 9);
        // Binary mode writes the bytes unchanged; VKGenKFX.FWR in the program directory is the
        // firmware file the station reads.
        std::ofstream(dir / "VKGenKFX.FWR", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                static_cast<std::streamsize>(file.size()));
    }
    // Back to a fresh station for the next case of a table.
    void Restart()
    {
        // The case's station is torn down before server and app are dropped; clearing the memo and
        // the shared state then keeps one case's lines and counts out of the next.
        TearDown();
        server.reset();
        app.reset();
        fixture.ui.memo.clear();
        core::ResetSharedState(st);
    }
};

sim::ServerSetup Ports(int count)
{
    // Default-constructed port setups; each test changes only the fields its case needs.
    sim::ServerSetup setup;
    setup.ports.resize(count);
    return setup;
}

TEST_F(EndToEnd, SearchLinksEveryProgrammerAndRejectsForeignOnes)
{
    sim::ServerSetup setup = Ports(3);
    // The third programmer answers with a foreign identity, so only two of the three may link.
    setup.ports[2].model.identity = "OtherMaker ProgX V3.00";
    Start(setup);
    app->StartUp({});
    // The wait ends only when slot index 2 logs that no device was found and both others are
    // linked, so the foreign answer has been handled.
    ASSERT_TRUE(RunUntil([this] { return Logged(2, "未找到设备!") && st.shared.linkedCount == 2; })) << simLog.str();
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_TRUE(st.shared.slots[slot].linked);
        EXPECT_TRUE(Logged(slot, "找到设备：VelkorGengX-KFX V1.06!")) << slot;
    }
    EXPECT_FALSE(st.shared.slots[2].linked);
    EXPECT_TRUE(app->Timer2Enabled()) << "a missing programmer keeps the search timer running";
}

TEST_F(EndToEnd, APortThatCannotBeOpenedEndsTheSearchWithItsMessage)
{
    Start(Ports(2));
    const std::vector<std::string> paths = server->PortPaths();
    // A port that does not exist sits between two real ones, so the search meets it after slot 1's
    // port is already open.
    std::ofstream(dir / "ConfigVkg.ini") << "[Connection]\r\nDEV1=" << paths[0] << "\r\nDEV2=/dev/vk-no-such-port\r\nDEV3="
                                         << paths[1] << "\r\n";
    app->StartUp({});
    // A fixed run time: nothing to wait for appears, since the search must stop at the bad port.
    loop.RunFor(500ms);
    ASSERT_FALSE(fixture.ui.messages.empty());
    EXPECT_EQ(fixture.ui.messages.back().text, "Error opening serial port:/dev/vk-no-such-port");
    EXPECT_EQ(st.shared.linkedCount, 0) << "no probe goes out, not even to the port already opened";
    EXPECT_TRUE(Logged(1,
        "Cannot open /dev/vk-no-such-port (No such file or directory): search stopped, no "
        "programmer probed; free or reconnect the port and search again."));
    // The stop records the slot index and the port text as written in the file, 1 and the missing
    // path here.
    const std::optional<link::SearchStop>& stop = app->Devices().SearchStopped();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->slot, 1);
    EXPECT_EQ(stop->port, "/dev/vk-no-such-port");
}

// The second slot on one port would only find it held by the first: it is
// left out, and the search goes on with the others (also at the off-line start).
TEST_F(EndToEnd, APortListedTwiceIsSearchedOnceAndTheOtherPortsStillLink)
{
    Start(Ports(2));
    const std::vector<std::string> paths = server->PortPaths();
    // DEV1 and DEV2 name the same pseudo-terminal, so slot index 1 repeats slot index 0's port
    // while DEV3 has a port of its own.
    std::ofstream(dir / "ConfigVkg.ini")
        << "[Connection]\r\nDEV1=" << paths[0] << "\r\nDEV2=" << paths[0] << "\r\nDEV3=" << paths[1]
        << "\r\n";
    app->StartUp({});
    ASSERT_TRUE(RunUntil([this] { return st.shared.linkedCount == 2; })) << simLog.str();
    EXPECT_TRUE(st.shared.slots[0].linked);
    EXPECT_FALSE(st.shared.slots[1].linked);
    EXPECT_TRUE(st.shared.slots[2].linked);
    // The test requires exactly one message box here; a box about the repeated port would make it
    // two.
    const std::size_t shown = fixture.ui.messages.size(); // the missing firmware file's box
    EXPECT_EQ(shown, 1u) << fixture.ui.messages.back().text;
    EXPECT_FALSE(app->Devices().SearchStopped().has_value());
    EXPECT_TRUE(Logged(1, "Left out: " + paths[0] + " is the port of slot 1."));

    // The off-line start must report the left-out slot again in its memo lines, as its last line,
    // without another box.
    app->StartOfflineProgrm1Click();
    EXPECT_EQ(fixture.ui.messages.size(), shown) << fixture.ui.messages.back().text;
    EXPECT_EQ(SlotLines(1).back(), "Left out: " + paths[0] + " is the port of slot 1.");
}

TEST_F(EndToEnd, ProgrammerWithTheOtherFirmwareIsUpgradedThenLinkedByTheNextSearch)
{
    sim::ServerSetup setup = Ports(2);
    // Slot 0 already runs the file's version; slot 1's identity has another name, and the station
    // upgrades it.
    setup.ports[0].model.identity = "VelkorGengX-KFX V1.07";
    setup.ports[1].model.identity = "VelkorGengX V1.00";
    Start(setup);
    WriteFirmware("V1.07", 4096);
    app->StartUp({});
    ASSERT_TRUE(st.shared.firmwareAvailable);
    ASSERT_TRUE(RunUntil([this] { return Logged(1, "Firmware 2 Upgrade Completed!"); })) << simLog.str();
    EXPECT_TRUE(Logged(1, "开始升级编程器2固件......"));
    // Only slot 1 may log an upgrade start; slot 0 already runs V1.07.
    EXPECT_FALSE(Logged(0, "开始升级编程器1固件......")) << "the current firmware is left alone";
    ASSERT_TRUE(RunUntil([this] { return Logged(1, "找到设备：VelkorGengX-KFX V1.07!") && st.shared.linkedCount == 2; }))
        << "the search after the upgrade finds the new firmware and links both";
    // The search timer stops once every programmer is linked.
    EXPECT_TRUE(RunUntil([this] { return !app->Timer2Enabled(); }));
}

// "Do Firmware Upgrade" from the menu on programmers that already run the
// file's version (or a newer one) asks first, naming them and their
// versions. Yes upgrades them; once every upgrade has ended the station
// searches again and identifies the programmers with their new firmware,
// as after the upgrades of the start-up. No leaves them alone.
TEST_F(EndToEnd, TheMenuUpgradeOfCurrentFirmwareAsksThenIsFollowedByASearch)
{
    sim::ServerSetup setup = Ports(2);
    setup.ports[0].model.identity = "VelkorGengX-KFX V1.07";
    setup.ports[1].model.identity = "VelkorGengX-KFX V1.08";
    Start(setup);
    WriteFirmware("V1.07", 4096);
    LinkAll();
    ASSERT_TRUE(RunUntil([this] { return !app->Timer2Enabled(); }));
    // Counts how many times a slot logged its identity with the given version; each search that
    // finds the programmer adds one.
    const auto found = [this](int slot, const char* version) {
        const auto lines = SlotLines(slot);
        return std::count(
            lines.begin(), lines.end(), std::string("找到设备：VelkorGengX-KFX ") + version + "!");
    };
    ASSERT_EQ(found(0, "V1.07"), 1);
    ASSERT_EQ(found(1, "V1.08"), 1);
    const std::string question
        = "The firmware file holds V1.07; C1 (V1.07), C2 (V1.08) already run it or a newer "
          "one.\nUpgrade them again? No leaves every programmer as it is.";

    // The fake UI answers the next message box with No, so the question can be checked without any
    // upgrade starting.
    fixture.ui.answers = { core::MessageAnswer::No };
    app->DoFirmwareUpgrade1Click();
    ASSERT_FALSE(fixture.ui.messages.empty());
    EXPECT_EQ(fixture.ui.messages.back().text, question);
    // The question must default to No.
    EXPECT_EQ(fixture.ui.messages.back().defaultAnswer, core::MessageAnswer::No)
        << "a stray Enter or Space keeps the firmware";
    EXPECT_FALSE(st.shared.slots[0].upgrading || st.shared.slots[1].upgrading);
    EXPECT_FALSE(Logged(0, "开始升级编程器1固件......"));
    EXPECT_FALSE(app->Timer2Enabled());

    fixture.ui.messages.clear();
    fixture.ui.answers = { core::MessageAnswer::Yes };
    app->DoFirmwareUpgrade1Click();
    ASSERT_EQ(fixture.ui.messages.size(), 1u);
    EXPECT_EQ(fixture.ui.messages.back().text, question);
    // Yes upgrades both; slot 0 then logs V1.07 a second time and slot 1, which ran V1.08, logs
    // the file's V1.07 once, which only the search after the upgrades produces.
    ASSERT_TRUE(RunUntil([&] { return found(0, "V1.07") == 2 && found(1, "V1.07") == 1; }))
        << simLog.str();
    EXPECT_TRUE(Logged(0, "Firmware 1 Upgrade Completed!"));
    EXPECT_TRUE(Logged(1, "Firmware 2 Upgrade Completed!"));
    EXPECT_TRUE(RunUntil([this] { return !app->Timer2Enabled(); }));
    // The flag that holds the search until every upgrade has ended is cleared once that search is
    // done.
    EXPECT_FALSE(st.shared.awaitUpgradeEnd);
    EXPECT_EQ(st.shared.linkedCount, 2);
}

TEST_F(EndToEnd, AutomaticProgrammingOnThreeProgrammersAtOnce)
{
    sim::ServerSetup setup = Ports(3);
    // Three chip states on the three ports: blank, not blank (erased first) and protected with
    // protection 0x13 (also erased); every chain must end with the image in flash and a blue
    // gauge.
    setup.ports[1].model.chip.notBlank = true;
    setup.ports[2].model.chip.protection = 0x13;
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "芯片为空！"));
    EXPECT_TRUE(Logged(1, "芯片不为空! 擦除芯片..."));
    EXPECT_TRUE(Logged(2, "芯片已保护，擦除芯片..."));
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(Logged(slot, "Flash数据校验成功！")) << slot;
        EXPECT_TRUE(Logged(slot, "编程操作成功！")) << slot;
        EXPECT_EQ(ChipFlash(slot), ImageFlash()) << slot;
        EXPECT_EQ(st.gauges[slot].colour, core::GaugeColour::Blue) << slot;
    }
}

// With EEP the automatic run programs flash, then EEP, and verifies both:
// a chip whose flash does not take the image fails, EEP or not.
TEST_F(EndToEnd, KF32WithEepAndOptionsProgramsAndVerifiesFlashAndEep)
{
    sim::ServerSetup setup = Ports(2);
    // A weak cell on the second chip makes its flash verify fail; its EEP is still programmed, but
    // its option bytes are never written and its gauge turns red.
    setup.ports[1].model.chip.weakCell = 0x123;
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF32A156MQW", WithEepData);
    ASSERT_GT(st.chip.eepSize, 0) << "a KF32 part with EEP data";
    st.controls.ChkBoxEEP = true;
    st.controls.CheckBoxOpt = true;
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "EEP数据编程操作成功！"));
    EXPECT_TRUE(Logged(0, "Flash数据校验成功！"));
    EXPECT_TRUE(Logged(0, "EEP数据校验成功！"));
    EXPECT_TRUE(Logged(0, "写Option Byte操作成功！"));
    EXPECT_EQ(ChipFlash(0), ImageFlash());
    EXPECT_TRUE(Logged(1, "EEP数据编程操作成功！"));
    EXPECT_TRUE(Logged(1, "数据编程校验错误!"));
    EXPECT_FALSE(Logged(1, "写Option Byte操作成功！"));
    EXPECT_EQ(st.gauges[1].colour, core::GaugeColour::Red);
    const std::size_t eep = st.chip.eepSize;
    // Only the first chip's EEP is compared, over eepSize bytes from its start.
    const bool eepEqual = Inspect(0, [&](const sim::ProgrammerModel& model) {
        return std::equal(model.Chip().eep.begin(), model.Chip().eep.begin() + static_cast<long>(eep), st.images.EepImage.begin());
    });
    EXPECT_TRUE(eepEqual);
}

TEST_F(EndToEnd, KF32OptionsFromAFileAreReadBackFromTheChip)
{
    Start(Ports(1));
    LinkAll();
    SelectChipWithImage("KF32A151KQS");
    // Protection A with its guard word, mode ODMOD.
    test::TempDir files;
    // The options come from a hex file, as a user would load them, rather than from the check
    // boxes.
    const std::string options = files.Write("options.hex",
        test::HexLine(4, 0, { 0x0C, 0x00 }) + "\n"
            + test::HexLine(0, 0x1000, { 0x5A, 0x0E, 0xA5, 0xF1 }) + "\n"
            + test::HexLine(0, 0x1400, { 0x5A, 0x5A, 0x5A, 0x5A }) + "\n"
            + test::HexLine(0, 0x1800, { 0x78, 0x56, 0x34, 0x12 }) + "\n:00000001FF\n");
    data::LoadMoreCommand(st, options, chips::ChipLoadHooks());
    // Loading the option file must tick the option box by itself, or the automatic run would not
    // write the options.
    ASSERT_TRUE(st.controls.CheckBoxOpt);
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    ASSERT_TRUE(Logged(0, "写Option Byte操作成功！"));
    // The first 68 option bytes of the simulated chip; the guard word is read from offset 32.
    const std::vector<std::uint8_t> written = Inspect(0, [](const sim::ProgrammerModel& model) {
        return std::vector<std::uint8_t>(
            model.Chip().option.begin(), model.Chip().option.begin() + 68);
    });
    EXPECT_EQ(core::GetU32(&written[32]), 0x5A5A5A5Au) << "the guard word reached the chip";

    app->ReadOptionByte1Click();
    ASSERT_TRUE(RunUntil([this] { return !st.shared.slots[0].busy; }));
    const std::string line = "Chip 1 加密和模式设置为 ：加密A, MODE = ODMOD.";
    // Memo lines carry a time prefix, so the read-back line is matched by its ending.
    const bool shown = std::any_of(fixture.ui.memo.begin(), fixture.ui.memo.end(),
        [&](const std::string& memo) { return memo.ends_with(line); });
    EXPECT_TRUE(shown) << line;
}

TEST_F(EndToEnd, SinOneAutomaticRunWritesTheOptionBytes)
{
    Start(Ports(1));
    LinkAll();
    SelectChipWithImage("SC92F848x");
    st.controls.CheckBoxOpt = true;
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "Flash数据校验成功！"));
    EXPECT_TRUE(Logged(0, "写Option Byte操作成功！"));
    EXPECT_EQ(ChipFlash(0), ImageFlash());
}

TEST_F(EndToEnd, OfflineStartRestartsStandAloneWorkWithoutADownload)
{
    sim::ServerSetup setup = Ports(2);
    setup.chipInterval = 20ms;
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    // Only the download runs here; the off-line start below must begin stand-alone work without
    // sending a second download.
    st.shared.exitAfterDownload = true; // download only, no start
    app->SpdBtnDownLoadClick();
    ASSERT_TRUE(RunUntil([this] { return st.shared.downloadOkCount == 2; }));
    st.shared.exitAfterDownload = false;
    app->StartOfflineProgrm1Click();
    // After the off-line start the slot counts as not linked, and its stand-alone reports are
    // still counted below.
    EXPECT_FALSE(st.shared.slots[0].linked) << "reports now arrive through the link-mode dispatch";
    // The wait ends at three passed chips on each slot, which the simulated programmers report
    // here at 20 ms intervals.
    ASSERT_TRUE(RunUntil([this] { return st.shared.slots[0].passCount == 3 && st.shared.slots[1].passCount == 3; }))
        << simLog.str();
    EXPECT_TRUE(Logged(1, "OK=3, NG=0."));
}

TEST_F(EndToEnd, FailuresStayOnTheirSlot)
{
    sim::ServerSetup setup = Ports(4);
    setup.ports[1].model.chip.weakCell = 0x1234;
    // Each of slots 1 to 3 fails in its own way, so every failure must land on its own slot while
    // slot 0 passes.
    setup.ports[2].model.overrides.push_back({ 0x95, 8, 0x2C }); // third program block fails
    setup.ports[3].wire.dropRequest = 3; // no answer to the first program block
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "编程操作成功！"));
    EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Blue);
    const auto& notices = fixture.ui.notices;
    ASSERT_FALSE(notices.empty());
    // The notice names chip 2 with the address of its weak cell, 0x1234 padded to eight hex
    // digits.
    EXPECT_NE(notices.back().find("\nChip 2: Address=0x00001234,"), std::string::npos)
        << notices.back();
    EXPECT_TRUE(Logged(1, "数据编程校验错误!"));
    EXPECT_TRUE(Logged(2, "Flash Memory错误！"));
    EXPECT_TRUE(Logged(3, "命令执行操作超时！"));
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_EQ(st.gauges[slot].colour, core::GaugeColour::Red) << slot;
}

// On the real line a programmer's answer arrives in pieces. 自动 pressed
// again while the chains run, at many moments (between frames and inside
// them, in every step), cuts nothing: every run passes. (A slot that has
// finished starts again, as a second press is meant to do.)
TEST_F(EndToEnd, PressingAutoAgainWhileTheChainsRunHurtsNoSlot)
{
    sim::ServerSetup setup = Ports(3);
    // Pacing splits each answer into pieces, so presses can land inside a frame as well as between
    // frames.
    setup.pace = true;
    setup.ports[1].model.chip.notBlank = true; // its chain erases first
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    app->AutoSpdBtnClick();
    int presses = 0;
    // A press every 7 ms of loop time while slot 1 (the one that erases first) is busy, capped at
    // 400 presses so the loop cannot run on without end.
    while (st.shared.slots[1].busy && presses < 400) {
        loop.RunFor(7ms);
        app->AutoSpdBtnClick();
        ++presses;
    }
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    // More than 20 presses shows they really came while the chains were running.
    EXPECT_GT(presses, 20) << "the presses came while the chains ran";
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(Logged(slot, "命令执行操作超时！"));
        EXPECT_GE(app->Records().OnlinePass(slot), 1);
        EXPECT_EQ(app->Records().OnlineFail(slot), 0);
        EXPECT_EQ(st.gauges[slot].colour, core::GaugeColour::Blue);
        EXPECT_EQ(ChipFlash(slot), ImageFlash());
    }
}

// A command that takes a busy slot cancels its operation while the request
// of the current step is on the line: the programmer still answers it, and
// first. That answer belongs to no operation; what runs on the slot next
// goes by its own answers (after a search, too, when the answer may have
// been lost with the port).
TEST_F(EndToEnd, TheAnswerOwedToACancelledOperationIsNotTakenForTheNextOne)
{
    struct Case
    {
        const char* name;
        // Each case takes the slot its own way while the automatic run's blank check waits on the
        // line.
        std::function<void()> take; // cancels the automatic run on C1 and starts the next
        const char* next; // the operation that then runs on C1
    };
    const Case cases[] = {
        { "checksum read", [this] { app->ReadChipCheckSum1Click(); }, "checksum-read" },
        { "chip information read", [this] { app->ReadMG32xxChipID1Click(); }, "chip-info-read" },
        { "cancel, then 擦除",
            [this] {
                app->CancelRunning("Remote #CANCEL");
                app->SpdBtnEraseClick();
            },
            "erase" },
        { "device search, then 擦除",
            [this] {
                app->BitBtnFindDevClick();
                ASSERT_TRUE(RunUntil([this] { return !app->Timer2Enabled(); }));
                app->SpdBtnEraseClick();
            },
            "erase" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ServerSetup setup = Ports(1);
        // A not-blank chip makes the first step's answer differ from a blank chip's answer, so
        // taking it for the next operation's answer would show.
        setup.ports[0].model.chip.notBlank = true; // the blank check answers 0x15
        Start(setup);
        LinkAll();
        SelectChipWithImage("KF8F4156QP");
        app->AutoSpdBtnClick(); // its blank check is on the line
        c.take();
        ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
        // The last trace record of slot 0 must be the operation that ran after the cancel, and it
        // must have succeeded.
        ASSERT_TRUE(app->Records().LastOperation(0).has_value());
        const records::TraceRecord& next = *app->Records().LastOperation(0);
        EXPECT_EQ(next.operation, c.next);
        EXPECT_TRUE(next.ok) << next.result;
        // Each case needs a fresh station and fresh simulated programmers, so the next loop pass
        // can Start again.
        Restart();
    }
}

// 自动 with on-line serial numbers, pressed while another programmer still
// receives its download: the new run's number goes into that run's blocks,
// not into the image the download is sending, whose checksums went out
// first. The downloaded job is whole, and the programmer makes its chip.
TEST_F(EndToEnd, AutoWithSerialNumbersLeavesTheImageOfARunningDownloadAlone)
{
    sim::ServerSetup setup = Ports(2);
    // The first programmer makes one chip after its download, so the final wait ends after a
    // single report.
    setup.ports[0].model.standalone.chips = 1;
    setup.chipInterval = 20ms;
    Start(setup, app::StationHooks(st));
    app->SetLogFolder((dir / "log").string());
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    core::Controls& c = st.controls;
    // Both serial number boxes are ticked, with start number, step and address given, so the
    // automatic run writes a serial number into each chip.
    c.CheckBoxSN = c.ChkBoxPCSN = true;
    c.SNEdit1 = "0x00000100";
    c.GainEdit = "0x01";
    c.AddrEdit = "0x00003F00";
    // Only C1 is selected for the download; both are selected before 自动, so C2 starts while C1's
    // download is still running.
    app->SelectSlots({ true, false });
    app->SpdBtnDownLoadClick(); // C1's download is on the line
    app->SelectSlots({ true, true });
    app->AutoSpdBtnClick(); // C2 starts
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "数据下载成功！"));
    EXPECT_TRUE(Logged(1, "编程操作成功！"));
    // C1 must report its stand-alone chip as passed, which needs the downloaded image and its
    // checksums to agree.
    ASSERT_TRUE(RunUntil([this] { return st.shared.slots[0].passCount + st.shared.slots[0].failCount == 1; }))
        << simLog.str();
    EXPECT_TRUE(Logged(0, "Progrmming Completed : Successed !"));
}

TEST_F(EndToEnd, ProgrammingAChipThatIsNotBlankWithoutAnEraseFailsItsVerify)
{
    sim::ServerSetup setup = Ports(1);
    setup.ports[0].model.chip.notBlank = true;
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    // Programming alone on a chip that is not blank: the programmer accepts every block, but the
    // cells keep old bits, so the verify afterwards fails.
    app->SpdBtnProgClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "编程操作成功！")) << "the programmer takes every block";
    app->SpdBtnVerifyClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "数据编程校验错误!")) << "the cells hold the old and the new bits";
    EXPECT_NE(ChipFlash(0), ImageFlash());

    // The automatic run checks blankness first and erases, after which the same image verifies.
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    EXPECT_TRUE(Logged(0, "芯片不为空! 擦除芯片..."));
    EXPECT_TRUE(Logged(0, "Flash数据校验成功！")) << "after an erase the image takes";
    EXPECT_EQ(ChipFlash(0), ImageFlash());
}

TEST_F(EndToEnd, StandAloneRunFailsEveryChipWhenTheImageDisagreesWithItsChecksums)
{
    sim::ServerSetup setup = Ports(2);
    setup.chipInterval = 20ms;
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    app->SpdBtnDownLoadClick();
    ASSERT_TRUE(RunUntil([this] { return st.shared.downloadOkCount == 2; }));
    ASSERT_TRUE(RunUntil([this] { return st.shared.slots[1].passCount == 3; })) << simLog.str();

    // The image changes after its checksums were reported: the job sent
    // next carries checksums of another image.
    st.images.FlashImage[0x123] ^= 0xFF;
    app->SpdBtnDownLoadClick();
    // The count drops to 0 as soon as the new download starts, before any programmer answers.
    EXPECT_EQ(st.shared.downloadOkCount, 0) << "a new download replaces the job";
    ASSERT_TRUE(RunUntil([this] { return st.shared.downloadOkCount == 2; }));
    ASSERT_TRUE(RunUntil([this] {
        return st.shared.slots[0].failCount == 3 && st.shared.slots[1].failCount == 3;
    })) << simLog.str();
    EXPECT_TRUE(Logged(1, "Progrmming Completed : Failed : Error=0x34!"));
    // Counts go on from the first job: three passes then three failures give OK=3, NG=3.
    EXPECT_TRUE(Logged(1, "OK=3, NG=3.")) << "the station's counts go on over downloads";
}

TEST_F(EndToEnd, BatchModeWithAProjectPathThatIsADirectoryEndsWithTheOpenFailure)
{
    int closed = 0;
    app::AppHooks hooks = app::StationHooks(st);
    // Counts window closes, so the test can check that the batch run ends exactly once.
    hooks.closeMainWindow = [&] { ++closed; };
    Start(Ports(2), hooks);
    const std::filesystem::path folder = dir / "job.pmw";
    std::filesystem::create_directories(folder);
    // A directory given as the project makes the open fail, and the batch must end as failed
    // without a download.
    app->StartUp({ folder.string(), "off" });
    const std::string message = "Cannot open project file \"" + folder.string() + "\"!";
    auto logged = [&] {
        return std::any_of(fixture.ui.memo.begin(), fixture.ui.memo.end(),
            [&](const std::string& line) { return line.ends_with(message); });
    };
    ASSERT_TRUE(RunUntil(logged)) << simLog.str();
    // Extra loop time lets any late download or result file show up before the checks below.
    loop.RunFor(200ms);
    EXPECT_EQ(st.shared.downloadOkCount, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "ResDW.Txt"));
    EXPECT_EQ(closed, 1) << "the unattended run ends, as failed";
    EXPECT_EQ(app->BatchFailure(), "the project \"" + folder.string() + "\" could not be loaded");
    // Neither programmer may hold a download configuration.
    for (std::size_t port = 0; port < 2; ++port)
        EXPECT_FALSE(Inspect(port, [](const sim::ProgrammerModel& model) {
            return model.Job().hasConfig;
        })) << port;
}

TEST_F(EndToEnd, HangUpFailsTheOperationOfABusySlotAndIsLoggedOnAnIdleOne)
{
    struct Case
    {
        const char* name;
        std::uint32_t hangupAfter; // requests answered before the port vanishes
        bool busy;
    };
    // Three answered requests leave the port hanging up in the middle of the automatic run; one
    // leaves it hanging up while the slot is idle after the search.
    const Case cases[] = {
        { "during automatic programming", 3, true },
        { "idle after the search", 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ServerSetup setup = Ports(2);
        setup.ports[1].wire.hangupAfter = c.hangupAfter;
        Start(setup);
        LinkAll();
        SelectChipWithImage("KF8F4156QP");
        if (c.busy)
            app->AutoSpdBtnClick();
        // The wait ends when every slot is idle and slot 1 has lost its link, so its channel is
        // closed before the checks.
        ASSERT_TRUE(RunUntil([this] { return AllIdle() && !st.shared.slots[1].linked; }));
        EXPECT_FALSE(app->Channel(1).IsOpen());
        const std::string port = server->PortPaths()[1];
        const std::string line = c.busy
            ? "Port " + port
                + " hung up: operation failed; reconnect the programmer and search again."
            : "Port " + port + " hung up: programmer disconnected; reconnect it and search again.";
        const std::vector<std::string> lines = SlotLines(1);
        // The hang-up line must appear on slot 1 exactly once, whichever way it happened.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << fixture.ui.memo.back();
        const core::Gauge& bar = st.gauges[1];
        // A busy slot's operation ends as failed (red, progress at maximum, no current step); an
        // idle slot keeps its blue gauge.
        EXPECT_EQ(bar.colour, c.busy ? core::GaugeColour::Red : core::GaugeColour::Blue);
        if (c.busy) {
            EXPECT_EQ(bar.progress, bar.maxValue) << "the operation has ended";
            EXPECT_EQ(st.shared.slots[1].opState, core::kNoStep);
            EXPECT_TRUE(Logged(0, "编程操作成功！")) << "the other programmer finishes";
        }
        Restart();
    }
}

TEST_F(EndToEnd, DownloadThenStandAloneReportsAreCountedPerProgrammer)
{
    sim::ServerSetup setup = Ports(2);
    // The second programmer fails every second chip, so of its three the second fails: OK=2, NG=1.
    setup.ports[1].model.standalone.failEvery = 2;
    setup.chipInterval = 20ms;
    Start(setup);
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    app->SpdBtnDownLoadClick();
    ASSERT_TRUE(RunUntil([this] { return st.shared.downloadOkCount == 2; }));
    const std::size_t size = std::size_t { st.chip.flashSizeKB } * 1024;
    for (int port = 0; port < 2; ++port) {
        // Each programmer must hold the configuration and a flash copy equal to the station's
        // image over the chip's flash size.
        const bool stored = Inspect(port, [&](const sim::ProgrammerModel& model) {
            return model.Job().hasConfig
                && std::equal(model.Job().flash.begin(), model.Job().flash.begin() + static_cast<long>(size), st.images.FlashImage.begin());
        });
        EXPECT_TRUE(stored) << port;
    }
    // Three chips each, the second programmer failing every second one.
    ASSERT_TRUE(RunUntil([this] {
        const auto& s = st.shared.slots;
        return s[0].passCount + s[0].failCount == 3 && s[1].passCount + s[1].failCount == 3;
    })) << simLog.str();
    EXPECT_EQ(st.shared.slots[0].passCount, 3);
    EXPECT_EQ(st.shared.slots[1].failCount, 1);
    EXPECT_TRUE(Logged(1, "OK=2, NG=1."));
}

// EEP data loaded and downloaded for one chip, then a chip without EEP: its
// object file ticks "烧写EEP数据" again from the last command, but that chip
// has no EEP to program. Its job carries none, and the programmer makes its
// chips with it (a job with EEP would carry the EEP checksums of the chip
// before, and fail its check).
TEST_F(EndToEnd, AChipWithoutEepDownloadsNoEepAfterAChipWithIt)
{
    sim::ServerSetup setup = Ports(1);
    setup.ports[0].model.standalone.chips = 1;
    setup.chipInterval = 20ms;
    Start(setup);
    LinkAll();
    // The first job is for a KF32 part with EEP data, and its simulated job must carry EEP.
    SelectChipWithImage("KF32A156MQW", WithEepData);
    app->SpdBtnDownLoadClick();
    ASSERT_TRUE(RunUntil([this] { return st.shared.slots[0].passCount == 1; })) << simLog.str();
    EXPECT_TRUE(Inspect(0, [](const sim::ProgrammerModel& m) { return m.Job().Operation().WithEep(); }));

    // The next chip has no EEP (eepSize 0), so its job must carry none.
    SelectChipWithImage("IT8851FN-128");
    ASSERT_EQ(st.chip.eepSize, 0);
    app->SpdBtnDownLoadClick();
    ASSERT_TRUE(RunUntil([this] {
        const core::ProgrammerSlot& s = st.shared.slots[0];
        return s.passCount + s.failCount == 2;
    })) << simLog.str();
    // A failure here means the second job still carried the first chip's EEP checksums.
    EXPECT_EQ(st.shared.slots[0].failCount, 0) << "Progrmming Completed : Failed";
    EXPECT_FALSE(Inspect(0, [](const sim::ProgrammerModel& m) { return m.Job().Operation().WithEep(); }));
}

TEST_F(EndToEnd, BatchDownloadAndExitWritesTheResultFileOnlyWhenAllSucceeded)
{
    struct Case
    {
        const char* name;
        bool oneFails;
        bool resultFile;
    };
    // Each case starts a new station and simulated programmers and ends with Restart, so closed
    // and the result file start fresh.
    for (const Case& c : { Case { "all succeed", false, true }, Case { "one fails", true, false } }) {
        SCOPED_TRACE(c.name);
        sim::ServerSetup setup = Ports(3);
        if (c.oneFails)
            setup.ports[2].model.overrides.push_back({ 0x55, 4, 0x45 });
        int closed = 0;
        app::AppHooks hooks;
        // The project hook selects a chip and image instead of reading the project file, whose
        // text is never parsed here.
        hooks.openProject = [this](const std::string&) {
            SelectChipWithImage("KF8F4156QP");
            return true;
        };
        hooks.closeMainWindow = [&] { ++closed; };
        Start(setup, hooks);
        std::ofstream(dir / "job.pmw") << "project";
        app->StartUp({ (dir / "job.pmw").string(), "off" });
        ASSERT_TRUE(RunUntil([&] { return closed > 0; })) << "the run ends by itself either way";
        loop.RunFor(200ms);
        EXPECT_EQ(std::filesystem::exists(dir / "ResDW.Txt"), c.resultFile);
        EXPECT_EQ(closed, 1);
        // BatchSucceededOrNone must agree with the result file: true only when every download
        // succeeded.
        EXPECT_EQ(app->BatchSucceededOrNone(), c.resultFile);
        if (c.oneFails) {
            EXPECT_TRUE(Logged(2, "命令执行错误!"));
        }
        // With download-and-exit the programmers receive the job but are never started.
        const bool started = Inspect(0, [](const sim::ProgrammerModel& model) { return model.StandaloneActive(); });
        EXPECT_FALSE(started) << "download-and-exit sends no stand-alone start";
        Restart();
    }
}

TEST_F(EndToEnd, BatchDownloadWaitsForFirmwareUpgradesAndTheSearchAfterThem)
{
    struct Case
    {
        const char* name;
        std::function<void(sim::PortSetup&)> fault; // of the second programmer
        bool succeeds;
    };
    // The second programmer's fault comes from a function, so the same setup tests a clean
    // upgrade, a refused firmware block and a hang-up in the middle of the upgrade.
    const Case cases[] = {
        { "both upgrades succeed", [](sim::PortSetup&) {}, true },
        { "a firmware block is refused",
            [](sim::PortSetup& port) {
                port.model.overrides.push_back({ 0xB7, std::nullopt, 0x45 });
            },
            false },
        { "the port hangs up during the upgrade",
            [](sim::PortSetup& port) { port.wire.hangupAfter = 3; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ServerSetup setup = Ports(2); // both run V1.06
        setup.pace = true; // an upgrade then spans several Timer2 ticks
        c.fault(setup.ports[1]);
        int closed = 0;
        app::AppHooks hooks;
        hooks.openProject = [this](const std::string&) {
            SelectChipWithImage("KF8F4156QP");
            return true;
        };
        hooks.closeMainWindow = [&] { ++closed; };
        Start(setup, hooks);
        // The firmware file holds V1.07, newer than the programmers' V1.06, so the batch must
        // upgrade both before its download.
        WriteFirmware("V1.07", 32768);
        std::ofstream(dir / "job.pmw") << "project";
        // Upper-case OFF here and lower-case off in the other batch tests both start the
        // unattended download-and-exit run.
        app->StartUp({ (dir / "job.pmw").string(), "OFF" });
        // A failed upgrade sets the batch failure; a success ends by closing the window; either
        // ends the wait.
        ASSERT_TRUE(RunUntil([&] { return closed > 0 || !app->BatchFailure().empty(); }))
            << simLog.str();
        loop.RunFor(200ms);

        EXPECT_EQ(closed, 1) << "the unattended run ends either way";
        EXPECT_EQ(app->BatchSucceededOrNone(), c.succeeds);
        EXPECT_EQ(std::filesystem::exists(dir / "ResDW.Txt"), c.succeeds);
        const std::string identity
            = Inspect(0, [](const sim::ProgrammerModel& model) { return model.Identity(); });
        // The first programmer has no fault, so its upgrade completes in every case.
        EXPECT_EQ(identity, "VelkorGengX-KFX V1.07") << "the first upgrade runs to its end";
        for (std::size_t port = 0; port < 2; ++port) {
            // Both programmers hold the job only when the batch went on to its download; a failed
            // upgrade stops it for both.
            const bool holdsJob = Inspect(
                port, [](const sim::ProgrammerModel& model) { return model.Job().hasConfig; });
            EXPECT_EQ(holdsJob, c.succeeds) << port;
        }
        if (c.succeeds) {
            EXPECT_TRUE(Logged(1, "找到设备：VelkorGengX-KFX V1.07!"))
                << "identified again after the upgrade";
            EXPECT_TRUE(app->BatchFailure().empty()) << app->BatchFailure();
        } else {
            const std::string port = server->PortPaths()[1];
            EXPECT_EQ(app->BatchFailure(), "firmware upgrade failed: C2 on " + port);
            EXPECT_TRUE(Logged(1,
                "Firmware upgrade on " + port
                    + " failed: batch download not started; check the programmer, then start the "
                      "batch again."));
            EXPECT_FALSE(app->Timer2Enabled());
        }
        Restart();
    }
}

// K1 and K2 must be the programmers' own: a site names them, and the M of
// its firmware files, in the [Protocol] section of ConfigVkg.ini.
TEST_F(EndToEnd, DownloadSucceedsOnlyWithTheProgrammersProtocolKeys)
{
    struct Case
    {
        const char* name;
        core::ProtocolKeys programmers;
        const char* iniSection;
        bool matches;
    };
    // Site keys whose K1 and K2 both differ from the built-in ones (the other cases' programmers
    // use 0x11 or 0x22 with a built-in partner).
    const core::ProtocolKeys site { 0x11, 0x22, 0x21 };
    const Case cases[] = {
        { "site keys on both sides", site, "[Protocol]\r\nK1=0x11\r\nK2=0x22\r\nM=0x21\r\n", true },
        { "programmers with another K1", { 0x11, 0xA7, 0x3E }, "", false },
        { "programmers with another K2", { 0x5C, 0x22, 0x3E }, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ServerSetup setup = Ports(1);
        setup.ports[0].model.protocol = c.programmers;
        Start(setup);
        // Appending adds the section to the settings file without dropping what is already in it;
        // an empty section leaves the station on its built-in keys.
        std::ofstream(dir / "ConfigVkg.ini", std::ios::app) << c.iniSection;
        // The firmware file is always masked with the site's M, so only a station that reads that
        // M from the settings file finds it usable.
        const auto firmware = sim::WriteFirmwareFile(
            "V1.06", sim::MakeFirmwareImage("V1.06", 2048, 1), 1, site.firmwareMagicMask);
        std::ofstream(dir / "VKGenKFX.FWR", std::ios::binary)
            .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
        LinkAll();
        EXPECT_EQ(st.shared.firmwareAvailable, c.matches) << "the firmware file is masked with the site's M";

        SelectChipWithImage("KF8F4156QP");
        // Download only, so the outcome shows whether the programmer accepted the configuration
        // with these keys.
        st.shared.exitAfterDownload = true; // download only, no start
        app->SpdBtnDownLoadClick();
        ASSERT_TRUE(RunUntil([this] { return AllIdle(); })) << simLog.str();
        EXPECT_EQ(st.shared.downloadOkCount, c.matches ? 1 : 0);
        EXPECT_EQ(Logged(0, "数据下载成功！"), c.matches);
        EXPECT_EQ(Inspect(0, [](const sim::ProgrammerModel& model) { return model.Job().hasConfig; }), c.matches);
        if (!c.matches) {
            EXPECT_TRUE(Logged(0, "数据包错误！"));
            EXPECT_TRUE(Logged(0,
                "The programmer rejected the download configuration as a bad packet. If every download stops "
                "here, K1 and K2 in the [Protocol] section of ConfigVkg.ini do not match the programmers' "
                "firmware."));
            EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Red);
        }
        TearDown();
        server.reset();
        app.reset();
        fixture.ui.memo.clear();
        core::ResetSharedState(st);
        // Besides the steps of Restart, the download count is zeroed so the next case's count
        // check starts from 0.
        st.shared.downloadOkCount = 0;
    }
}

// A pty runs at whatever speed it is given; the channel's speed reader
// stands in for a USB bridge that settles on 921,600 baud.
TEST_F(EndToEnd, AnAdapterThatCannotRunAtTheLineSpeedIsNamedInTheMemo)
{
    Start(Ports(2));
    // Only channel 1 reports 921600 baud, so the warning must appear for slot 1 and no baud line
    // for slot 0.
    app->Channel(1).SetSpeedReader([](int) { return 921600u; });
    LinkAll();
    const std::string line = "Port " + server->PortPaths()[1]
        + " runs at 921600 baud, not at 1000000: its adapter cannot keep the programmer's line speed and this "
          "slot will not work reliably; use an adapter that runs at 1000000 baud.";
    ASSERT_TRUE(RunUntil([&] { return Logged(1, line); }));
    for (const std::string& text : SlotLines(0))
        EXPECT_EQ(text.find("baud"), std::string::npos) << text;
}

TEST_F(EndToEnd, ReadBacksFillTheImagesAndTheMemo)
{
    Start(Ports(1));
    LinkAll();
    SelectChipWithImage("KF8F4156QP");
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    const std::vector<std::uint8_t> programmed = ImageFlash();
    // The image is overwritten with 0xFF and marked unloaded, so the chip read must refill it and
    // set the flag again.
    std::fill(st.images.FlashImage.begin(), st.images.FlashImage.end(), 0xFF);
    st.shared.imageLoaded = false;

    app->ReadChipMemory1Click();
    ASSERT_TRUE(RunUntil([this] { return !st.shared.slots[0].busy; }));
    EXPECT_TRUE(Logged(0, "Main Flash读取成功！"));
    EXPECT_TRUE(st.shared.imageLoaded);
    EXPECT_EQ(ImageFlash(), programmed);

    app->ReadChipCheckSum1Click();
    ASSERT_TRUE(RunUntil([this] { return !st.shared.slots[0].busy; }));
    // The expected line is computed from the refilled image: CRC and additive sums over 0 to
    // flashEnd, the additive sum cut to its low 16 bits.
    const std::string expected = core::Format("读取芯片校验和CRC/ACC : 0x%0.4x/0x%0.4x",
        data::CrcChecksum(st.images.FlashImage, 0, st.chip.flashEnd), data::AccChecksum(st.images.FlashImage, 0, st.chip.flashEnd) & 0xFFFF);
    EXPECT_TRUE(Logged(0, expected)) << expected;

    // Reads 32 bytes from address 0x20; the memo must show the first row as the address followed
    // by 16 bytes in two-digit hex, matching the programmed image.
    st.shared.ReadAddress = 0x20;
    st.shared.ReadLength = 32;
    app->ReadSpcAddressClick();
    ASSERT_TRUE(RunUntil([this] { return !st.shared.slots[0].busy; }));
    std::string row = "0x00000020 : ";
    for (int i = 0; i < 16; ++i)
        row += core::Format("%0.2x ", programmed[0x20 + i]);
    EXPECT_NE(std::find(fixture.ui.memo.begin(), fixture.ui.memo.end(), row), fixture.ui.memo.end()) << row;

    app->ReadMG32xxChipID1Click();
    ASSERT_TRUE(RunUntil([this] { return !st.shared.slots[0].busy; }));
    // The chip information read must add this device ID line to the memo.
    EXPECT_NE(std::find(fixture.ui.memo.begin(), fixture.ui.memo.end(), ">     Chip Device ID is 0x8A31,Revsion is 0x02."),
        fixture.ui.memo.end());
}

} // namespace
} // namespace vk
