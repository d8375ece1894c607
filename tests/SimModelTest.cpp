/*
 * Tests drive a ProgrammerModel only through framed request packets and check the coded answers
 * together with the model's chip, job and firmware state. SimModel covers the PC-driven commands:
 * download of a configuration and job blocks, program, read, blank check, erase, option and chip
 * information reads, and refusals for wrong chips, protection and damaged packets. SimStandalone
 * first downloads a complete job and sends OfflineStart, then steps the stand-alone run chip by
 * chip through ProgramNextChip and reads each chip's reports. SimFirmware feeds firmware blocks
 * and an end command and checks the image and the reported identity.
 */
#include "SimRequests.h"

#include "data/Checksum.h"
#include "sim/FirmwareImage.h"
#include "sim/ProgrammerModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace vk::sim {
namespace {

using namespace vk::sim::test;

// Gives the socket setup of a chip that carries the given protection code and is otherwise left as
// With builds it; the blank-check and protection tests use it.
ChipSetup Protected(std::uint8_t code)
{
    return With<ChipSetup>([&](ChipSetup& c) { c.protection = code; });
}

// Each test starts with a model built from a default ModelSetup and a default ChipSpec for its
// requests; tests change chip fields before building requests, since every request is built from
// the chip at that moment.
class SimModel : public ::testing::Test
{
protected:
    // Replaces the whole model, so the socket, the job, any run and the overrides all start again
    // from the given setup; case loops call it to keep cases apart.
    void Restart(ModelSetup setup) { model = std::make_unique<ProgrammerModel>(std::move(setup)); }

    // Sends one request packet and returns the answer, which must exist.
    Reply Send(const Bytes& packet)
    {
        const auto answer = model->OnFrame(FrameOf(packet));
        // With no answer the failure is recorded and a default Reply comes back, so the calling
        // test goes on and fails again at its own checks rather than dereferencing an empty
        // answer.
        if (!answer) {
            ADD_FAILURE() << "no answer to command " << int(packet[0]);
            return {};
        }
        return Parse(answer->packet);
    }

    // Only the result code of the answer; the payload is dropped.
    std::uint8_t Code(const Bytes& packet) { return Send(packet).code; }

    // Stores a configuration for the job, with both copies the same, and then sends the flash and
    // EEP data as 4096-byte blocks; an ASSERT failure ends only this helper, so callers go on with
    // what was stored.
    void DownloadJob(const JobSpec& job, const Bytes& flash, const Bytes& eep = {})
    {
        const Bytes block = ConfigBlock(chip, job);
        ASSERT_EQ(Code(DownloadConfig(0x1234, chip, block, block)), result::Ok);
        // Block positions count in KiB and step by 4, so a 4096-byte block covers pos*1024 to
        // pos*1024+4095; 8192 bytes of flash give positions 0 and 4, and 12288 bytes give 0, 4 and
        // 8.
        for (std::uint16_t pos = 0; pos * 1024u < flash.size(); pos += 4) {
            const Bytes data(flash.begin() + pos * 1024, flash.begin() + pos * 1024 + 4096);
            ASSERT_EQ(Code(MakeRequest(command::DownloadFlashBlock, pos, chip, data)), result::Ok);
        }
        for (std::uint16_t pos = 0; pos * 1024u < eep.size(); pos += 4) {
            const Bytes data(eep.begin() + pos * 1024, eep.begin() + pos * 1024 + 4096);
            ASSERT_EQ(Code(MakeRequest(command::DownloadEepBlock, pos, chip, data)), result::Ok);
        }
    }

    // Byte i is seed + 13*i + i/256, kept to 8 bits; with seed 1, byte 0 is 1 and byte 256 is 1 +
    // 3328 + 1 = 3330, which is 2 after the wrap, so neighbouring 256-byte rows differ and a block
    // that lands at the wrong place shows up.
    static Bytes Pattern(std::size_t size, std::uint8_t seed)
    {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
        return bytes;
    }

    // Chip named in every request the SimModel tests build; tests change its sizes or flags first.
    ChipSpec chip;
    // Built at once so tests that never call Restart get a model from default settings.
    std::unique_ptr<ProgrammerModel> model = std::make_unique<ProgrammerModel>(ModelSetup {});
};

// For each identity the probe frame must be answered with a packet whose fixed three-byte start,
// non-zero length field, identity text and valid check all hold.
TEST_F(SimModel, ProbeIsAnsweredWithTheIdentityPacket)
{
    for (const std::string identity :
        { "VelkorGengX-KFX V1.06", "VelkorGengX V2.00", "SomethingElse V9" }) {
        Restart(With<ModelSetup>([&](ModelSetup& s) { s.identity = identity; }));
        const auto answer = model->OnFrame(kLinkProbeFrame);
        ASSERT_TRUE(answer);
        const Bytes& p = answer->packet;
        // The first three bytes are the same for every identity.
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 3), (Bytes { 0xA3, 0xA5, 0x35 }));
        // Bytes 6 and 7 hold the 16-bit length field, the same place that the garbled-request test
        // overwrites.
        EXPECT_NE(core::GetU16(&p[6]), 0);
        // The identity is read as a zero-terminated string starting at byte 28, so the text must
        // be followed by a zero byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[28])), identity);
        // Any status but a bad check passes, so the packet's own check must match its bytes.
        EXPECT_NE(link::VerifyPacket(p.data(), static_cast<std::uint16_t>(p.size())),
            link::kStatusBadCheck);
    }
}

// A configuration is stored only when both copies agree and each is intact, and only for the chip
// that the header names.
TEST_F(SimModel, DownloadConfigStoresAnIntactBlockAndRefusesADamagedOne)
{
    const Bytes good = ConfigBlock(chip, With<JobSpec>([](JobSpec& j) {
        j.flags = 0x41;
        j.countLimit = 7;
    }));
    // Flips the lowest bit of one byte without resealing, so the block's stored check or sum no
    // longer matches its content.
    auto changed = [&](std::size_t at) {
        Bytes b = good;
        b[at] ^= 0x01;
        return b;
    };
    Bytes resealed = changed(100); // content changed, check and sum recomputed: a good block
    Seal(resealed);
    // The first byte changes and the block is then resealed, so only the magic itself is wrong and
    // the sums are right.
    Bytes badMagic = good;
    badMagic[0] = 'X';
    Seal(badMagic);

    struct Case
    {
        const char* name;
        Bytes request;
        std::uint8_t code;
    };
    // Each case runs on a fresh model, so hasConfig below shows whether this request alone stored
    // a configuration.
    const Case cases[] = {
        { "intact", DownloadConfig(0xBEEF, chip, good, good), result::Ok },
        { "copies differ", DownloadConfig(0xBEEF, chip, good, resealed), result::BadPacket },
        { "check wrong",
            DownloadConfig(0xBEEF, chip, changed(config::kCheck), changed(config::kCheck)),
            result::BadPacket },
        { "sum wrong", DownloadConfig(0xBEEF, chip, changed(config::kSum), changed(config::kSum)),
            result::BadPacket },
        { "magic wrong", DownloadConfig(0xBEEF, chip, badMagic, badMagic), result::BadPacket },
        { "other chip in header",
            DownloadConfig(
                0xBEEF, With<ChipSpec>([](ChipSpec& c) { c.series = 0x20; }), good, good),
            result::WrongChip },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart({});
        EXPECT_EQ(Code(c.request), c.code);
        // A refused block must leave no configuration behind, not even a partly stored one.
        EXPECT_EQ(model->Job().hasConfig, c.code == result::Ok);
        if (c.code == result::Ok) {
            EXPECT_EQ(model->Job().config, good);
        }
    }

    // Masked with one parameter and sent with another: the unmasking fails.
    Restart({});
    // The header parameter goes from 0xBEEF to 0xBEEE and the packet check is computed again over
    // bytes 0 to 1031, so framing and check pass and only the unmasking with the wrong parameter
    // can fail.
    Bytes wrongKey = DownloadConfig(0xBEEF, chip, good, good);
    core::PutU16(&wrongKey[1], 0xBEEE);
    core::PutU16(&wrongKey[8 + 1024], link::PacketCheck(wrongKey.data(), 0, 8 + 1024 - 1));
    EXPECT_EQ(Code(wrongKey), result::BadPacket);
}

