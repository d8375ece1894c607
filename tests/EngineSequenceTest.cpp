/*
 * Drives the programming engine through a test rig that records each slot's outgoing requests and
 * feeds it answer frames, then checks which requests follow, what the memo and notices log, the
 * gauge colour and when a slot stops being busy. The EngineSequences fixture sets up a 16 KB chip,
 * so flash operations run as four 4096-byte blocks. Its helpers read the last request, answer
 * until the slot is idle and search the memo. Two parameterised suites tabulate blank-check answer
 * codes and the points where an automatic run can end. Tests that need EngineHooks build their own
 * rig, because hooks are passed when a rig is constructed.
 */
#include "data/SerialNumbers.h"
#include "link/Commands.h"
#include "support/EngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The command byte and param of a request.
struct Request
{
    // Byte 0 of the request packet, or 0 when Last found no full header.
    std::uint8_t command;
    std::uint16_t param;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of requests.
    bool operator==(const Request&) const = default;
};

// Prints in hex, so a failing comparison shows values such as {0x55, 0x4}.
std::ostream& operator<<(std::ostream& os, const Request& r)
{
    return os << std::hex << "{0x" << int(r.command) << ", 0x" << r.param << "}";
}

class EngineSequences : public testing::Test
{
protected:
    // Flash runs from 0 to 16383, which is four 4096-byte blocks; block params count kilobytes, so
    // the blocks are 0, 4, 8 and 12.
    EngineSequences()
    {
        chip().flashSizeKB = 16;
        chip().flashStart = 0;
        chip().flashEnd = 16 * 1024 - 1;
        chip().chipFamily = core::kFamilyChipOn;
    }

    // Both accessors return references into the rig's station, so settings made before a Start
    // call take effect for that operation.
    core::SelectedChip& chip() { return rig.station.chip; }
    core::ProgrammerSlot& slot(int s = 0) { return rig.station.shared.slots[s]; }

    Request Last(int s = 0) const
    {
        const Bytes packet = rig.LastRequest(s);
        // Anything shorter than the 8-byte header, including no request at all, gives {0, 0}, so
        // comparisons fail instead of reading past the packet.
        return packet.size() < 8 ? Request { 0, 0 } : Request { packet[0], core::GetU16(&packet[1]) };
    }

    // Answers each request with code 6 until the slot is idle; returns the
    // requests seen, in order.
    std::vector<Request> RunToEnd(int s = 0, int limit = 200)
    {
        // The first entry is the request sent by the Start call itself.
        std::vector<Request> seen { Last(s) };
        // The limit of 200 answers stops a test from hanging when the engine never goes idle.
        while (slot(s).busy && limit-- > 0) {
            const std::uint8_t step = slot(s).opState;
            // Verify steps expect a data block back, so they get the image's first 4096 bytes,
            // whichever block is being verified.
            if (step == kStepVerify)
                rig.Answer(s, Bytes(rig.station.images.FlashImage.begin(), rig.station.images.FlashImage.begin() + 4096));
            else if (step == kStepEepVerify)
                rig.Answer(s, Bytes(rig.station.images.EepImage.begin(), rig.station.images.EepImage.begin() + 4096));
            else
                rig.AnswerCode(s, 6);
            // The answer that ends the operation adds no entry, so a request sent with it, such as
            // a stand-alone start, shows in the channel but not in the result.
            if (slot(s).busy)
                seen.push_back(Last(s));
        }
        return seen;
    }

    // A substring match, so one call can find text that follows a slot prefix such as "C1 : ".
    bool MemoHas(const std::string& text) const
    {
        for (const std::string& line : rig.ui.memo)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    test::EngineRig rig;
};

TEST_F(EngineSequences, DownloadSendsConfigThenEveryBlockThenStartsStandAlone)
{
    rig.engine.StartDownload(0);
    const std::vector<Request> seen = RunToEnd();
    // Five entries: the config and four blocks. The stand-alone start goes out with the final
    // answer, which RunToEnd does not record, so the channel's written list holds six.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].command, link::kCmdDownloadConfig);
    const std::vector<Request> blocks(seen.begin() + 1, seen.end());
    EXPECT_EQ(blocks, (std::vector<Request> { { 0x55, 0 }, { 0x55, 4 }, { 0x55, 8 }, { 0x55, 12 } }));
    EXPECT_EQ(rig.channels[0].written.size(), 6u) << "config, four blocks, stand-alone start";
    EXPECT_EQ(Last().command, link::kCmdOfflineStart);
    EXPECT_TRUE(MemoHas("C1 : 数据下载成功！"));
    EXPECT_EQ(rig.station.gauges[0].colour, core::GaugeColour::Blue);
}

TEST_F(EngineSequences, DownloadWithEepAndExitAfterDownloadSendsNoStart)
{
    // exitAfterDownload suppresses the stand-alone start, and an eepSize of 1 still needs one EEP
    // block, so the sequence is the config, four flash blocks and one EEP block.
    rig.station.shared.withEep = true;
    rig.station.shared.exitAfterDownload = true;
    chip().eepSize = 1;
    rig.engine.StartDownload(0);
    const std::vector<Request> seen = RunToEnd();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.back(), (Request { link::kCmdDownloadEepBlock, 0 })) << "one EEP block";
    EXPECT_EQ(Last().command, link::kCmdDownloadEepBlock) << "no stand-alone start";
}

