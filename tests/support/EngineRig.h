#pragma once

#include "core/ByteOrder.h"
#include "engine/OperationEngine.h"
#include "link/Framing.h"
#include "link/ReceiveHandler.h"
#include "support/CapturingChannel.h"
#include "support/StationFixture.h"

#include <vector>

namespace vk::test {

// A station with an operation engine whose slots are linked to capturing
// channels; answers are fed through the real receive path.
struct EngineRig : link::FrameDispatch
{
    explicit EngineRig(engine::EngineHooks hooks = {})
        : engine(station, std::move(hooks))
    {
        for (int i = 0; i < core::kMaxSlots; ++i) {
            station.channels[i] = &channels[i];
            station.shared.slots[i].linked = true;
        }
    }

    void RunDispatch(int slot, std::uint16_t frameLength) override { engine.RunDispatch(slot, frameLength); }
    void LinkDispatch(int, std::uint16_t) override { }

    // A programmer's answer: a packet with the given command byte and
    // payload and a correct check.
    static std::vector<std::uint8_t> AnswerPacket(const std::vector<std::uint8_t>& payload, std::uint8_t command = 0x00)
    {
        std::vector<std::uint8_t> packet(link::kHeaderSize + payload.size() + link::kCheckSize, 0);
        packet[0] = command;
        core::PutU16(&packet[link::kPayloadLengthOffset], static_cast<std::uint16_t>(payload.size()));
        std::copy(payload.begin(), payload.end(), packet.begin() + link::kHeaderSize);
        const int checkOffset = static_cast<int>(packet.size() - 2);
        core::PutU16(&packet[checkOffset], link::PacketCheck(packet.data(), 0, checkOffset - 1));
        return packet;
    }

    static std::vector<std::uint8_t> FrameOf(const std::vector<std::uint8_t>& packet)
    {
        std::vector<std::uint8_t> frame(2 * packet.size() + 7);
        frame.resize(link::EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame));
        return frame;
    }

    // Sends the programmer's answer, framed, through the slot's receive
    // handler.
    void Answer(int slot, const std::vector<std::uint8_t>& payload, std::uint8_t command = 0x00)
    {
        SendFrame(slot, AnswerPacket(payload, command));
    }

    void AnswerCode(int slot, std::uint8_t code) { Answer(slot, { code }); }

    void SendFrame(int slot, const std::vector<std::uint8_t>& packet) { Receive(slot, FrameOf(packet)); }

    // Bytes as one receive event of the slot's channel.
    void Receive(int slot, const std::vector<std::uint8_t>& bytes)
    {
        link::SlotReceiveData(station, slot, bytes.data(), bytes.size(), *this);
    }

    // The request last sent on a slot, decoded.
    std::vector<std::uint8_t> LastRequest(int slot) const { return channels[slot].LastPacket(); }

    StationFixture fixture;
    core::Station& station = *fixture.station;
    RecordingUi& ui = fixture.ui;
    CapturingChannel channels[core::kMaxSlots];
    engine::OperationEngine engine;
};

} // namespace vk::test