// Downloaded blocks fill job memory at pos*1024, and the job counts the accepted flash and EEP
// blocks; here 8192 bytes of flash make two blocks and 4096 bytes of EEP make one.
TEST_F(SimModel, DownloadBlocksLandAtTheirPositionsOfTheJob)
{
    chip.flashSizeKB = 8;
    chip.eepSize = 4096;
    const Bytes flash = Pattern(8192, 1);
    const Bytes eep = Pattern(4096, 2);
    DownloadJob({}, flash, eep);
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), model->Job().flash.begin()));
    EXPECT_TRUE(std::equal(eep.begin(), eep.end(), model->Job().eep.begin()));
    // Job memory past the downloaded data keeps the value 0xFF.
    EXPECT_EQ(model->Job().flash[8192], 0xFF);
    EXPECT_EQ(model->Job().flashBlocks, 2u);
    EXPECT_EQ(model->Job().eepBlocks, 1u);

    // A block for another chip than the job's is refused.
    EXPECT_EQ(Code(MakeRequest(command::DownloadFlashBlock, 0,
                  With<ChipSpec>([](ChipSpec& c) { c.variant = 0x11; }), Bytes(4096, 0))),
        result::WrongChip);
    // A new configuration starts an empty job.
    const Bytes block = ConfigBlock(chip, {});
    // Another configuration resets job memory, so flash byte 0, downloaded from the pattern, reads
    // 0xFF again.
    EXPECT_EQ(Code(DownloadConfig(1, chip, block, block)), result::Ok);
    EXPECT_EQ(model->Job().flash[0], 0xFF);
}

// Without a stored configuration there is no job, so flash and EEP downloads are both answered
// with CommandError.
TEST_F(SimModel, DownloadBlockWithoutConfigurationIsRefused)
{
    EXPECT_EQ(Code(MakeRequest(command::DownloadFlashBlock, 0, chip, Bytes(4096, 0))),
        result::CommandError);
    EXPECT_EQ(Code(MakeRequest(command::DownloadEepBlock, 0, chip, Bytes(4096, 0))),
        result::CommandError);
}

// A blank check answers with the socket's state: Ok, NotBlank, or the protection code itself; an
// erase then clears both the data and the protection, and the next blank check is Ok.
TEST_F(SimModel, BlankCheckAnswersByTheChipsState)
{
    struct Case
    {
        const char* name;
        ChipSetup chipSetup;
        std::uint8_t code;
    };
    const Case cases[] = {
        { "blank", {}, result::Ok },
        { "not blank", With<ChipSetup>([](ChipSetup& c) { c.notBlank = true; }), result::NotBlank },
        { "write protected", Protected(0x10), 0x10 },
        { "read protected", Protected(0x13), 0x13 },
        { "protected 5A", Protected(0x5A), 0x5A },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 300 ms erase time in the setup must come back as the erase answer's workTime.
        Restart(With<ModelSetup>([&](ModelSetup& s) {
            s.chip = c.chipSetup;
            s.eraseTime = std::chrono::milliseconds(300);
        }));
        EXPECT_EQ(Code(RunOperation(subfunction::BlankCheck, chip)), c.code);
        const auto erase = model->OnFrame(FrameOf(RunOperation(subfunction::Erase, chip)));
        ASSERT_TRUE(erase);
        EXPECT_EQ(Parse(erase->packet).code, result::Ok);
        EXPECT_EQ(erase->workTime, std::chrono::milliseconds(300));
        // After the erase even the protected chips pass the blank check.
        EXPECT_EQ(Code(RunOperation(subfunction::BlankCheck, chip)), result::Ok);
    }
}

// The blank check reads only the chip's own flash range and compares against the erased value that
// the request's supply flags choose.
TEST_F(SimModel, BlankCheckUsesTheBlankValueAndRangeOfTheRequest)
{
    const ChipSpec larger = With<ChipSpec>([](ChipSpec& c) { c.flashSizeKB = 8; });
    // Programs zeros at 4096 to 8191 by naming an 8 KiB chip, past the end of the 4 KiB chip
    // checked next.
    EXPECT_EQ(
        Code(ProgramBlock(command::ProgramFlashBlock, 4, larger, Bytes(4096, 0x00))), result::Ok);
    chip.flashSizeKB = 4;
    // With flashSizeKB 4 only bytes 0 to 4095 are checked, and they are still 0xFF.
    EXPECT_EQ(Code(RunOperation(subfunction::BlankCheck, chip)), result::Ok)
        << "bytes past the chip's size";
    chip.supplyFlags |= 0x10; // erased state reads 0x00
    // Now the untouched 0xFF bytes count as not blank.
    EXPECT_EQ(Code(RunOperation(subfunction::BlankCheck, chip)), result::NotBlank);
    EXPECT_EQ(Code(RunOperation(subfunction::Erase, chip)), result::Ok);
    EXPECT_EQ(Code(RunOperation(subfunction::BlankCheck, chip)), result::Ok);
    EXPECT_EQ(model->Chip().flash[0], 0x00);
}

// A block programmed at a position is read back from the same position, for flash and EEP alike,
// and the flash around it stays untouched.
TEST_F(SimModel, ProgramAndReadBlocksRoundTripFlashAndEep)
{
    chip.flashSizeKB = 16;
    chip.eepSize = 4096;
    const Bytes a = Pattern(4096, 3), b = Pattern(4096, 4);
    EXPECT_EQ(Code(ProgramBlock(command::ProgramFlashBlock, 4, chip, a)), result::Ok);
    EXPECT_EQ(Code(ProgramBlock(command::ProgramEepBlock, 0, chip, b)), result::Ok);

    const Reply flash = Send(MakeRequest(command::ReadFlashBlock, 4, chip, OperationBlock(chip)));
    EXPECT_EQ(flash.code, result::Ok);
    EXPECT_EQ(flash.payload, a);
    const Reply eep = Send(MakeRequest(command::ReadEepBlock, 0, chip, OperationBlock(chip)));
    EXPECT_EQ(eep.payload, b);
    // Position 4 puts the flash block at byte 4096, while byte 0 keeps its erased 0xFF.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), model->Chip().flash.begin() + 4096));
    EXPECT_EQ(model->Chip().flash[0], 0xFF);
}