// One row of the blank-check table: the slot's autoChain flag, the code answered, and the step,
// memo text and gauge colour that must follow.
struct BlankCase
{
    const char* name;
    bool autoChain;
    std::uint8_t code;
    std::uint8_t nextStep; // kNoStep when the operation ended
    const char* logged;
    core::GaugeColour colour;
};

// gtest calls this to print a parameter, so a failing case shows its name instead of raw bytes.
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class BlankCheckAnswers : public EngineSequences, public testing::WithParamInterface<BlankCase> { };

TEST_P(BlankCheckAnswers, DecideTheNextStep)
{
    // Each case starts a blank check and answers it with exactly one code, so the step that
    // follows is chosen by that code alone.
    const BlankCase& c = GetParam();
    slot().autoChain = c.autoChain;
    rig.engine.StartBlankCheck(0);
    rig.AnswerCode(0, c.code);
    EXPECT_EQ(slot().opState, c.nextStep);
    EXPECT_TRUE(MemoHas(c.logged)) << c.logged;
    EXPECT_EQ(rig.station.gauges[0].colour, c.colour);
}

// Codes 0 and 6 both mean blank. With autoChain set, blank goes on to programming, while not blank
// (0x15) or protected goes to the erase step. Without autoChain these end the check, red unless
// blank. 0x60 ends red either way. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Codes, BlankCheckAnswers,
    testing::Values(BlankCase { "blank_single", false, 0, core::kNoStep, "芯片为空！", core::GaugeColour::Blue },
        BlankCase { "six_is_blank", false, 6, core::kNoStep, "芯片为空！", core::GaugeColour::Blue },
        BlankCase { "blank_auto_programs", true, 0, kStepProgram, "开始Main Flash编程......", core::GaugeColour::Blue },
        BlankCase { "not_blank_single", false, 0x15, core::kNoStep, "C1 : 芯片不为空！", core::GaugeColour::Red },
        BlankCase { "not_blank_auto_erases", true, 0x15, kStepErase, "芯片不为空! 擦除芯片...", core::GaugeColour::Blue },
        BlankCase { "protected_single", false, 0x13, core::kNoStep, "芯片已被读保护！", core::GaugeColour::Red },
        BlankCase { "protected_auto_erases", true, 0x5A, kStepErase, "芯片已保护，擦除芯片...", core::GaugeColour::Blue },
        BlankCase { "other_failure", true, 0x60, core::kNoStep, "编程接口错误：无响应!", core::GaugeColour::Red }),
    [](const testing::TestParamInfo<BlankCase>& info) { return std::string(info.param.name); });

TEST_F(EngineSequences, NotBlankOnSingleCheckLogsNoCodeMessage)
{
    rig.engine.StartBlankCheck(0);
    rig.AnswerCode(0, 0x15);
    // A not-blank answer on a single check logs its own line, as the table shows, and not the
    // generic command-failure text as well.
    EXPECT_FALSE(MemoHas("命令执行失败!"));
}

