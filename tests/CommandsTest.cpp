/*
 * Checks the bytes of each command packet that the link layer sends. The fixture points every
 * slot's channel at one CapturingChannel and gives each chip and image field a distinct value, so
 * a field sent at the wrong offset shows up as a mismatch. Packets are an 8-byte header, a payload
 * and a 2-byte check. Tests cover the operation block, fixed frames, the masked download
 * configuration, flash and EEPROM block sources, read-at-address and write-option.
 */
#include "core/ByteOrder.h"
#include "link/Commands.h"
#include "link/Framing.h"
#include "link/ProtocolKeys.h"
#include "support/CapturingChannel.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vk::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Commands : public testing::Test
{
protected:
    Commands()
    {
        // All slots share one capturing channel, so packets sent for any slot index can be read
        // back from it.
        for (int i = 0; i < core::kMaxSlots; ++i)
            st.channels[i] = &channel;
        core::SelectedChip& chip = st.chip;
        // Each field gets its own value, so a swapped or misplaced field cannot match by chance.
        chip.modelName = "KF32A150MQV";
        chip.chipSeries = 0x04;
        chip.chipVariant = 0x85;
        chip.optionKind = 0x80;
        chip.deviceAddress = 0x7E;
        chip.flashSizeKB = 0x0200;
        chip.pageCount = 0x0201;
        chip.eepSize = 0x0202;
        chip.chipParamWord = 0x0203;
        chip.flashStart = 0x11223344;
        chip.eepStart = 0x55667788;
        chip.modeFlags = 0x31;
        chip.supplyFlags = 0x32;
        chip.signalFlags = 0x33;
        chip.functionFlags = 0x34;
        chip.featureFlags = 0x35;
        chip.chipFlags1 = 0x36;
        chip.pageClass = 0x37;
        chip.chipFlags2 = 0x38;
        chip.chipSubId = 0x0204;
        chip.OptionStartAddr = 0x1FFFF800;
        chip.optionCode0 = 0x41;
        chip.optionCode1 = 0x42;
        chip.chipId = 0x0205;
        chip.eraseKeyValue = 0x43;
        chip.programTiming1 = 0x44;
        chip.programTiming2 = 0x45;
        chip.reservedTopWords = 0x46;
        chip.flashTiming = 0x0206;
        chip.reservedParam0 = 0x47;
        chip.reservedParam1 = 0x48;
        st.shared.settings.autoDetectCode = 15;
        st.images.FlashCrc = 0x0301;
        st.images.FlashAcc16 = 0x0302;
        st.images.EepCrc = 0x0303;
        st.images.EepAcc = 0x0304;
        st.images.OptionCrc = 0x0305;
        st.images.OptionAcc = 0x0306;
        st.images.FileSum = 0x01020304;
        // i × 7 taken modulo 256 repeats only every 256 bytes, because 7 is odd; any copy from a
        // shifted start shorter than that fails to match.
        for (std::size_t i = 0; i < st.images.OptionImage.size(); ++i)
            st.images.OptionImage[i] = static_cast<std::uint8_t>(i * 7);
    }

    // Must stay declared before st, because members are built in declaration order and st
    // dereferences the fixture's station.
    test::StationFixture fixture;
    core::Station& st = *fixture.station;
    test::CapturingChannel channel;
};