// Programming can move cells only away from the erased value: after an erase to 0xFF each write
// ANDs into the cells, and after an erase to 0x00 each write ORs.
TEST_F(SimModel, ProgrammingMovesCellsOnlyAwayFromTheErasedValue)
{
    // Optionally an erase (to 0xFF or 0x00), optionally a first program,
    // then a second program of flash and EEP block 0.
    struct Case
    {
        const char* name;
        std::optional<std::uint8_t> eraseTo;
        std::optional<std::uint8_t> first;
        std::uint8_t second;
        std::uint8_t holds;
    };
    // Worked values: 0xF0 then 0x3C gives 0xF0 AND 0x3C = 0x30; 0x0F then 0x30 after an erase to
    // 0x00 gives 0x0F OR 0x30 = 0x3F; 0x0F then 0xFF keeps 0x0F.
    const Case cases[] = {
        { "factory chip, programmed once", std::nullopt, std::nullopt, 0x5A, 0x5A },
        { "programmed twice without an erase: the AND", std::nullopt, 0xF0, 0x3C, 0x30 },
        { "a cleared bit is not set again", 0xFF, 0x0F, 0xFF, 0x0F },
        { "the same value twice", std::nullopt, 0xA5, 0xA5, 0xA5 },
        { "erased to 0x00, programmed once", 0x00, std::nullopt, 0x5A, 0x5A },
        { "erased to 0x00, programmed twice: the OR", 0x00, 0x0F, 0x30, 0x3F },
    };
    chip.eepSize = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart({});
        ChipSpec spec = chip;
        if (c.eraseTo) {
            // Both flag values differ only in 0x10, the bit that makes the erased state read 0x00.
            spec.supplyFlags = *c.eraseTo == 0x00 ? 0x91 : 0x81;
            ASSERT_EQ(Code(RunOperation(subfunction::Erase, spec)), result::Ok);
        }
        for (const std::uint8_t command :
            { command::ProgramFlashBlock, command::ProgramEepBlock }) {
            if (c.first) {
                ASSERT_EQ(Code(ProgramBlock(command, 0, spec, Bytes(4096, *c.first))), result::Ok);
            }
            ASSERT_EQ(Code(ProgramBlock(command, 0, spec, Bytes(4096, c.second))), result::Ok);
        }
        const Reply flash
            = Send(MakeRequest(command::ReadFlashBlock, 0, spec, OperationBlock(spec)));
        EXPECT_EQ(flash.payload, Bytes(4096, c.holds));
        const Reply eep = Send(MakeRequest(command::ReadEepBlock, 0, spec, OperationBlock(spec)));
        EXPECT_EQ(eep.payload, Bytes(4096, c.holds));
    }

    // An erase makes the cells take any value again.
    ASSERT_EQ(Code(RunOperation(subfunction::Erase, chip)), result::Ok);
    // The erase here uses the plain chip, whatever the last case left in the socket, and
    // afterwards the cells take 0xC3 exactly.
    ASSERT_EQ(
        Code(ProgramBlock(command::ProgramFlashBlock, 0, chip, Bytes(4096, 0xC3))), result::Ok);
    EXPECT_EQ(model->Chip().flash[0], 0xC3);
}

// With a 10 KiB flash and a 1 KiB EEP, a block may start anywhere inside the memory and is cut at
// its end, while a block that starts at or past the end is refused for program, read and download
// alike.
TEST_F(SimModel, BlocksThatStartOutsideTheChipAreRefusedAndTheLastBlockIsCut)
{
    chip.flashSizeKB = 10;
    chip.eepSize = 1024;
    // The job is downloaded with 12 KiB of flash at positions 0, 4 and 8, and one 4 KiB EEP block
    // at position 0.
    DownloadJob({}, Bytes(12288, 0x11), Bytes(4096, 0x22));
    const ChipSpec huge = With<ChipSpec>([](ChipSpec& c) { c.flashSizeKB = 2048; });
    const ChipSpec noEep = With<ChipSpec>([](ChipSpec& c) { c.eepSize = 0; });
    const ChipSpec fullEep = With<ChipSpec>([](ChipSpec& c) { c.eepSize = 0xFFFF; });
    const Bytes zeros(4096, 0x00);
    struct Case
    {
        const char* name;
        Bytes request;
        std::uint8_t code;
    };
    // The cases run in order against one model, so the socket and job checks after the loop see
    // the effect of all of them together.
    const Case cases[] = {
        { "program the last flash block, partly inside",
            ProgramBlock(command::ProgramFlashBlock, 8, chip, zeros), result::Ok },
        { "program a flash block that starts inside",
            ProgramBlock(command::ProgramFlashBlock, 9, chip, zeros), result::Ok },
        { "program a flash block at the end",
            ProgramBlock(command::ProgramFlashBlock, 10, chip, zeros), result::OutsideChip },
        { "program a flash block 1 MiB on",
            ProgramBlock(command::ProgramFlashBlock, 1024, chip, zeros), result::OutsideChip },
        { "program beyond what the stand-in holds",
            ProgramBlock(command::ProgramFlashBlock, 1024, huge, zeros), result::OutsideChip },
        { "program an EEP block past the end",
            ProgramBlock(command::ProgramEepBlock, 1, chip, zeros), result::OutsideChip },
        { "program the last block of a 64 KiB EEP",
            ProgramBlock(command::ProgramEepBlock, 63, fullEep, zeros), result::Ok },
        { "program the first block of an EEP of size 0",
            ProgramBlock(command::ProgramEepBlock, 0, noEep, zeros), result::Ok },
        { "read flash past the end",
            MakeRequest(command::ReadFlashBlock, 12, chip, OperationBlock(chip)),
            result::OutsideChip },
        { "read EEP past the end",
            MakeRequest(command::ReadEepBlock, 4, chip, OperationBlock(chip)),
            result::OutsideChip },
        { "download flash past the job's end",
            MakeRequest(command::DownloadFlashBlock, 12, chip, zeros), result::OutsideChip },
        { "download EEP past the job's end", MakeRequest(command::DownloadEepBlock, 4, chip, zeros),
            result::OutsideChip },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Code(c.request), c.code);
    }
    const VirtualChip& socket = model->Chip();
    // Position 1024 (1 MiB) must not wrap to the start of the socket's flash, and neither must the
    // refused EEP block.
    EXPECT_EQ(socket.flash[0], 0xFF) << "nothing wrapped round to the start";
    // Block 8 covers bytes 8192 to 12287 but is written only up to the last byte of the 10 KiB
    // chip, 10239.
    EXPECT_EQ(socket.flash[8 * 1024], 0x00);
    EXPECT_EQ(socket.flash[10 * 1024 - 1], 0x00);
    EXPECT_EQ(socket.flash[10 * 1024], 0xFF) << "the part past the chip's end is not programmed";
    EXPECT_EQ(socket.eep[0], 0xFF) << "nothing wrapped round to the start";
    EXPECT_EQ(socket.eep[1024], 0xFF);
    // Block 63 of the 0xFFFF-byte EEP covers 64512 to 68607, so it writes up to 0xFFFE and stops
    // before 0xFFFF.
    EXPECT_EQ(socket.eep[0xFFFE], 0x00);
    EXPECT_EQ(socket.eep[0xFFFF], 0xFF) << "past the EEP's end";
    const JobMemory& job = model->Job();
    // Job memory takes the chip's flash and EEP sizes from the configuration, so the downloaded
    // 0x11 and 0x22 bytes stop at 10 KiB and 1 KiB.
    EXPECT_EQ(job.flash[10 * 1024 - 1], 0x11);
    EXPECT_EQ(job.flash[10 * 1024], 0xFF) << "the job keeps the chip's flash only";
    EXPECT_EQ(job.eep[1023], 0x22);
    EXPECT_EQ(job.eep[1024], 0xFF);
    // The three flash blocks are the ones DownloadJob sent; the refused download at position 12
    // adds none.
    EXPECT_EQ(job.flashBlocks, 3u) << "refused blocks are not counted";
    EXPECT_EQ(job.eepBlocks, 1u);
}