TEST_F(EngineSequences, AutomaticRunErasesProgramsVerifiesWritesOptionsAndAdvancesTheSerial)
{
    int advanced = 0;
    EngineHooks hooks;
    hooks.advanceSerialNumber = [&] { ++advanced; };
    // Hooks are fixed at construction, so this run uses a rig of its own and copies the fixture's
    // chip settings into it.
    test::EngineRig withHooks(hooks);
    withHooks.station.chip = chip();
    withHooks.station.shared.withOption = true;
    withHooks.station.shared.slots[0].autoChain = true;
    withHooks.station.images.FlashImage[5] = 0x12;
    withHooks.engine.StartAutoProgram(0);
    // 0x15 means not blank, so with autoChain the run erases before it programs.
    withHooks.AnswerCode(0, 0x15); // not blank: erase
    EXPECT_EQ(withHooks.station.shared.slots[0].opState, kStepErase);
    EXPECT_EQ(withHooks.station.gauges[0].maxValue, 2000);
    // A successful erase moves the run on to programming; four answers of 6 then take it through
    // the four flash blocks.
    withHooks.AnswerCode(0, 0);
    for (int block = 0; block < 4; ++block) {
        ASSERT_EQ(withHooks.station.shared.slots[0].opState, kStepProgram);
        withHooks.AnswerCode(0, 6);
    }
    for (int block = 0; block < 4; ++block) {
        ASSERT_EQ(withHooks.station.shared.slots[0].opState, kStepVerify);
        const auto& image = withHooks.station.images.FlashImage;
        // Each verify block is answered with the matching slice of the image, so every comparison
        // passes.
        withHooks.Answer(0, Bytes(image.begin() + block * 4096, image.begin() + (block + 1) * 4096));
    }
    ASSERT_EQ(withHooks.station.shared.slots[0].opState, kStepOptionWrite);
    // The serial number advances only when the option write succeeds, after every earlier step has
    // passed.
    EXPECT_EQ(advanced, 0);
    withHooks.AnswerCode(0, 0);
    EXPECT_EQ(advanced, 1);
    EXPECT_FALSE(withHooks.station.shared.slots[0].busy);
    EXPECT_EQ(withHooks.ui.memo.back(), "> 12:34:56 C1 : 写Option Byte操作成功！");
}

TEST_F(EngineSequences, VerifyMismatchFailsWith49AndNamesTheDifference)
{
    // Offset 4096 + 0x21 lies in the second block, at address 0x1021.
    rig.station.images.FlashImage[4096 + 0x21] = 0x5A;
    rig.engine.StartVerify(0);
    // The first block is returned from the image, so it matches; the all-0xFF second block then
    // differs only at 0x1021, where the buffer holds 0x5A.
    rig.Answer(0, Bytes(rig.station.images.FlashImage.begin(), rig.station.images.FlashImage.begin() + 4096));
    Bytes chipBlock(4096, 0xFF);
    rig.Answer(0, chipBlock);
    // A verify difference ends the slot on the spot: a notice is shown, but no question waits for
    // an answer.
    EXPECT_TRUE(rig.ui.messages.empty()) << "no question: the slot's result is decided";
    ASSERT_EQ(rig.ui.notices.size(), 1u);
    EXPECT_NE(rig.ui.notices[0].find("\nChip 1: Address=0x00001021,Buffer=0x5A,Chip=0xFF\n"),
        std::string::npos)
        << rig.ui.notices[0];
    EXPECT_EQ(
        rig.ui.memo.end()[-2], "> 12:34:56 C1 : Chip 1: Address=0x00001021,Buffer=0x5A,Chip=0xFF");
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 数据编程校验错误!");
    EXPECT_EQ(rig.station.gauges[0].colour, core::GaugeColour::Red);
    EXPECT_FALSE(slot().busy);
}

