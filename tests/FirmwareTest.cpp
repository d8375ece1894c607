/*
 * Builds firmware files in the layout LoadFirmwareBytes reads, then checks loading, rejection of
 * damaged files, the station's magic mask and version parsing. It also checks how block packets
 * mask image words and the upgrade sequence the engine runs on a slot. MakeFirmwareFile writes the
 * magic masked by one byte, the version, header words masked by a key, a random key table, an
 * image masked from that table, a trailer and a 4-byte sum. The Firmware fixture's rig records the
 * packets that SendFirmwareBlock and the upgrade send.
 */
#include "core/ByteOrder.h"
#include "link/FirmwareFile.h"
#include "core/ProtocolKeys.h"
#include "support/EngineRig.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace vk::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a firmware file the way its maker does: masked magic, version,
// keyed header words, key table, scrambled image, trailer, byte sum.
Bytes MakeFirmwareFile(const Bytes& image, const std::string& version, std::uint16_t lastAddress,
    std::uint8_t magicMask = core::ProtocolKeys {}.firmwareMagicMask)
{
    // The fixed seed makes the key table and trailer the same on every run.
    std::mt19937 random(11);
    Bytes file(kFirmwareDataOffset, 0);
    // Each of the 7 magic bytes is stored XORed with the mask.
    for (std::size_t i = 0; i < 7; ++i)
        file[i] = static_cast<std::uint8_t>(kFirmwareMagic[i] ^ magicMask);
    std::copy(version.begin(), version.end(), file.begin() + 7);
    const std::uint16_t key = 0x5AC3;
    // The key sits at offset 15; the last address at 17 and the image length at 23 are stored
    // XORed with it.
    core::PutU16(&file[15], key);
    core::PutU16(&file[17], lastAddress ^ key);
    core::PutU16(&file[23], static_cast<std::uint16_t>(image.size() ^ key));
    for (std::size_t i = 0; i < kFirmwareKeyTableSize; ++i)
        file[kFirmwareKeyTableOffset + i] = static_cast<std::uint8_t>(random());
    Bytes table(kFirmwareWorkTableSize, 0);
    // The work table begins with the file's key table; the rest stays zero.
    std::copy(file.begin() + kFirmwareKeyTableOffset, file.begin() + kFirmwareDataOffset, table.begin());
    std::size_t word = 0;
    // The image is scrambled in 16-byte units: 64 bytes stay 64, and 65 would become 80, padded
    // with zeros.
    const std::size_t scrambled = (image.size() + 15) / 16 * 16;
    for (std::size_t at = 0; at < scrambled; ++at) {
        const std::uint8_t plain = at < image.size() ? image[at] : 0;
        // Within each 4-byte group, bytes alternate between table[2 * word] and table[2 * word +
        // 1]; word then steps by 2, so bytes 4 to 7 use table[4] and table[5], wrapping at 2048.
        file.push_back(plain ^ table[2 * word + (at % 2)]);
        if (at % 4 == 3)
            word = (word + 2) % 2048;
    }
    for (std::size_t i = 0; i < kFirmwareTrailerSize; ++i)
        file.push_back(static_cast<std::uint8_t>(random()));
    // The sum of every byte before it, stored in the last 4 bytes.
    const std::uint32_t sum = std::accumulate(file.begin(), file.end(), 0u);
    file.resize(file.size() + 4);
    core::PutU32(&file[file.size() - 4], sum);
    return file;
}

Bytes RandomImage(std::size_t size)
{
    std::mt19937 random(3);
    Bytes image(size);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    return image;
}

class Firmware : public testing::Test
{
protected:
    test::EngineRig rig;
    core::Station& st = rig.station;
};

TEST_F(Firmware, GoodFileLoadsVersionAddressAndImage)
{
    const Bytes image = RandomImage(4096);
    LoadFirmwareBytes(st, MakeFirmwareFile(image, "V1.07", 0x1400));
    ASSERT_TRUE(st.shared.firmwareAvailable);
    // requiredVersion keeps the version text from the file, here its first five bytes.
    EXPECT_EQ(std::string(st.shared.requiredVersion.begin(), st.shared.requiredVersion.begin() + 5), "V1.07");
    EXPECT_EQ(st.firmware.lastAddress, 0x1400);
    EXPECT_EQ(Bytes(st.firmware.image.begin(), st.firmware.image.begin() + 4096), image);
}