// A request is refused when its block names another chip than its header, when it carries another
// vendor byte, or when the socket holds another series or variant; no case may change the socket's
// flash.
TEST_F(SimModel, RequestsForTheWrongChipAreRefused)
{
    struct Case
    {
        const char* name;
        Bytes request;
        ChipSetup socket;
        std::uint8_t code;
    };
    // The header names the test's chip while the operation block inside the payload names variant
    // 0x11.
    Bytes mismatched = MakeRequest(command::ProgramFlashBlock, 0, chip,
        Concat(
            OperationBlock(With<ChipSpec>([](ChipSpec& c) { c.variant = 0x11; })), Bytes(4096, 0)));
    Bytes otherVendor = RunOperation(subfunction::BlankCheck, chip);
    // Byte 3 of the header is changed and the check at byte 88, after the 80-byte payload, is
    // computed again, so only the vendor test can refuse it.
    otherVendor[3] = 0x52;
    core::PutU16(&otherVendor[8 + 80], link::PacketCheck(otherVendor.data(), 0, 8 + 80 - 1));
    const Case cases[] = {
        { "block names another variant than the header", mismatched, {}, result::WrongChip },
        { "another programmer model", otherVendor, {}, result::WrongVendor },
        { "socket holds another series", RunOperation(subfunction::BlankCheck, chip),
            With<ChipSetup>([](ChipSetup& c) { c.series = 0x20; }), result::WrongChip },
        { "socket holds another variant", RunOperation(subfunction::ReadChecksum, chip),
            With<ChipSetup>([](ChipSetup& c) { c.variant = 0x00; }), result::WrongChip },
        { "socket holds this chip", RunOperation(subfunction::BlankCheck, chip),
            With<ChipSetup>([](ChipSetup& c) {
                c.series = 0x04;
                c.variant = 0x10;
            }),
            result::Ok },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The socket's own series and variant are set per case, and only the last case matches the
        // request's chip.
        Restart(With<ModelSetup>([&](ModelSetup& s) { s.chip = c.socket; }));
        EXPECT_EQ(Code(c.request), c.code);
        EXPECT_EQ(model->Chip().flash[0], 0xFF);
    }
}

// Protection code 0x10 still allows reads, while 0x13 and 0x5A refuse them; every code refuses
// writes, answers chip information reads, and is cleared by an erase.
TEST_F(SimModel, ProtectedChipRefusesAccessUntilErased)
{
    struct Case
    {
        std::uint8_t protection;
        bool readable;
    };
    for (const Case c : { Case { 0x10, true }, Case { 0x13, false }, Case { 0x5A, false } }) {
        SCOPED_TRACE(int(c.protection));
        Restart(With<ModelSetup>([&](ModelSetup& s) { s.chip = Protected(c.protection); }));
        EXPECT_EQ(
            Code(ProgramBlock(command::ProgramFlashBlock, 0, chip, Bytes(4096, 1))), c.protection);
        EXPECT_EQ(Code(WriteOption(chip, Bytes(512, 1))), c.protection);
        const std::uint8_t readCode = c.readable ? result::Ok : c.protection;
        EXPECT_EQ(
            Code(MakeRequest(command::ReadFlashBlock, 0, chip, OperationBlock(chip))), readCode);
        EXPECT_EQ(Code(RunOperation(subfunction::ReadChecksum, chip)), readCode);
        EXPECT_EQ(Code(ReadAtAddress(chip, 0, 16)), readCode);
        // Chip information is answered even while protected, as is the erase below.
        EXPECT_EQ(Code(RunOperation(subfunction::ReadChipInfo, chip)), result::Ok);
        EXPECT_EQ(Code(RunOperation(subfunction::Erase, chip)), result::Ok);
        EXPECT_EQ(
            Code(ProgramBlock(command::ProgramFlashBlock, 0, chip, Bytes(4096, 1))), result::Ok);
    }
}

// The checksum reply holds two 16-bit values over the whole flash range of the chip: the CRC and
// the low 16 bits of the byte sum.
TEST_F(SimModel, ChecksumReadCoversTheChipsFlashRange)
{
    chip.flashSizeKB = 8;
    const Bytes data = Pattern(4096, 9);
    EXPECT_EQ(Code(ProgramBlock(command::ProgramFlashBlock, 4, chip, data)), result::Ok);
    const Reply reply = Send(RunOperation(subfunction::ReadChecksum, chip));
    ASSERT_EQ(reply.payload.size(), 4u);
    EXPECT_EQ(reply.code, result::Ok);
    Bytes expected(8192, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 4096);
    // The expected image is 8192 bytes of 0xFF with the pattern at 4096, which is what the socket
    // holds after the single program at position 4.
    EXPECT_EQ(core::GetU16(&reply.payload[0]), data::CrcChecksum(expected, 0, 8191));
    EXPECT_EQ(core::GetU16(&reply.payload[2]),
        static_cast<std::uint16_t>(data::AccChecksum(expected, 0, 8191)));
}