// Slots whose chips differ while the notice is open join it, each named
// once and in slot order; once the operator has closed it, the next
// difference opens a notice of its own. No slot waits for it.
TEST_F(EngineSequences, DifferencesOfAllSlotsShareOneNotice)
{
    // Flips one byte of an otherwise matching first block, so the verify ends at block 0 with a
    // difference at exactly that offset.
    auto failVerify = [&](int s, std::size_t offset) {
        rig.engine.StartVerify(s);
        Bytes chipBlock(rig.station.images.FlashImage.begin(), rig.station.images.FlashImage.begin() + 4096);
        chipBlock[offset] ^= 0xFF;
        rig.Answer(s, chipBlock);
        EXPECT_FALSE(slot(s).busy) << s;
        EXPECT_EQ(rig.station.gauges[s].colour, core::GaugeColour::Red) << s;
    };
    // C2 is left running, to show that the open notice holds no other slot back.
    rig.engine.StartVerify(1); // C2 goes on meanwhile
    failVerify(2, 0x10);
    failVerify(0, 0x20);
    // C3's newer line replaces its 0x10 line in the notice, so each slot is named once.
    failVerify(2, 0x30); // again while the notice is open: its newer line
    // Each failure adds the notice's current text to the list, so the third entry is the full text
    // after all three differences.
    ASSERT_EQ(rig.ui.notices.size(), 3u);
    const std::string& text = rig.ui.notices.back();
    // C1 is listed before C3 although C3 failed first, because slots are listed in slot order.
    EXPECT_TRUE(text.starts_with(
        "Verify found data that differs from the buffer on C1, C3: these chips have failed "
        "(数据编程校验错误!)."))
        << text;
    const std::size_t first = text.find("Chip 1: Address=0x00000020,");
    const std::size_t third = text.find("Chip 3: Address=0x00000030,");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, third) << text;
    EXPECT_EQ(text.find("Chip 3: Address=0x00000010,"), std::string::npos) << text;
    EXPECT_TRUE(slot(1).busy) << "C2 goes on";
    EXPECT_TRUE(rig.ui.messages.empty());

    rig.ui.noticeOpen = false; // the operator pressed OK
    // After the close, the new notice names only C2, with none of the earlier slots carried over.
    failVerify(1, 0x40);
    EXPECT_TRUE(rig.ui.notices.back().starts_with(
        "Verify found data that differs from the buffer on C2: this chip has failed"))
        << rig.ui.notices.back();
    EXPECT_EQ(rig.ui.notices.back().find("Chip 1:"), std::string::npos) << rig.ui.notices.back();
}

TEST_F(EngineSequences, AnswerWithoutItsResultByteFailsAsABadPacket)
{
    struct Case
    {
        const char* name;
        Bytes packet;
    };
    // Claims a payload of 2 bytes but carries 1, and the check is recomputed over bytes 0 to 8, so
    // only the length is wrong.
    Bytes claimsMore = test::EngineRig::AnswerPacket({ 0x06 });
    claimsMore[link::kPayloadLengthOffset] = 2; // one byte short of what it claims
    core::PutU16(&claimsMore[9], link::PacketCheck(claimsMore.data(), 0, 8));
    const Case cases[] = {
        { "no_payload", test::EngineRig::AnswerPacket({}) },
        { "payload_length_beyond_the_frame", claimsMore },
    };
    // Both cases reuse the same rig; each starts a fresh program, so the earlier failure does not
    // affect it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.engine.StartProgram(0);
        rig.SendFrame(0, c.packet);
        EXPECT_FALSE(slot().busy);
        EXPECT_EQ(rig.station.gauges[0].colour, core::GaugeColour::Red);
        EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 数据包错误！");
        // The bad answer ends the operation before the next block, so the last request is still
        // block 0.
        EXPECT_EQ(Last(), (Request { link::kCmdProgramFlashBlock, 0 })) << "no next block";
    }
}