TEST_F(Commands, OperationBlockCarriesEveryFieldAtItsOffset)
{
    ASSERT_TRUE(SendRunOperation(st, kCmdRunOperation, kOpBlankCheck, 0));
    const Bytes packet = channel.LastPacket();
    ASSERT_EQ(packet.size(), 8u + 80 + 2);
    EXPECT_EQ(VerifyPacket(packet.data(), static_cast<std::uint16_t>(packet.size())), 0);
    // Bytes 4 and 5 repeat chipSeries and chipVariant; bytes 6 and 7 give the payload length 80 as
    // low byte then high byte.
    const Bytes header = { 0x93, 0x05, 0x00, 0x53, 0x04, 0x85, 80, 0 };
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 8), header);

    const std::uint8_t* b = packet.data() + 8;
    struct Field
    {
        int offset, width;
        std::uint32_t value;
    };
    // Offset 6 is missing from this table because it holds a random byte, which the next test
    // checks.
    const Field fields[] = { { 0, 1, 0 }, { 1, 1, 0x80 }, { 2, 1, 0x7E }, { 3, 1, 0x53 }, { 4, 1, 0x04 },
        { 5, 1, 0x85 }, { 7, 1, 15 }, { 8, 1, 0x47 }, { 9, 1, 0x48 }, { 10, 2, 0 }, { 12, 4, 0 },
        { 16, 2, 0x0200 }, { 18, 2, 0x0201 }, { 20, 2, 0x0202 }, { 22, 2, 0x0203 }, { 24, 4, 0x11223344 },
        { 28, 4, 0x55667788 }, { 32, 1, 0x31 }, { 33, 1, 0x32 }, { 34, 1, 0x33 }, { 35, 1, 0x34 },
        { 36, 1, 0x35 }, { 37, 1, 0x36 }, { 38, 1, 0x37 }, { 39, 1, 0x38 }, { 40, 1, 10 }, { 41, 1, 10 },
        { 42, 1, 17 }, { 43, 1, 17 }, { 44, 2, 0 }, { 46, 2, 0x0204 }, { 48, 2, 0x0301 }, { 50, 2, 0x0302 },
        { 52, 2, 0x0303 }, { 54, 2, 0x0304 }, { 56, 2, 0x0305 }, { 58, 2, 0x0306 }, { 60, 4, 0x1FFFF800 },
        { 64, 1, 0x41 }, { 65, 1, 0x42 }, { 66, 2, 0x0205 }, { 68, 1, 0x43 }, { 69, 1, 0x44 }, { 70, 1, 0x45 },
        { 71, 1, 0x46 }, { 72, 2, 0x0206 }, { 74, 4, 0 }, { 78, 2, 0 } };
    for (const Field& f : fields) {
        // The width picks a 1-, 2- or 4-byte read from the payload.
        const std::uint32_t actual = f.width == 1 ? b[f.offset] : f.width == 2 ? core::GetU16(b + f.offset) : core::GetU32(b + f.offset);
        EXPECT_EQ(actual, f.value) << "operation block byte " << f.offset;
    }
}

TEST_F(Commands, FreshRandomByteInEveryOperationBlock)
{
    std::set<std::uint8_t> randomBytes;
    std::set<Bytes> checks;
    for (int i = 0; i < 8; ++i) {
        SendRunOperation(st, kCmdRunOperation, kOpErase, 0);
        const Bytes packet = channel.LastPacket();
        // The random byte stays below 255.
        ASSERT_LT(packet[8 + 6], 255);
        randomBytes.insert(packet[8 + 6]);
        checks.insert(Bytes(packet.end() - 2, packet.end()));
    }
    EXPECT_GT(randomBytes.size(), 1u);
    // The check covers the random byte, so different random bytes give different checks across
    // eight sends.
    EXPECT_GT(checks.size(), 1u);
}

TEST_F(Commands, FixedFrames)
{
    ASSERT_TRUE(SendLinkProbe(st, 2));
    EXPECT_EQ(channel.written.back(), (Bytes { 0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }));

    ASSERT_TRUE(SendOfflineStart(st, 2));
    Bytes offline = { 0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00 };
    // The last argument is an inclusive end index: 0 to 9 covers all ten bytes, and the check goes
    // after them low byte first.
    const std::uint16_t check = PacketCheck(offline.data(), 0, 9);
    offline.push_back(check & 0xFF);
    offline.push_back(check >> 8);
    EXPECT_EQ(channel.LastPacket(), offline);

    // With the channel closed, both senders report failure.
    channel.open = false;
    EXPECT_FALSE(SendLinkProbe(st, 2));
    EXPECT_FALSE(SendOfflineStart(st, 2));
}