// One write of 512 option bytes is read back in part by the option read and the chip information
// read, each sized by the request's optionSize.
TEST_F(SimModel, OptionWriteIsReadBackByOptionAndChipInformationReads)
{
    const Bytes options = Pattern(512, 0x30);
    EXPECT_EQ(Code(WriteOption(chip, options)), result::Ok);
    EXPECT_TRUE(std::equal(options.begin(), options.end(), model->Chip().option.begin()));
    EXPECT_EQ(model->Chip().option[512], 0xFF) << "the 512 trailing bytes are not option data";

    // The option read returns optionSize bytes, here the first 256 written.
    chip.optionSize = 256;
    const Reply read = Send(RunOperation(subfunction::ReadOption, chip));
    EXPECT_EQ(read.code, result::Ok);
    EXPECT_EQ(read.payload, Bytes(options.begin(), options.begin() + 256));
    chip.optionSize = 2;
    // An optionSize of 2 still gives 128 bytes, as the message says, so the answer is never
    // mistaken for a bare code.
    EXPECT_EQ(Send(RunOperation(subfunction::ReadOption, chip)).payload.size(), 128u)
        << "never so short it reads as a code";

    chip.optionSize = 32;
    const Reply info = Send(RunOperation(subfunction::ReadChipInfo, chip));
    EXPECT_EQ(info.code, result::Ok);
    // The information payload is 4 fixed bytes, then optionSize bytes of options, then optionSize
    // bytes of the socket's trim data; with optionSize 32 that is 4 + 32 + 32 = 68.
    ASSERT_EQ(info.payload.size(), 4u + 64u);
    EXPECT_EQ(info.payload[0], 0x8A);
    EXPECT_EQ(info.payload[1], 0x31);
    EXPECT_EQ(info.payload[2], 0x02);
    EXPECT_EQ(Bytes(info.payload.begin() + 4, info.payload.begin() + 36),
        Bytes(options.begin(), options.begin() + 32));
    EXPECT_EQ(Bytes(info.payload.begin() + 36, info.payload.end()),
        Bytes(model->Chip().trim.begin(), model->Chip().trim.begin() + 32));
}

// For chips of kSinOneSeries the information payload has another layout of 272 bytes: 16 bytes,
// the socket's 128-byte number block, and the first 128 option bytes.
TEST_F(SimModel, SinOneChipInformationCarriesNumberAndOptionBlocks)
{
    chip.series = kSinOneSeries;
    chip.variant = 0x10;
    EXPECT_EQ(Code(WriteOption(chip, Pattern(512, 0x61))), result::Ok);
    const Reply info = Send(RunOperation(subfunction::ReadChipInfo, chip));
    ASSERT_EQ(info.payload.size(), 272u);
    EXPECT_EQ(
        Bytes(info.payload.begin() + 16, info.payload.begin() + 144), model->Chip().numberBlock);
    EXPECT_EQ(Bytes(info.payload.begin() + 144, info.payload.end()),
        Bytes(model->Chip().option.begin(), model->Chip().option.begin() + 128));
}

// Reads by address pick flash, EEP or option memory by the address, round the length up to whole
// 16-byte rows and cap it at 4096 bytes.
TEST_F(SimModel, ReadAtAddressAnswersWholeRowsFromTheAddressedMemory)
{
    chip.flashSizeKB = 16;
    chip.eepSize = 1024;
    EXPECT_EQ(
        Code(ProgramBlock(command::ProgramFlashBlock, 0, chip, Pattern(4096, 5))), result::Ok);
    EXPECT_EQ(Code(ProgramBlock(command::ProgramEepBlock, 0, chip, Pattern(4096, 6))), result::Ok);
    EXPECT_EQ(Code(WriteOption(chip, Pattern(512, 7))), result::Ok);
    struct Case
    {
        const char* name;
        std::uint32_t address;
        std::uint16_t length;
        std::size_t answered;
        std::uint8_t first;
    };
    // Worked rows: 8 bytes asked gives 16, 40 gives 48, 0 still gives one row of 16, and 0xFFFF is
    // cut to 4096; an unmapped address reads 0xFF.
    const Case cases[] = {
        { "flash, 8 bytes asked", 0x10, 8, 16, model->Chip().flash[0x10] },
        { "flash, 40 bytes asked", 0x100, 40, 48, model->Chip().flash[0x100] },
        { "nothing asked", 0, 0, 16, model->Chip().flash[0] },
        { "eep window", chip.eepStart + 3, 16, 16, model->Chip().eep[3] },
        { "option window", chip.optionStart + 5, 64, 64, model->Chip().option[5] },
        { "unmapped", 0x40000000, 16, 16, 0xFF },
        { "more than a packet", 0, 0xFFFF, 4096, model->Chip().flash[0] },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = Send(ReadAtAddress(chip, c.address, c.length));
        EXPECT_EQ(reply.code, result::Ok);
        ASSERT_EQ(reply.payload.size(), c.answered);
        EXPECT_EQ(reply.payload[0], c.first);
    }
}

// Every damaged or unknown request gets an answer with a code instead of silence, so the station
// always learns the outcome.
TEST_F(SimModel, GarbledRequestsGetThePacketErrorAnswer)
{
    Bytes badCheck = RunOperation(subfunction::BlankCheck, chip);
    // Flipping one bit of the last byte breaks the packet check.
    badCheck.back() ^= 0x40;
    Bytes shortPayload = RunOperation(subfunction::BlankCheck, chip);
    // The length field says 79 while the payload holds 80 bytes; the check over bytes 0 to 87 is
    // written at 88, so only the length field is wrong.
    core::PutU16(&shortPayload[6], 79);
    core::PutU16(&shortPayload[88], link::PacketCheck(shortPayload.data(), 0, 87));
    // A 100-byte payload is well formed, but the program command needs a block of a fixed larger
    // size.
    const Bytes wrongLength = MakeRequest(command::ProgramFlashBlock, 0, chip, Bytes(100, 0));

    struct Case
    {
        const char* name;
        Bytes frame;
        std::uint8_t code;
    };
    // Puts 0xDB followed by 0x01 inside the frame, a pair that the frame decoder must refuse.
    Bytes badEscape = FrameOf(RunOperation(subfunction::BlankCheck, chip));
    badEscape[5] = 0xDB;
    badEscape[6] = 0x01;
    const Case cases[] = {
        { "wrong check", FrameOf(badCheck), result::BadPacket },
        { "length field disagrees", FrameOf(shortPayload), result::BadPacket },
        { "length does not fit the command", FrameOf(wrongLength), result::BadPacket },
        { "bad escape", badEscape, result::BadPacket },
        { "too short", Bytes { 0xC0, 1, 2, 3, 0xC0 }, result::BadPacket },
        { "unknown command", FrameOf(MakeRequest(0x42, 0, chip, {})), result::UnknownCommand },
        { "unknown sub-function", FrameOf(RunOperation(0x77, chip)), result::UnknownCommand },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = model->OnFrame(c.frame);
        ASSERT_TRUE(answer);
        EXPECT_EQ(Parse(answer->packet).code, c.code);
    }
}

// An override answers with its code without acting; an empty sub-function matches the command as a
// whole, while a given one matches only that sub-function.
TEST_F(SimModel, ResultOverrideAnswersInsteadOfActing)
{
    Restart(With<ModelSetup>([](ModelSetup& s) {
        // Each entry holds a command, an optional sub-function and the code to answer.
        s.overrides = { { command::ProgramFlashBlock, std::nullopt, 0x2C },
            { command::RunOperation, subfunction::BlankCheck, 0xFA } };
    }));
    EXPECT_EQ(Code(ProgramBlock(command::ProgramFlashBlock, 0, chip, Bytes(4096, 0))), 0x2C);
    EXPECT_EQ(model->Chip().flash[0], 0xFF);
    EXPECT_EQ(Code(RunOperation(subfunction::BlankCheck, chip)), 0xFA);
    EXPECT_EQ(Code(RunOperation(subfunction::ReadChecksum, chip)), result::Ok);
}