// A chip programmed with on-line serial numbers holds its own number: the
// verify takes those bytes from the chip, names the number and compares
// everything else. Here the number straddles the first two blocks.
TEST_F(EngineSequences, VerifyOfASerialisedChipTakesTheNumberFromTheChip)
{
    struct Case
    {
        const char* name;
        std::size_t otherDifference; // 0: none
        bool passes;
    };
    const Case cases[] = {
        { "own number", 0, true },
        { "own number and a difference elsewhere", 0x2020, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t read = 0;
        EngineHooks hooks;
        hooks.serialNumberRead = [&](int, std::uint32_t number) { read = number; };
        test::EngineRig serialRig(hooks);
        core::Station& st = serialRig.station;
        st.chip.flashSizeKB = 16;
        st.chip.flashEnd = 16 * 1024 - 1;
        // i * 7 gives each byte a value that depends on its position, so a wrongly skipped or
        // shifted byte would show as a difference.
        for (std::size_t i = 0; i < 16 * 1024; ++i)
            st.images.FlashImage[i] = static_cast<std::uint8_t>(i * 7);
        st.shared.serial.SNAddress = 0x0FFE;
        st.controls.SNOrderChk = true;
        Bytes chip(st.images.FlashImage.begin(), st.images.FlashImage.begin() + 16 * 1024);
        for (const auto& [offset, value] : data::SerialNumberBytes(st, 0xA1B2C3D4))
            chip[offset] = value;
        // This guarantees that the chip really differs from the image at the number, so a pass
        // proves those bytes were taken from the chip and not compared.
        ASSERT_NE(chip[0x0FFE], st.images.FlashImage[0x0FFE]) << "the image holds another number";
        if (c.otherDifference)
            chip[c.otherDifference] ^= 0xFF;

        // Installs the serial patch for slot 0, built from SerialNumberBytes for number 0, before
        // the verify starts.
        serialRig.engine.SetSerialPatch(0, { data::SerialNumberBytes(st, 0), true });
        serialRig.engine.StartVerify(0);
        // Stops feeding blocks once the slot is idle, since the failing case ends at the third
        // block.
        for (std::size_t block = 0; block < 4 && st.shared.slots[0].busy; ++block)
            serialRig.Answer(0, Bytes(chip.begin() + static_cast<long>(block * 4096),
                                    chip.begin() + static_cast<long>((block + 1) * 4096)));
        EXPECT_FALSE(st.shared.slots[0].busy);
        // The hook receives the number read back from the chip's bytes, not the one the image
        // holds.
        EXPECT_EQ(read, 0xA1B2C3D4u);
        EXPECT_NE(std::find(serialRig.ui.memo.begin(), serialRig.ui.memo.end(),
                      "> 12:34:56 C1 : The chip holds serial number 0xA1B2C3D4."),
            serialRig.ui.memo.end());
        EXPECT_EQ(serialRig.ui.notices.empty(), c.passes);
        EXPECT_EQ(serialRig.ui.memo.back(),
            c.passes ? "> 12:34:56 C1 : Flash数据校验成功！" : "> 12:34:56 C1 : 数据编程校验错误!");
    }
}

TEST_F(EngineSequences, VerifyComparesOnlyUpToTheEndOfTheChipLessReservedWords)
{
    // The chip ends at 4195, and two reserved words take off 4 bytes, so the comparison stops at
    // 4191: byte 95 of the second block.
    chip().flashEnd = 4096 + 100 - 1;
    chip().reservedTopWords = 2; // the last 4 bytes are left out
    // 4096 + 96 is the first reserved byte, so changing it must not fail the verify.
    rig.station.images.FlashImage[4096 + 96] = 0x00; // inside the reserved words
    rig.station.images.FlashImage[8192 + 5] = 0x00; // beyond the end
    rig.engine.StartVerify(0);
    // Only two blocks are verified, and RunToEnd answers both with the image's first block; that
    // matches the second block in its compared bytes 0 to 95.
    RunToEnd();
    EXPECT_TRUE(rig.ui.notices.empty());
    EXPECT_TRUE(MemoHas("Flash数据校验成功！"));
}

TEST_F(EngineSequences, DifferenceBeyondReservedWordsIsFoundWhenTheChipDiffers)
{
    chip().flashEnd = 4096 + 100 - 1;
    chip().reservedTopWords = 2;
    rig.engine.StartVerify(0);
    // A code answer carries no 4096-byte block, so a verify step rejects it as a bad packet.
    rig.AnswerCode(0, 0); // too short for a data block
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 数据包错误！");
    rig.engine.StartVerify(0);
    Bytes chipBlock(4096, 0xFF);
    rig.Answer(0, chipBlock);
    // Byte 95 of the second block is address 4096 + 95 = 0x105F, the last byte before the reserved
    // words.
    chipBlock[95] = 0x00; // last compared byte
    rig.Answer(0, chipBlock);
    ASSERT_EQ(rig.ui.notices.size(), 1u);
    EXPECT_NE(rig.ui.notices[0].find("Chip 1: Address=0x0000105F,Buffer=0xFF,Chip=0x00"),
        std::string::npos);
}

TEST_F(EngineSequences, EepVerifyComparesTheBlocksAddressesUpToTheEepEnd)
{
    // 6144 bytes make two blocks, and only the first 2048 bytes of the second count.
    chip().eepSize = 6144;
    chip().eepStart = 0x2000;
    chip().eepEnd = 0x2000 + 6144 - 1;
    // Image offset 4096 + 3 is reported at the EEP start plus that offset: 0x2000 + 0x1003 =
    // 0x3003.
    rig.station.images.EepImage[4096 + 3] = 0x77;
    rig.engine.StartEepVerify(0);
    rig.Answer(0, Bytes(4096, 0xFF));
    Bytes second(4096, 0x00); // bytes past the EEP's end do not count
    // Only the first 2048 bytes are 0xFF; the zeros after them lie past the EEP's end, so they
    // must be ignored.
    std::fill(second.begin(), second.begin() + 2048, 0xFF);
    rig.Answer(0, second);
    ASSERT_EQ(rig.ui.notices.size(), 1u);
    EXPECT_NE(rig.ui.notices[0].find("Chip 1: Address=0x00003003,Buffer=0x77,Chip=0xFF"),
        std::string::npos);

    // With the image back at 0xFF, the same answers must now pass.
    rig.station.images.EepImage[4096 + 3] = 0xFF;
    rig.ui.notices.clear();
    rig.engine.StartEepVerify(0);
    rig.Answer(0, Bytes(4096, 0xFF));
    rig.Answer(0, second);
    EXPECT_TRUE(rig.ui.notices.empty());
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : EEP数据校验成功！");
}

TEST_F(EngineSequences, FailureCodeEndsOnlyThatSlot)
{
    rig.engine.StartProgram(0);
    rig.engine.StartProgram(1);
    // 0x84 ends slot 1 with its own message, while slot 0's operation is left untouched.
    rig.AnswerCode(1, 0x84);
    EXPECT_FALSE(slot(1).busy);
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C2 : 芯片错误：Arm Fault响应!");
    EXPECT_TRUE(slot(0).busy);
    rig.AnswerCode(0, 6);
    // Slot 0 still takes its answer of 6 and sends the second block, param 4.
    EXPECT_EQ(Last(0), (Request { link::kCmdProgramFlashBlock, 4 }));
    EXPECT_EQ(rig.station.gauges[0].progress, 5);
}

TEST_F(EngineSequences, DispatchDropsIdleAnswersButReportsBadFrames)
{
    // An answer reaching an idle slot is dropped without any log line.
    rig.AnswerCode(0, 6);
    EXPECT_TRUE(rig.ui.memo.empty());
    const Bytes garbage = { 0xC0, 0x01, 0xDB, 0x05, 0xC0 };
    // A malformed frame is reported even on an idle slot, and it turns the gauge red.
    link::SlotReceiveData(rig.station, 0, garbage.data(), garbage.size(), rig);
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 数据包错误！");
    EXPECT_EQ(rig.station.gauges[0].colour, core::GaugeColour::Red);
}

TEST_F(EngineSequences, WrongCheckEndsWithTheGenericMessage)
{
    rig.engine.StartErase(0, "擦除芯片......");
    // The last two bytes are not the packet's check, so the erase ends with the generic failure
    // text, which prints the code in decimal and in hex (35 = 0x23).
    Bytes packet = { 0x93, 0, 0, 0, 0, 0, 1, 0, 0x00, 0x12, 0x34 };
    rig.SendFrame(0, packet);
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 操作失败！错误代码: 035/0x23");
}

TEST_F(EngineSequences, ReportOnABusySlotLeavesTheOperationRunning)
{
    rig.engine.StartProgram(0);
    Bytes report = { 0xFD, 0x30, 0, 0, 0, 0, 0 };
    // 0x100 - 0xFD - 0x30 wraps to 0xD3, which makes the frame's byte sum 0x200, that is 0 modulo
    // 256.
    report.push_back(static_cast<std::uint8_t>(0x100 - 0xFD - 0x30));
    rig.SendFrame(0, report);
    // A report is logged but neither ends nor advances the operation.
    EXPECT_TRUE(slot().busy);
    EXPECT_EQ(slot().opState, kStepProgram);
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : Do Chip Erasing....");
}

// Answers a slot's step did not ask for: the probe answer of a search made
// while an earlier one was unanswered (it comes after the slot linked on
// the earlier one), and the answer still owed to an operation a command
// cancelled (it comes first; a stand-alone report before it is shown as
// ever; two cancels before the first answer came owe two). None is taken for the answer to the step: the blank check
// below is decided by the programmer's own answer to it.
TEST_F(EngineSequences, AnswersToEarlierRequestsAreNotTakenForTheStepsAnswer)
{
    Bytes identity(48, 0);
    const std::string text = "VelkorGengX-KFX V1.06";
    // The identity text starts at offset 20 of the 48-byte payload.
    std::copy(text.begin(), text.end(), identity.begin() + 20);
    Bytes probeAnswer = test::EngineRig::AnswerPacket(identity, 0xA3);
    probeAnswer[1] = 0xA5;
    probeAnswer[2] = 0x35;
    const int checkOffset = static_cast<int>(probeAnswer.size() - 2);
    // After header bytes 1 and 2 are edited, the check is recomputed over every byte before it, as
    // in the bad-packet test.
    core::PutU16(&probeAnswer[checkOffset], link::PacketCheck(probeAnswer.data(), 0, checkOffset - 1));
    Bytes report = { 0xFD, 0x30, 0, 0, 0, 0, 0 };
    report.push_back(static_cast<std::uint8_t>(0x100 - 0xFD - 0x30));

    struct Case
    {
        const char* name;
        std::function<void()> before; // what happens before the blank check starts
        std::function<void()> between; // what arrives before the blank check's answer
    };
    const Case cases[] = {
        { "a late probe answer", [] {}, [&] { rig.SendFrame(0, probeAnswer); } },
        { "the answer owed to a cancelled program",
            [&] {
                rig.engine.StartProgram(0);
                // Ends the program without its answer, so one answer is still owed when the blank
                // check starts.
                rig.engine.EndWithoutAnswer(0, EndCause::Cancelled, "Remote #CANCEL: cancelled");
            },
            [&] { rig.AnswerCode(0, 0); } },
        { "a report, then the answer owed to a cancelled program",
            [&] {
                rig.engine.StartProgram(0);
                rig.engine.EndWithoutAnswer(0, EndCause::Cancelled, "Remote #CANCEL: cancelled");
            },
            [&] {
                rig.SendFrame(0, report);
                EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : Do Chip Erasing....");
                rig.AnswerCode(0, 0);
            } },
        { "the answers owed to two cancelled operations",
            [&] {
                for (int i = 0; i < 2; ++i) {
                    rig.engine.StartProgram(0);
                    rig.engine.EndWithoutAnswer(0, EndCause::Cancelled, "Remote #CANCEL: cancelled");
                }
            },
            [&] {
                rig.AnswerCode(0, 0);
                rig.AnswerCode(0, 0);
            } },
    };
    // All cases share one rig; each ends with the slot idle, so the next case starts clean.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        rig.engine.StartBlankCheck(0);
        c.between();
        EXPECT_TRUE(slot().busy);
        EXPECT_EQ(slot().opState, kStepBlankCheck);
        // Only this answer decides the blank check; 0x15 gives the not-blank result.
        rig.AnswerCode(0, 0x15);
        EXPECT_FALSE(slot().busy);
        EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 芯片不为空！");
    }
}

