// Throughput of the byte paths that run on the UI thread: a full packet
// through encode, cut, decode and verify, and the image checksum over 2 MiB.
#include "core/ByteOrder.h"
#include "core/SilentUi.h"
#include "core/Station.h"
#include "data/Checksum.h"
#include "link/Framing.h"
#include "link/ReceiveHandler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vk;

// Handed each complete frame by SlotReceiveData, it decodes the slot's frame buffer into its
// packet buffer and keeps VerifyPacket's result, where 0 means the packet checked out; the
// starting 0xFF makes the benchmark fail if no frame was ever dispatched.
struct VerifyingDispatch : link::FrameDispatch
{
    explicit VerifyingDispatch(core::Station& station)
        : station(station)
    {
    }
    void RunDispatch(int slot, std::uint16_t frameLength) override
    {
        core::ProgrammerSlot& state = station.shared.slots[slot];
        std::uint16_t packetLength = 0;
        // The frame is read from the slot's own frame buffer, which the receive path has filled
        // before calling here with the frame's length.
        link::DecodeFrame(std::span(state.frameBuffer.data(), frameLength), state.packetBuffer, packetLength);
        result = link::VerifyPacket(state.packetBuffer.data(), packetLength);
    }
    void LinkDispatch(int, std::uint16_t) override { }
    core::Station& station;
    std::uint8_t result = 0xFF;
};

void BM_FrameRoundTrip(benchmark::State& state)
{
    core::SilentUi ui;
    core::SystemClock clock;
    auto station = std::make_unique<core::Station>(ui, clock);
    station->shared.slots[0].linked = true;
    VerifyingDispatch dispatch(*station);

    std::mt19937 random(1);
    std::vector<std::uint8_t> packet(core::kLargestPacket);
    for (auto& byte : packet)
        byte = static_cast<std::uint8_t>(random());
    // Makes the random packet well formed: the payload length field counts every byte except the
    // 10 of header and check.
    core::PutU16(&packet[link::kPayloadLengthOffset], static_cast<std::uint16_t>(packet.size() - 10));
    const int checkOffset = static_cast<int>(packet.size() - 2);
    // The check is computed over bytes 0 through checkOffset - 1 and written into the last two
    // bytes, so VerifyPacket can recompute and compare it.
    core::PutU16(&packet[checkOffset], link::PacketCheck(packet.data(), 0, checkOffset - 1));
    // Sized to the transmit buffer, since encoding can make the frame longer than the packet.
    std::vector<std::uint8_t> frame(core::kTransmitBufferSize);

    for (auto _ : state) {
        const std::uint16_t length
            = link::EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame);
        link::SlotReceiveData(*station, 0, frame.data(), length, dispatch);
        benchmark::DoNotOptimize(dispatch.result);
    }
    // Only the last iteration's result is checked.
    if (dispatch.result != 0)
        state.SkipWithError("packet did not verify");
    // Throughput counts packet bytes, not the longer encoded frame.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(BM_FrameRoundTrip);

void BM_CrcChecksum2MiB(benchmark::State& state)
{
    std::vector<std::uint8_t> image(0x200000);
    std::mt19937 random(2);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    for (auto _ : state)
        benchmark::DoNotOptimize(data::CrcChecksum(image, 0, 0x1FFFFF));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_CrcChecksum2MiB);

} // namespace