// A weak cell reads back differently than it was programmed, at that socket address only.
TEST_F(SimModel, WeakCellReadsBackDifferentlyThanProgrammed)
{
    Restart(With<ModelSetup>([](ModelSetup& s) { s.chip.weakCell = 0x1234; }));
    const Bytes data = Pattern(4096, 8);
    EXPECT_EQ(Code(ProgramBlock(command::ProgramFlashBlock, 4, chip, data)), result::Ok);
    const Reply reply = Send(MakeRequest(command::ReadFlashBlock, 4, chip, OperationBlock(chip)));
    for (std::size_t i = 0; i < 4096; ++i) {
        // The block at position 4 starts at 0x1000, so the weak cell 0x1234 is offset 0x234 inside
        // the read block.
        if (i == 0x234) {
            EXPECT_NE(reply.payload[i], data[i]);
        } else if (reply.payload[i] != data[i]) {
            ADD_FAILURE() << "unexpected difference at " << i;
        }
    }
}

} // namespace
} // namespace vk::sim

namespace vk::sim {
namespace {

using namespace vk::sim::test;

// A programmer with a downloaded job, for the stand-alone runs.
class SimStandalone : public ::testing::Test
{
protected:
    // What a download sends: flash block p filled with the byte p, one EEP
    // block of 0xE7.
    static Bytes FlashBlock(std::uint16_t pos)
    {
        // Every byte of the block is the position cut to 8 bits, so flash byte 4096 (block 4)
        // holds 4 after a run.
        return Bytes(4096, static_cast<std::uint8_t>(pos));
    }
    static Bytes EepBlock() { return Bytes(4096, 0xE7); }
    // Positions 0, 4, 8 and so on below flashSizeKB; the 8 KiB test chip gives 0 and 4.
    std::vector<std::uint16_t> FlashPositions() const
    {
        std::vector<std::uint16_t> positions;
        for (std::uint16_t pos = 0; pos < chip.flashSizeKB; pos += 4)
            positions.push_back(pos);
        return positions;
    }
    // One EEP block at position 0 when the chip has EEP at all, since the test chip's 256 bytes
    // fit in one block.
    std::vector<std::uint16_t> EepPositions() const
    {
        return chip.eepSize > 0 ? std::vector<std::uint16_t> { 0 } : std::vector<std::uint16_t> {};
    }
    // The configuration as the station builds it: with the checksums of the
    // flash and EEP data of a whole download.
    Bytes Configuration(const JobSpec& job) const
    {
        // The flash data are joined in position order, the same bytes that DownloadAndStart sends,
        // so the checksums in the configuration match a complete download.
        Bytes flash;
        for (std::uint16_t pos : FlashPositions())
            flash = Concat(flash, FlashBlock(pos));
        return ConfigBlock(WithChecksumsOf(chip, flash, EepBlock()), job);
    }

    // A fresh model with the given socket and stand-alone settings and no job yet.
    void NewProgrammer(const StandaloneSetup& standalone, const ChipSetup& socket = {})
    {
        model = std::make_unique<ProgrammerModel>(With<ModelSetup>([&](ModelSetup& s) {
            s.chip = socket;
            s.standalone = standalone;
        }));
    }

    // Downloads the configuration and the blocks at the given positions,
    // then starts the stand-alone run.
    void DownloadAndStart(const Bytes& configuration, const std::vector<std::uint16_t>& flash,
        const std::vector<std::uint16_t>& eep)
    {
        // Both copies are the same block; any refusal stops the helper before the blocks are sent.
        ASSERT_TRUE(Sent(DownloadConfig(0x0102, chip, configuration, configuration)));
        for (std::uint16_t pos : flash)
            ASSERT_TRUE(Sent(MakeRequest(command::DownloadFlashBlock, pos, chip, FlashBlock(pos))));
        for (std::uint16_t pos : eep)
            ASSERT_TRUE(Sent(MakeRequest(command::DownloadEepBlock, pos, chip, EepBlock())));
        // The start command gets no answer frame; the run goes on through ProgramNextChip.
        EXPECT_FALSE(model->OnFrame(FrameOf(OfflineStart()))) << "OfflineStart gets no answer";
    }

    // Builds a new programmer, downloads a complete, matching job and starts the run.
    void Start(const StandaloneSetup& standalone, const JobSpec& job, const ChipSetup& socket = {})
    {
        NewProgrammer(standalone, socket);
        DownloadAndStart(Configuration(job), FlashPositions(), EepPositions());
    }

    // True only for an answer with the Ok code; a missing answer also counts as false.
    bool Sent(const Bytes& packet)
    {
        const auto answer = model->OnFrame(FrameOf(packet));
        return answer && Parse(answer->packet).code == result::Ok;
    }

    // The reports of every chip until the run ends.
    std::vector<std::vector<Bytes>> RunAll()
    {
        // Each element holds the reports that ProgramNextChip gave for one chip.
        std::vector<std::vector<Bytes>> chips;
        while (model->StandaloneActive()) {
            chips.push_back(model->ProgramNextChip());
            // Stops after 101 chips so a run that never ends fails the test instead of hanging.
            if (chips.size() > 100)
                break;
        }
        // Once the run has ended a further call must give no reports.
        EXPECT_TRUE(model->ProgramNextChip().empty());
        return chips;
    }

    // The phase is byte 1 of each report.
    static std::vector<std::uint8_t> Phases(const std::vector<Bytes>& reports)
    {
        std::vector<std::uint8_t> phases;
        for (const Bytes& r : reports)
            phases.push_back(r[1]);
        return phases;
    }

    // The outcome is byte 2 of the last report of a chip.
    static std::uint8_t Outcome(const std::vector<Bytes>& reports) { return reports.back()[2]; }