// Whether the chip may hold the job's image when an automatic run ends, for
// each point where it can end: the count of a sealed job keeps the chip's
// part on it, so a chip that failed after its program step (verify, EEP,
// option bytes, a cancel) still counts.
struct WrittenCase
{
    const char* name;
    std::uint8_t step; // the run ends in this step ...
    int blocksDone; // ... after this many of its blocks were answered
    // How the run is ended after the good answers: a failure code, one of three ends without an
    // answer, a verify block with a differing byte, or a last good answer.
    enum class End { Code, HangUp, TimeOut, Cancel, Difference, Success } end;
    std::uint8_t code; // for End::Code
    bool written;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

class ChipWritten : public EngineSequences, public testing::WithParamInterface<WrittenCase> { };

TEST_P(ChipWritten, WhereTheRunEnds)
{
    const WrittenCase& c = GetParam();
    std::optional<OperationEnd> ended;
    EngineHooks hooks;
    hooks.operationEnded = [&](int, const OperationEnd& end) { ended = end; };
    // The rig gets EEP and option steps as well, so an automatic run passes through every step a
    // case can name.
    test::EngineRig r(hooks);
    r.station.chip = chip();
    r.station.chip.eepSize = 4096;
    r.station.chip.eepEnd = 4095;
    r.station.shared.withEep = true;
    r.station.shared.withOption = true;
    core::ProgrammerSlot& s = r.station.shared.slots[0];
    s.autoChain = true;
    r.engine.StartAutoProgram(0);
    const auto& flash = r.station.images.FlashImage;
    const auto& eep = r.station.images.EepImage;
    // Good answers up to the case's point: the chip is not blank, so the
    // run erases it first.
    for (int answers = 0; s.busy && !(s.opState == c.step && s.blockPos == 4 * c.blocksDone);
         ++answers) {
        // Caps the loop at 100 answers, in case the run never reaches the case's step.
        ASSERT_LT(answers, 100) << "the run never reached the case's step";
        const std::size_t at = std::size_t { s.blockPos } * 1024;
        // 0x15 makes the chip not blank, which adds the erase step to the run.
        if (s.opState == kStepBlankCheck)
            r.AnswerCode(0, 0x15);
        else if (s.opState == kStepVerify)
            r.Answer(0, Bytes(flash.begin() + at, flash.begin() + at + 4096));
        else if (s.opState == kStepEepVerify)
            r.Answer(0, Bytes(eep.begin() + at, eep.begin() + at + 4096));
        else
            r.AnswerCode(0, 0);
    }
    ASSERT_TRUE(s.busy) << "the run ended before the case's step";
    using End = WrittenCase::End;
    switch (c.end) {
    case End::Code: r.AnswerCode(0, c.code); break;
    case End::HangUp: r.engine.EndWithoutAnswer(0, EndCause::HangUp, "hung up"); break;
    case End::TimeOut: r.engine.EndWithoutAnswer(0, EndCause::TimeOut, "timed out"); break;
    case End::Cancel: r.engine.EndWithoutAnswer(0, EndCause::Cancelled, "cancelled"); break;
    case End::Difference: {
        Bytes block(flash.begin(), flash.begin() + 4096);
        // Flips byte 7 of the first flash block, so the verify fails at its first block.
        block[7] ^= 0xFF;
        r.Answer(0, block);
        break;
    }
    case End::Success:
        r.AnswerCode(0, 0);
        break;
    }
    ASSERT_TRUE(ended) << "the operation ended";
    // Every end except Success must count as a failure.
    EXPECT_EQ(ended->failed, c.end != End::Success);
    EXPECT_EQ(ended->chipWritten, c.written);
}

using End = WrittenCase::End;
// chipWritten stays false through blank check, erase and a refused first program block. It turns
// true once a first program block has gone out and its answer is garbled or never comes, and it
// stays true for every later failure.
INSTANTIATE_TEST_SUITE_P(Points, ChipWritten,
    testing::Values(WrittenCase { "BlankCheckFails", kStepBlankCheck, 0, End::Code, 0x2C, false },
        WrittenCase { "CancelledBeforeTheProgramStep", kStepBlankCheck, 0, End::Cancel, 0, false },
        WrittenCase { "EraseFails", kStepErase, 0, End::Code, 0x2C, false },
        WrittenCase { "HangUpInTheErase", kStepErase, 0, End::HangUp, 0, false },
        WrittenCase { "FirstProgramBlockRefused", kStepProgram, 0, End::Code, 0x2C, false },
        WrittenCase { "FirstProgramBlockAnswerGarbled", kStepProgram, 0, End::Code,
            link::kStatusBadCheck, true },
        WrittenCase { "HangUpBeforeTheFirstBlocksAnswer", kStepProgram, 0, End::HangUp, 0, true },
        WrittenCase { "LaterProgramBlockRefused", kStepProgram, 2, End::Code, 0x2C, true },
        WrittenCase { "HangUpMidProgram", kStepProgram, 2, End::HangUp, 0, true },
        WrittenCase { "TimeOutMidProgram", kStepProgram, 2, End::TimeOut, 0, true },
        WrittenCase { "EepProgramFails", kStepEepProgram, 0, End::Code, 0x2C, true },
        WrittenCase { "VerifyFindsADifference", kStepVerify, 0, End::Difference, 0, true },
        WrittenCase { "CancelledAfterTheProgramStep", kStepVerify, 1, End::Cancel, 0, true },
        WrittenCase { "EepVerifyFails", kStepEepVerify, 0, End::Code, 0x2C, true },
        WrittenCase { "OptionStepFails", kStepOptionWrite, 0, End::Code, 0x2C, true },
        WrittenCase { "Programmed", kStepOptionWrite, 0, End::Success, 0, true }),
    [](const testing::TestParamInfo<WrittenCase>& info) { return std::string(info.param.name); });

// A verify of chips programmed earlier writes nothing.
TEST_F(EngineSequences, AVerifyAloneWritesNoChip)
{
    std::optional<OperationEnd> ended;
    EngineHooks hooks;
    hooks.operationEnded = [&](int, const OperationEnd& end) { ended = end; };
    test::EngineRig r(hooks);
    r.station.chip = chip();
    // A plain verify of four matching blocks succeeds without counting the chip as written.
    r.engine.StartVerify(0);
    const auto& flash = r.station.images.FlashImage;
    for (int block = 0; block < 4; ++block)
        r.Answer(0, Bytes(flash.begin() + block * 4096, flash.begin() + (block + 1) * 4096));
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->failed);
    EXPECT_FALSE(ended->chipWritten);
}

} // namespace
} // namespace vk::engine