TEST_F(Firmware, BadFilesAreNotAvailable)
{
    const Bytes good = MakeFirmwareFile(RandomImage(4096), "V1.07", 0x1400);
    struct Case
    {
        const char* name;
        Bytes file;
    };
    Bytes badMagic = good;
    badMagic[0] ^= 1;
    Bytes badSum = good;
    // Flipping an image byte leaves the stored sum wrong.
    badSum[kFirmwareDataOffset + 10] ^= 1;
    Bytes truncated(good.begin(), good.end() - 5);
    Bytes overlong = good;
    // Stores a length of 0xFFF8 under the same key, which points the data past the end of the
    // file.
    core::PutU16(&overlong[23], static_cast<std::uint16_t>(0xFFF8 ^ core::GetU16(&good[15])));
    const Case cases[] = { { "magic", badMagic }, { "sum", badSum }, { "truncated", truncated },
        { "data past the file", overlong }, { "empty", {} } };
    for (const Case& c : cases) {
        // Set to true first, so each case shows that the load clears it.
        st.shared.firmwareAvailable = true;
        LoadFirmwareBytes(st, c.file);
        EXPECT_FALSE(st.shared.firmwareAvailable) << c.name;
    }
}

// M is the site's: a file masked with another M does not load.
TEST_F(Firmware, TheMagicIsUnmaskedWithTheStationsM)
{
    struct Case
    {
        const char* name;
        std::uint8_t fileMask;
        std::uint8_t stationMask;
        bool available;
    };
    // A file loads only when the station unmasks the magic with the same byte the file was masked
    // with.
    const std::uint8_t builtIn = core::ProtocolKeys {}.firmwareMagicMask;
    const Case cases[] = {
        { "built-in file, built-in station", builtIn, builtIn, true },
        { "site file, site station", 0x21, 0x21, true },
        { "site file, built-in station", 0x21, builtIn, false },
        { "built-in file, site station", builtIn, 0x21, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.protocol.firmwareMagicMask = c.stationMask;
        LoadFirmwareBytes(st, MakeFirmwareFile(RandomImage(4096), "V1.07", 0x1400, c.fileMask));
        EXPECT_EQ(st.shared.firmwareAvailable, c.available);
    }
}

TEST(FirmwareMagicMask, AMaskEqualToAMagicCharacterIsUnusable)
{
    // Every character of the magic must be rejected as a mask, while 0 and the built-in mask are
    // accepted.
    for (const char c : std::string(kFirmwareMagic))
        EXPECT_FALSE(UsableFirmwareMagicMask(static_cast<std::uint8_t>(c))) << c;
    EXPECT_TRUE(UsableFirmwareMagicMask(0x00));
    EXPECT_TRUE(UsableFirmwareMagicMask(core::ProtocolKeys {}.firmwareMagicMask));
}

TEST_F(Firmware, VersionWithoutVIsEmpty)
{
    // The file still loads, but a version not starting with V leaves requiredVersion all zero.
    LoadFirmwareBytes(st, MakeFirmwareFile(RandomImage(64), "X1.07", 0x1000));
    EXPECT_TRUE(st.shared.firmwareAvailable);
    EXPECT_EQ(st.shared.requiredVersion, (std::array<std::uint8_t, 8> {}));
}

TEST_F(Firmware, BlockPacketsMaskTheImageWordsWithKeyAndPad)
{
    const Bytes image = RandomImage(65520); // the largest data length the header holds
    LoadFirmwareBytes(st, MakeFirmwareFile(image, "V1.07", 0xFFFF));
    ASSERT_TRUE(st.shared.firmwareAvailable);
    // Block 64 starts at 64 * 2048 = 131072, which wraps to image offset 0, and its packet[1]
    // wraps from 256 to 0.
    for (std::uint16_t block : { 0, 1, 64 }) {
        ASSERT_TRUE(SendFirmwareBlock(st, block, 0));
        const Bytes packet = rig.LastRequest(0);
        // 8 header bytes, 4128 of payload (2048 data bytes and a 2080-byte pad) and 2 check bytes.
        ASSERT_EQ(packet.size(), 4138u);
        EXPECT_EQ(packet[0], 0xB7);
        EXPECT_EQ(packet[1], static_cast<std::uint8_t>(block * 4)) << block;
        EXPECT_EQ(core::GetU16(&packet[6]), 4128);
        const std::uint16_t key = core::GetU16(&packet[2]);
        const std::uint8_t* data = &packet[8];
        const std::uint8_t* pad = &packet[8 + 2048];
        // Each 4-byte group carries three image bytes with a zero fourth byte; the data byte XOR
        // the pad byte XOR a key byte gives the image byte, with the low key byte on the first and
        // third and the high one on the second.
        for (std::size_t i = 0; i < 2048; i += 4) {
            ASSERT_EQ(data[i + 3], 0);
            ASSERT_EQ(pad[i + 3], 0);
            const std::size_t at = (std::size_t { block } * 2048 + i) % 65536;
            ASSERT_EQ(data[i] ^ pad[i] ^ (key & 0xFF), image[at]) << block << ":" << i;
            ASSERT_EQ(data[i + 1] ^ pad[i + 1] ^ (key >> 8), image[at + 1]);
            ASSERT_EQ(data[i + 2] ^ pad[i + 2] ^ (key & 0xFF), image[at + 2]);
        }
        for (std::size_t i = 2048; i < 2080; i += 4)
            ASSERT_EQ(pad[i + 3], 0);
    }
}

TEST_F(Firmware, UpgradeSendsOneBlockPerAcknowledgementThenTheEnd)
{
    LoadFirmwareBytes(st, MakeFirmwareFile(RandomImage(4096), "V1.07", 0x1400));
    // Uses slot 3, which the logs name C4 and "4".
    rig.engine.StartUpgrade(3);
    core::ProgrammerSlot& slot = st.shared.slots[3];
    EXPECT_TRUE(slot.upgrading && slot.busy && slot.linked);
    // A 4096-byte image is two 2048-byte blocks.
    EXPECT_EQ(slot.blockEnd, 2);
    EXPECT_TRUE(st.shared.awaitUpgradeEnd);
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C4 : 开始升级编程器4固件......");
    rig.AnswerCode(3, 6);
    // Each answer of 6 sends the next block; block 1 goes out with byte 1 = 4.
    EXPECT_EQ(rig.LastRequest(3)[1], 4);
    rig.AnswerCode(3, 6);
    const Bytes end = rig.LastRequest(3);
    // After the last block's answer, the end packet is sent and the slot is freed.
    EXPECT_EQ(Bytes(end.begin(), end.begin() + 10), (Bytes { 0xBD, 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00 }));
    EXPECT_FALSE(slot.upgrading);
    EXPECT_FALSE(slot.busy);
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C4 : Firmware 4 Upgrade Completed!");
}

TEST_F(Firmware, UpgradeStopsOnAnyAnswerButSix)
{
    LoadFirmwareBytes(st, MakeFirmwareFile(RandomImage(4096), "V1.07", 0x1000));
    for (std::uint8_t code : { std::uint8_t { 0 }, std::uint8_t { 0x15 } }) {
        rig.engine.StartUpgrade(0);
        rig.AnswerCode(0, code);
        EXPECT_FALSE(st.shared.slots[0].busy);
        EXPECT_TRUE(st.shared.slots[0].upgrading) << "stays set until the next start-up";
        EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Red) << int(code);
        // The channel's list grows across both passes: one block request from the first start,
        // then one more from the second, and no further block after either answer.
        EXPECT_EQ(rig.channels[0].written.size(), code == 0 ? 1u : 2u) << "no further block";
    }
    // After 0x15, the memo ends with the generic command-failure text.
    EXPECT_EQ(rig.ui.memo.back(), "> 12:34:56 C1 : 命令执行失败!");
}

TEST_F(Firmware, NoUpgradeWithoutAFile)
{
    // Without a loaded file, the start leaves the slot idle and sends nothing.
    rig.engine.StartUpgrade(0);
    EXPECT_FALSE(st.shared.slots[0].busy);
    EXPECT_TRUE(rig.channels[0].written.empty());
}

} // namespace
} // namespace vk::link