TEST_F(Commands, DownloadConfigUnmasksToTwoIdenticalCheckedBlocks)
{
    st.chip.modelName = "";
    st.images.LoadedFileName = "a-very-long-object-file-name-that-does-not-fit-the-field.hex";
    st.shared.slotCount = 3;
    st.shared.serial = { 1000, 5, 0x0000FFF0, 4, 0x45 };
    st.shared.settings.countLimit = 123456;
    // A site's own K1 and K2, not the built-in ones, mask the payload.
    st.protocol.configMaskKey1 = 0x13;
    st.protocol.configMaskKey2 = 0x6E;
    const std::uint16_t param = 0xBEEF;
    ASSERT_TRUE(SendDownloadConfig(st, param, 2));
    Bytes packet = channel.LastPacket();
    ASSERT_EQ(packet.size(), 8u + 1024 + 2);
    EXPECT_EQ(VerifyPacket(packet.data(), static_cast<std::uint16_t>(packet.size())), 0);
    EXPECT_EQ(packet[0], kCmdDownloadConfig);
    EXPECT_EQ(core::GetU16(&packet[1]), param);

    Bytes payload(packet.begin() + 8, packet.begin() + 8 + 1024);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= (i % 2 == 0) ? ConfigMaskEven(st.protocol, param) : ConfigMaskOdd(st.protocol, param);
    const Bytes block(payload.begin(), payload.begin() + 512);
    // The 1024-byte payload is two identical 512-byte blocks.
    ASSERT_EQ(Bytes(payload.begin() + 512, payload.end()), block);
    // The check covers bytes 0 to 507 and is stored at 508; the sum covers the first 510 bytes and
    // is stored at 510.
    EXPECT_EQ(core::GetU16(&block[508]), PacketCheck(block.data(), 0, 507));
    EXPECT_EQ(core::GetU16(&block[510]), BlockSum(block.data(), 510));

    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "ZWLP");
    // Offset 3 of the operation block holds 0x53, so the 80-byte block starts at 4 and ends at 83,
    // just before the serial fields at 84.
    EXPECT_EQ(block[4 + 3], 0x53) << "operation block inside";
    EXPECT_EQ(block[84], 0x45);
    EXPECT_EQ(block[85], 4);
    EXPECT_EQ(core::GetU32(&block[86]), 123456u);
    // Step 5 times slotCount 3 is 15.
    EXPECT_EQ(core::GetU16(&block[90]), 15) << "step times the slot count";
    EXPECT_EQ(core::GetU32(&block[92]), 0x0000FFF0u);
    // Start 1000 plus step 5 times slot 2 is 1010.
    EXPECT_EQ(core::GetU32(&block[96]), 1010u) << "first number of slot 2";
    EXPECT_EQ(core::GetU16(&block[100]), 0x0302);
    EXPECT_EQ(core::GetU32(&block[102]), 0x01020304u);
    EXPECT_EQ(Bytes(block.begin() + 112, block.begin() + 240), Bytes(st.images.OptionImage.begin(), st.images.OptionImage.begin() + 128));
    Bytes emptyName(16, 0);
    emptyName[0] = '?';
    // An empty model name is sent as '?' followed by fifteen zero bytes.
    EXPECT_EQ(Bytes(block.begin() + 240, block.begin() + 256), emptyName);
    EXPECT_EQ(std::string(block.begin() + 256, block.begin() + 304), st.images.LoadedFileName.substr(0, 48));
    // The option image continues here from byte 128, filling up to the check at 508.
    EXPECT_EQ(Bytes(block.begin() + 304, block.begin() + 508),
        Bytes(st.images.OptionImage.begin() + 128, st.images.OptionImage.begin() + 332));
}

// Bytes 106..111 of the configuration block belong to no setting. They are
// zero, so the job a programmer holds does not depend on what the slot sent
// before (a firmware upgrade left its blocks' bytes there; found by the soak).
TEST_F(Commands, DownloadConfigLeavesNothingOfAnEarlierPacket)
{
    // The slot's packet buffer is filled with EE first; leftover EE bytes would show up in the
    // unused bytes.
    st.shared.slots[2].packetBuffer.fill(0xEE);
    const std::uint16_t param = 0x1234;
    ASSERT_TRUE(SendDownloadConfig(st, param, 2));
    Bytes packet = channel.LastPacket();
    ASSERT_EQ(packet.size(), 8u + 1024 + 2);
    Bytes block(packet.begin() + 8, packet.begin() + 8 + 512);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] ^= (i % 2 == 0) ? ConfigMaskEven(st.protocol, param) : ConfigMaskOdd(st.protocol, param);
    // Only the first copy is checked; the second copy must match it anyway.
    EXPECT_EQ(Bytes(block.begin() + 106, block.begin() + 112), Bytes(6, 0));
}