    ChipSpec chip = With<ChipSpec>([](ChipSpec& c) {
        c.flashSizeKB = 8;
        c.eepSize = 256;
        // The test file treats 0x28 as the EEP programming bit: the case that drops it is the job
        // without EEP programming.
        c.functionFlags = 0x17 | 0x28 | 0x40;
    });
    // Empty until Start, NewProgrammer or a test body creates it.
    std::unique_ptr<ProgrammerModel> model;
};

// Each chip goes through the same ten phases, and each report is kReportSize bytes, starts with
// 0xFD and sums to zero modulo 256.
TEST_F(SimStandalone, EveryChipReportsItsPhasesWithZeroByteSums)
{
    Start(With<StandaloneSetup>([](StandaloneSetup& s) { s.chips = 2; }), {});
    const auto chips = RunAll();
    ASSERT_EQ(chips.size(), 2u);
    const std::vector<std::uint8_t> expected
        = { 0x10, 0x10, 0x20, 0x40, 0x40, 0x50, 0x70, 0x80, 0xA0, 0xF0 };
    for (const auto& reports : chips) {
        EXPECT_EQ(Phases(reports), expected);
        for (const Bytes& r : reports) {
            ASSERT_EQ(r.size(), kReportSize);
            EXPECT_EQ(r[0], 0xFD);
            // The sum of all bytes, kept to 8 bits, must come to 0, so the last byte of a report
            // balances the ones before it.
            std::uint8_t sum = 0;
            for (std::uint8_t b : r)
                sum = static_cast<std::uint8_t>(sum + b);
            EXPECT_EQ(sum, 0);
        }
        EXPECT_EQ(reports[1][2], 0x13);
        // These are the same two bytes, 0x8A and 0x31, that the chip information read returns
        // first.
        EXPECT_EQ(core::GetU16(&reports[1][3]), 0x8A31);
        // The fifth report is the second flash block, with its index 1 at bytes 3 and 4 and the
        // count 2 at bytes 5 and 6.
        EXPECT_EQ(core::GetU16(&reports[4][3]), 1) << "second flash block";
        EXPECT_EQ(core::GetU16(&reports[4][5]), 2) << "of two";
        EXPECT_EQ(Outcome(reports), 6);
    }
    // Both chips passed, and the socket holds what the last chip received.
    EXPECT_EQ(model->StandalonePasses(), 2u);
    EXPECT_EQ(model->Chip().flash[4096], 4);
    EXPECT_EQ(model->Chip().eep[255], 0xE7);
    EXPECT_EQ(model->Chip().option[0], 0xA5);
}

// A chip that is not blank is erased by default, with phase 0x30 after the blank check, but with
// supply flag 0x08 the chip fails with NotBlank before programming.
TEST_F(SimStandalone, ChipThatIsNotBlankIsErasedOrFailsAsTheJobSays)
{
    const auto socket = With<ChipSetup>([](ChipSetup& c) { c.notBlank = true; });
    const auto one = With<StandaloneSetup>([](StandaloneSetup& s) { s.chips = 1; });
    Start(one, {}, socket);
    auto chips = RunAll();
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(Phases(chips[0])[3], 0x30) << "erase after the blank check";
    EXPECT_EQ(Outcome(chips[0]), 6);

    // Start then builds a new programmer with the changed chip in its configuration.
    chip.supplyFlags |= 0x08; // stop when not blank
    Start(one, {}, socket);
    chips = RunAll();
    ASSERT_EQ(chips.size(), 1u);
    // After the reset and blank check phases the run jumps to the final phase.
    EXPECT_EQ(Phases(chips[0]), (std::vector<std::uint8_t> { 0x10, 0x10, 0x20, 0xF0 }));
    EXPECT_EQ(Outcome(chips[0]), result::NotBlank);
    EXPECT_EQ(model->StandaloneFails(), 1u);
}

// With failEvery 2, every second chip fails with failCode, and a weak cell fails the only chip
// with VerifyError.
TEST_F(SimStandalone, FailurePatternAndWeakCellFailChips)
{
    Start(With<StandaloneSetup>([](StandaloneSetup& s) {
        s.chips = 4;
        s.failEvery = 2;
        s.failCode = 0x2C;
    }),
        {});
    auto chips = RunAll();
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_EQ(Outcome(chips[0]), 6);
    // Chips 2 and 4 of 4 fail, so passes and fails are two each.
    EXPECT_EQ(Outcome(chips[1]), 0x2C);
    EXPECT_EQ(Outcome(chips[3]), 0x2C);
    EXPECT_EQ(model->StandalonePasses(), 2u);
    EXPECT_EQ(model->StandaloneFails(), 2u);

    // Cell 100 lies in flash block 0, so the verify finds the difference.
    Start(With<StandaloneSetup>([](StandaloneSetup& s) { s.chips = 1; }), {},
        With<ChipSetup>([](ChipSetup& c) { c.weakCell = 100; }));
    chips = RunAll();
    EXPECT_EQ(Outcome(chips.at(0)), result::VerifyError);
    // end()[-2] is the phase before the last, the report at which the run stopped.
    EXPECT_EQ(Phases(chips[0]).end()[-2], 0x70) << "fails at the flash verify";
}

// The serial number is written at serialAddress and grows by serialStep for each chip, in the byte
// order the job flags choose; countLimit ends a run after that many chips.
TEST_F(SimStandalone, SerialNumbersAdvanceByTheStepAndTheCountLimitEndsTheRun)
{
    struct Case
    {
        const char* name;
        std::uint8_t flags;
        Bytes firstChip;
        Bytes thirdChip;
    };
    // The flags differ only in 0x04, which gives big-endian order; the third chip gets 0x12345678
    // + 2*3 = 0x1234567E.
    const Case cases[] = {
        { "big endian", 0x05, { 0x12, 0x34, 0x56, 0x78 }, { 0x12, 0x34, 0x56, 0x7E } },
        { "little endian", 0x01, { 0x78, 0x56, 0x34, 0x12 }, { 0x7E, 0x56, 0x34, 0x12 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobSpec job = With<JobSpec>([&](JobSpec& j) {
            j.flags = c.flags;
            j.serialStep = 3;
            j.serialAddress = 0x1FF0;
            j.firstSerial = 0x12345678;
        });
        // One chip per run, so each later OfflineStart programs exactly one more chip with the
        // next serial number.
        Start(With<StandaloneSetup>([](StandaloneSetup& s) { s.chips = 1; }), job);
        RunAll();
        EXPECT_EQ(Bytes(model->Chip().flash.begin() + 0x1FF0, model->Chip().flash.begin() + 0x1FF4),
            c.firstChip);
        // Two more starts on the same model: the serial number keeps counting across runs of the
        // same job.
        for (int restart = 0; restart < 2; ++restart) {
            EXPECT_FALSE(model->OnFrame(FrameOf(OfflineStart())));
            EXPECT_EQ(Outcome(RunAll().at(0)), 6);
        }
        EXPECT_EQ(Bytes(model->Chip().flash.begin() + 0x1FF0, model->Chip().flash.begin() + 0x1FF4),
            c.thirdChip);
    }

    // Ten chips are allowed, yet the count limit of 3 ends the run after three.
    Start(With<StandaloneSetup>([](StandaloneSetup& s) { s.chips = 10; }),
        With<JobSpec>([](JobSpec& j) {
            j.flags = 0x40;
            j.countLimit = 3;
        }));
    EXPECT_EQ(RunAll().size(), 3u);
}

// Before a run the job is checked against its configuration's checksums and blocks; on a mismatch
// each chip fails at once with only the final report, and the socket is not touched.
TEST_F(SimStandalone, AJobThatDisagreesWithItsConfigurationFailsEveryChipUntouched)
{
    struct Case
    {
        const char* name;
        std::function<void(ChipSpec&)> configured;
        std::function<void(Bytes&)> configEdit;
        std::vector<std::uint16_t> flash;
        std::vector<std::uint16_t> eep;
        std::uint8_t outcome;
    };
    // A generic lambda that changes nothing, usable for both the chip edit and the configuration
    // edit.
    const auto none = [](auto&) {};
    const std::vector<std::uint16_t> all = { 0, 4 };
    const std::vector<std::uint16_t> eep = { 0 };
    const Case cases[] = {
        { "as configured", none, none, all, eep, result::Acknowledge },
        { "flash CRC differs", [](ChipSpec& c) { c.flashCrc ^= 1; }, none, all, eep,
            result::JobChecksumWrong },
        { "flash ACC differs", [](ChipSpec& c) { c.flashAcc16 ^= 1; }, none, all, eep,
            result::JobChecksumWrong },
        { "the configuration's own flash ACC differs", none,
            [](Bytes& b) {
                // Changes the stored sum inside the configuration and reseals it, so the block is
                // accepted but disagrees with the data.
                b[config::kFlashAcc16] ^= 1;
                Seal(b);
            },
            all, eep, result::JobChecksumWrong },
        { "a flash block missing", none, none, { 0 }, eep, result::JobChecksumWrong },
        { "a flash block sent twice", none, none, { 0, 4, 4 }, eep, result::JobChecksumWrong },
        { "EEP CRC differs", [](ChipSpec& c) { c.eepCrc ^= 1; }, none, all, eep,
            result::JobChecksumWrong },
        { "EEP ACC differs", [](ChipSpec& c) { c.eepAcc ^= 1; }, none, all, eep,
            result::JobChecksumWrong },
        { "the EEP block missing", none, none, all, {}, result::JobChecksumWrong },
        { "EEP checksums differ in a job without EEP programming",
            [](ChipSpec& c) {
                // Without the 0x28 bit the EEP checksums are not compared, so a wrong EEP CRC
                // still lets the run go on.
                c.functionFlags = 0x17 | 0x40;
                c.eepCrc ^= 1;
            },
            none, all, {}, result::Acknowledge },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewProgrammer(With<StandaloneSetup>([](StandaloneSetup& s) { s.chips = 2; }));
        Bytes flash;
        for (std::uint16_t pos : all)
            flash = Concat(flash, FlashBlock(pos));
        // The checksums are taken from the full data of both positions, before the case edits the
        // configured chip.
        ChipSpec configured = WithChecksumsOf(chip, flash, EepBlock());
        c.configured(configured);
        Bytes configuration = ConfigBlock(configured, {});
        c.configEdit(configuration);
        // Each case sends its own list of blocks, so a missing or repeated position is downloaded
        // as listed.
        DownloadAndStart(configuration, c.flash, c.eep);
        const auto chips = RunAll();
        ASSERT_EQ(chips.size(), 2u);
        for (const auto& reports : chips) {
            EXPECT_EQ(Outcome(reports), c.outcome);
            if (c.outcome == result::JobChecksumWrong) {
                // The single report is the Completed phase.
                EXPECT_EQ(Phases(reports), std::vector<std::uint8_t> { phase::Completed })
                    << "the chip is not touched";
            }
        }
        const bool failed = c.outcome == result::JobChecksumWrong;
        EXPECT_EQ(model->StandaloneFails(), failed ? 2u : 0u);
        // Flash byte 4096 holds 4 only when a chip was programmed; on a failed check it keeps
        // 0xFF.
        EXPECT_EQ(model->Chip().flash[4096], failed ? 0xFF : 4);
    }
}

// OfflineStart with no job starts nothing; during a run a probe is answered and leaves the run
// going, while any other command ends it.
TEST_F(SimStandalone, NoJobNoRunAndAnyCommandEndsTheRun)
{
    // A model with no configuration downloaded.
    model = std::make_unique<ProgrammerModel>(ModelSetup {});
    EXPECT_FALSE(model->OnFrame(FrameOf(OfflineStart())));
    EXPECT_FALSE(model->StandaloneActive());

    Start(With<StandaloneSetup>([](StandaloneSetup& s) { s.chips = 5; }), {});
    EXPECT_TRUE(model->StandaloneActive());
    EXPECT_TRUE(model->OnFrame(kLinkProbeFrame)) << "a probe is answered";
    EXPECT_TRUE(model->StandaloneActive()) << "and leaves the run alone";
    // The read is answered and the run stops.
    EXPECT_TRUE(model->OnFrame(FrameOf(RunOperation(subfunction::ReadChecksum, chip))));
    EXPECT_FALSE(model->StandaloneActive());
}

// Firmware blocks are stored into the image at once, but the reported identity changes only when
// the end command comes, taking the version from the image.
TEST(SimFirmware, BlocksDecodeToTheImageAndTheNewVersionIsReported)
{
    ModelSetup setup;
    setup.identity = "VelkorGengX V1.00";
    ProgrammerModel model(setup);
    // A 6144-byte image makes three 2048-byte blocks.
    const Bytes image = MakeFirmwareImage("V1.07", 3 * 2048, 42);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const auto answer = model.OnFrame(
            FrameOf(FirmwareBlock(k, image, static_cast<std::uint16_t>(0x1357 * (k + 1)), k)));
        ASSERT_TRUE(answer);
        EXPECT_EQ(Parse(answer->packet).code, result::Acknowledge);
    }
    EXPECT_TRUE(std::equal(image.begin(), image.end(), model.Firmware().Image().begin()));
    EXPECT_EQ(model.Identity(), "VelkorGengX V1.00") << "until the upgrade ends";
    // The end command gets no answer and only then is the identity replaced.
    EXPECT_FALSE(model.OnFrame(FrameOf(FirmwareEnd())));
    EXPECT_EQ(model.Identity(), "VelkorGengX-KFX V1.07");
    EXPECT_EQ(model.Firmware().BlocksOfLastUpgrade(), 3u);
}

// A damaged block or one out of order is refused, while block 0 sent again restarts the upgrade.
TEST(SimFirmware, DamagedOrMisorderedBlocksAreRefused)
{
    ProgrammerModel model({});
    const Bytes image = MakeFirmwareImage("V2.00", 4 * 2048, 1);
    auto code
        = [&](const Bytes& packet) { return Parse(model.OnFrame(FrameOf(packet))->packet).code; };

    Bytes damaged = FirmwareBlock(0, image, 0x1111, 5);
    damaged[8 + 2048 + 7] = 0x01; // a pad byte that must be 0
    // The check at 8 + 4128 is computed again, so the packet passes the link check and only the
    // pad byte is wrong.
    core::PutU16(&damaged[8 + 4128], link::PacketCheck(damaged.data(), 0, 8 + 4128 - 1));
    EXPECT_EQ(code(damaged), result::BadPacket);
    // The model expects block 0 first.
    EXPECT_EQ(code(FirmwareBlock(1, image, 0x1111, 5)), result::CommandError)
        << "block 1 before block 0";
    EXPECT_EQ(code(FirmwareBlock(0, image, 0x1111, 5)), result::Acknowledge);
    // Block 0 again starts a new upgrade, so the next block 1 is in order and two blocks count as
    // received.
    EXPECT_EQ(code(FirmwareBlock(0, image, 0x2222, 6)), result::Acknowledge)
        << "a restarted upgrade";
    EXPECT_EQ(code(FirmwareBlock(1, image, 0x3333, 7)), result::Acknowledge);
    EXPECT_EQ(model.Firmware().BlocksReceived(), 2u);

    // An upgrade that ends without blocks keeps the version.
    ProgrammerModel fresh({});
    // An end with no blocks received gets no answer and leaves the default identity.
    EXPECT_FALSE(fresh.OnFrame(FrameOf(FirmwareEnd())));
    EXPECT_EQ(fresh.Identity(), "VelkorGengX-KFX V1.06");
}

} // namespace
} // namespace vk::sim
