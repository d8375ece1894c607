/*
 * Checks five pieces of the station core, each test on its own fixture: Format writes hex in upper
 * case padded to a minimum width, ResetSharedState returns slots, flags and chip sizes to their
 * defaults but keeps values the start-up set, log lines get a time and a slot label, Gauge clamps
 * its progress to its maximum, and SendPacket adds a check, encodes the frame and writes it to the
 * slot's bound channel. SendPacket fails when the slot has no bound channel, when that channel is
 * closed, or when the payload is too large.
 */
#include "core/Format.h"
#include "link/Framing.h"
#include "support/CapturingChannel.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::core {
namespace {

TEST(Format, HexIsUpperCaseAndPadded)
{
    EXPECT_EQ(Format("0x%0.4x", 0xabu), "0x00AB");
    // The digit count is a minimum: 0x12345 needs five digits, so a width of four neither pads nor
    // cuts it.
    EXPECT_EQ(Format("0x%0.4x", 0x12345u), "0x12345");
    EXPECT_EQ(Format("0x%0.8x", 0xdeadbeefu), "0xDEADBEEF");
    EXPECT_EQ(Format("%0.2x %0.2x ", 0xa, 0xfe), "0A FE ");
    EXPECT_EQ(Format("Line %d Data Error : %d.", 12, -3), "Line 12 Data Error : -3.");
    // 4000000000 is beyond int range, so this checks that %u prints it unsigned.
    EXPECT_EQ(Format("100%% %s %u", "ok", 4000000000u), "100% ok 4000000000");
}

TEST(Station, ResetRestoresSlotsFlagsAndChipSizes)
{
    test::StationFixture f;
    Station& st = *f.station;
    st.shared.appDir = "/opt/vk/";
    st.shared.slotCount = 4;
    st.shared.batchMode = true;
    st.shared.ReadLength = 256;
    st.shared.chipConfirmed = true;
    st.shared.settings.chipInStableCode = 3;
    st.chip.modelCode = 0x61;
    st.chip.chipSeries = 0x04;
    st.chip.flashSizeKB = 128;
    st.chip.flashEnd = 0x1FFFF;
    st.projectModelName = "Other";
    // Every slot gets non-default values, so the checks below show that the reset reached each
    // slot.
    for (ProgrammerSlot& slot : st.shared.slots) {
        slot.busy = slot.linked = true;
        slot.opState = 5;
        slot.watchdog = 1;
        slot.rxCount = 99;
        slot.passCount = 8;
    }

    ResetSharedState(st);

    for (const ProgrammerSlot& slot : st.shared.slots) {
        EXPECT_FALSE(slot.busy || slot.linked);
        EXPECT_EQ(slot.opState, kNoStep);
        EXPECT_EQ(slot.watchdog, 200);
        EXPECT_EQ(slot.rxCount, 0);
        EXPECT_EQ(slot.passCount, 0);
    }
    EXPECT_FALSE(st.shared.chipConfirmed);
    EXPECT_EQ(st.shared.ReadLength, 64);
    EXPECT_EQ(st.shared.settings.chipInStableCode, 17);
    EXPECT_EQ(st.shared.settings.powerOnDelayCode, 10);
    EXPECT_EQ(st.chip.chipSeries, 0);
    EXPECT_EQ(st.chip.flashSizeKB, 0);
    EXPECT_EQ(st.chip.flashEnd, 0u);
    EXPECT_EQ(st.chip.modelCode, 0x61) << "the model code survives the reset";
    EXPECT_EQ(st.projectModelName, "Velkor200XX");
    // Values set by the start-up around the reset stay.
    EXPECT_EQ(st.shared.appDir, "/opt/vk/");
    EXPECT_EQ(st.shared.slotCount, 4);
    EXPECT_TRUE(st.shared.batchMode);
}

TEST(Station, LogLinesCarryTimeAndSlotNumberFromOne)
{
    test::StationFixture f;
    LogMessage(*f.station, "Hello VelkorGenX User! ------ ");
    // Slot index 2 shows as C3 because the labels count from one.
    SlotLog(*f.station, "操作成功！", 2);
    const std::vector<std::string> expected
        = { "> 12:34:56 Hello VelkorGenX User! ------ ", "> 12:34:56 C3 : 操作成功！" };
    EXPECT_EQ(f.ui.memo, expected);
}

TEST(Gauge, ValueClampsToMaximumAndFollowsALoweredMaximum)
{
    Gauge gauge;
    gauge.SetMaxValue(4);
    gauge.SetProgress(15);
    EXPECT_EQ(gauge.progress, 4);
    gauge.SetMaxValue(500);
    EXPECT_EQ(gauge.progress, 4) << "raising the maximum does not restore a clamped value";
    gauge.SetProgress(-3);
    EXPECT_EQ(gauge.progress, 0);
    gauge.SetProgress(300);
    // Lowering the maximum to 100 pulls the stored 300 down to 100, while raising it earlier left
    // the clamped 4 as it was.
    gauge.SetMaxValue(100);
    EXPECT_EQ(gauge.progress, 100);
}

TEST(SendPacket, ChecksEscapesAndQueuesOnTheSlotsChannel)
{
    test::StationFixture f;
    Station& st = *f.station;
    test::CapturingChannel channel;
    st.channels[1] = &channel;
    // The stand-alone start: 8A "REST" A8, payload length 2, payload 00 00.
    const std::uint8_t header[] = { 0x8A, 'R', 'E', 'S', 'T', 0xA8, 0x02, 0x00, 0x00, 0x00 };
    std::copy(std::begin(header), std::end(header), st.shared.slots[1].packetBuffer.begin());
    ASSERT_TRUE(link::SendPacket(st, 1, 2));

    std::vector<std::uint8_t> packet(std::begin(header), std::end(header));
    // The check covers bytes 0 through 9, the whole 10-byte packet, and is appended low byte
    // first.
    const std::uint16_t check = link::PacketCheck(packet.data(), 0, 9);
    packet.push_back(check & 0xFF);
    packet.push_back(check >> 8);
    // The buffer has room for every byte escaped to two plus the framing bytes; EncodeFrame
    // returns the real length, and the resize trims the buffer to it.
    std::vector<std::uint8_t> frame(2 * packet.size() + 7);
    frame.resize(link::EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame));
    ASSERT_EQ(channel.written.size(), 1u);
    EXPECT_EQ(channel.written[0], frame);

    EXPECT_FALSE(link::SendPacket(st, 2, 2)) << "no channel bound";
    channel.open = false;
    EXPECT_FALSE(link::SendPacket(st, 1, 2)) << "closed channel";
    EXPECT_FALSE(link::SendPacket(st, 1, 4177)) << "payload larger than any packet";
}

} // namespace
} // namespace vk::core