TEST_F(Commands, FlashBlocksComeFromTheRoundedBasePlusTheBlockPosition)
{
    // The base is rounded down to 0x1230, and block 4 adds 4 × 1024 = 4096.
    EXPECT_EQ(FlashBlockSource(0x1234, 4), 0x1230u + 4096);
    EXPECT_EQ(FlashBlockSource(0x08000000, 8), 8u * 1024) << "only the offset inside the first MiB counts";
    // Block 1024 adds 1024 × 1024, exactly 1 MiB, which comes back as 0, as the 0x08000000 case
    // does.
    EXPECT_EQ(FlashBlockSource(0, 1024), 0u);

    for (std::size_t i = 0; i < 0x3000; ++i)
        st.images.FlashImage[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    ASSERT_TRUE(SendProgramFlashBlock(st, 4, 0x1234, 1));
    Bytes packet = channel.LastPacket();
    ASSERT_EQ(packet.size(), 8u + 80 + 4096 + 2);
    EXPECT_EQ(packet[0], kCmdProgramFlashBlock);
    EXPECT_EQ(core::GetU16(&packet[1]), 4);
    // The length is the 80-byte operation block plus 4096 data bytes = 4176.
    EXPECT_EQ(core::GetU16(&packet[6]), 4176);
    EXPECT_EQ(Bytes(packet.begin() + 88, packet.begin() + 88 + 4096),
        Bytes(st.images.FlashImage.begin() + 0x2230, st.images.FlashImage.begin() + 0x3230));

    ASSERT_TRUE(SendDownloadFlashBlock(st, 4, 0x1234, 1));
    packet = channel.LastPacket();
    // The download form has no operation block, so its data starts right after the header.
    ASSERT_EQ(packet.size(), 8u + 4096 + 2);
    EXPECT_EQ(Bytes(packet.begin() + 8, packet.begin() + 8 + 4096),
        Bytes(st.images.FlashImage.begin() + 0x2230, st.images.FlashImage.begin() + 0x3230));
}

TEST_F(Commands, EepBlocksWrapInsideTheEepImage)
{
    for (std::size_t i = 0; i < st.images.EepImage.size(); ++i)
        st.images.EepImage[i] = static_cast<std::uint8_t>(i >> 8);
    ASSERT_TRUE(SendProgramEepBlock(st, 63, 0));
    const Bytes packet = channel.LastPacket();
    const std::uint8_t* data = packet.data() + 88;
    // Block 63 starts at 63 × 1024 = 0xFC00, and each image byte holds its offset shifted right by
    // 8.
    EXPECT_EQ(data[0], 0xFC);
    EXPECT_EQ(data[1023], 0xFF);
    EXPECT_EQ(data[1024], 0x00) << "offset 0x10000 wraps to 0";
    // 0xFC00 + 4095 = 0x10BFF, which wraps to 0x0BFF, so the byte read is 0x0B.
    EXPECT_EQ(data[4095], 0x0B);

    ASSERT_TRUE(SendDownloadEepBlock(st, 8, 0));
    const Bytes download = channel.LastPacket();
    EXPECT_EQ(download[0], kCmdDownloadEepBlock);
    // The download form has no operation block, so data starts at byte 8; block 8 begins at
    // 0x2000, which reads 0x20.
    EXPECT_EQ(download[8], 0x20);
}

TEST_F(Commands, ReadAtAddressChecksTheBytesAsSent)
{
    st.shared.ReadAddress = 0x08001230;
    st.shared.ReadLength = 256;
    ASSERT_TRUE(SendReadAtAddress(st, 0));
    const Bytes packet = channel.LastPacket();
    ASSERT_EQ(packet.size(), 8u + 64 + 2);
    EXPECT_EQ(core::GetU16(&packet[1]), kOpReadAtAddress);
    EXPECT_EQ(core::GetU32(&packet[8 + 48]), 0x08001230u);
    EXPECT_EQ(core::GetU16(&packet[8 + 52]), 256);
    // The check covers bytes 0 to 71 inclusive and sits at 72, right after the 64-byte payload.
    EXPECT_EQ(core::GetU16(&packet[72]), PacketCheck(packet.data(), 0, 71));
}

// The last 512 payload bytes belong to no setting: zero, whatever the slot
// sent before.
TEST_F(Commands, WriteOptionCarriesTheOptionImageAndNothingOfAnEarlierPacket)
{
    st.shared.slots[0].packetBuffer.fill(0xEE);
    ASSERT_TRUE(SendWriteOption(st, 0));
    const Bytes packet = channel.LastPacket();
    // The 1104-byte payload is the 80-byte operation block plus 1024 bytes, of which the first 512
    // are the option image.
    ASSERT_EQ(packet.size(), 8u + 1104 + 2);
    EXPECT_EQ(core::GetU16(&packet[1]), kOpWriteOption);
    EXPECT_EQ(Bytes(packet.begin() + 88, packet.begin() + 88 + 512),
        Bytes(st.images.OptionImage.begin(), st.images.OptionImage.begin() + 512));
    EXPECT_EQ(Bytes(packet.begin() + 88 + 512, packet.begin() + 88 + 1024), Bytes(512, 0));
}

} // namespace
} // namespace vk::link
