// The whole receive path of one slot: a station (StationApp, its engine and
// device discovery) with a chip selected and an operation running on the
// slot gets the input as receive events of the slot's serial channel, which
// go through the receive handler, the frame cutter, the decoder and the
// run-mode (or, on an unlinked slot, link-mode) dispatch.
//
// Input: 4 header bytes, then records.
//   byte 0: the operation started (low 5 bits) and the slot (high 3 bits, 0..7)
//   byte 1: the chip's catalogue list (low 3 bits) and settings: bit 3 EEP
//           programming, bit 4 option writing, bit 5 slot not linked
//   byte 2: the chip's place in its list
//   byte 3: the firmware's last address / 1024 (for the upgrade)
// Record: a control byte c, a length byte n and n bytes.
//   c & 3 == 0: the n bytes as one receive event, as they are.
//   c & 3 == 1: the n bytes are a packet (header first) that the harness
//           completes: payloadLength set to the payload (unless c & 4), the
//           payload padded to 4096 bytes with the last byte (when c & 8),
//           the right check appended (unless c & 16); then framed. The frame
//           arrives in one event, or in two split at (c >> 5) eighths.
//   c & 3 == 2: n ticks of Timer1 (watchdogs run out).
//   c & 3 == 3: the slot's receive buffer is emptied (a new command).
#include "FuzzStation.h"
#include "app/StationApp.h"
#include "chips/ChipCatalogue.h"
#include "chips/ChipSelection.h"
#include "core/ByteOrder.h"
#include "core/EventLoop.h"
#include "link/Framing.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace vk;
using Bytes = std::vector<std::uint8_t>;

void StartOperation(engine::OperationEngine& engine, int operation, int slot)
{
    switch (operation % 18) {
    case 0: return engine.StartDownload(slot);
    case 1: return engine.StartFlashDownload(slot);
    case 2: return engine.StartEepDownload(slot);
    case 3: return engine.StartAutoProgram(slot);
    case 4: return engine.StartBlankCheck(slot);
    case 5: return engine.StartErase(slot, "erase");
    case 6: return engine.StartProgram(slot);
    case 7: return engine.StartEepProgram(slot);
    case 8: return engine.StartVerify(slot);
    case 9: return engine.StartEepVerify(slot);
    case 10: return engine.StartOptionWrite(slot);
    case 11: return engine.StartFlashRead(slot);
    case 12: return engine.StartEepRead(slot);
    case 13: return engine.StartOptionRead(slot);
    case 14: return engine.StartChecksumRead(slot);
    case 15: return engine.StartChipInfoRead(slot);
    case 16: return engine.StartAddressRead(slot);
    default: return engine.StartUpgrade(slot);
    }
}

Bytes CompletePacket(std::uint8_t control, const std::uint8_t* bytes, std::size_t n)
{
    Bytes packet(bytes, bytes + n);
    packet.resize(std::max<std::size_t>(packet.size(), link::kHeaderSize), 0);
    if (control & 8)
        packet.resize(link::kHeaderSize + 4096, packet.back());
    const std::size_t payload = packet.size() - link::kHeaderSize;
    if (!(control & 4))
        core::PutU16(&packet[link::kPayloadLengthOffset], static_cast<std::uint16_t>(payload));
    const int last = static_cast<int>(packet.size()) - 1;
    const std::uint16_t check = link::PacketCheck(packet.data(), 0, last);
    packet.push_back(static_cast<std::uint8_t>(check ^ ((control & 16) ? 0x5A : 0)));
    packet.push_back(static_cast<std::uint8_t>(check >> 8));
    Bytes frame(2 * packet.size() + 7);
    frame.resize(link::EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame));
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int operation = data[0] & 0x1F;
    const int slot = data[0] >> 5;
    const std::uint8_t settings = data[1];

    // One station for the run, set back to its start state for each input
    // (a fresh one costs its 2 MiB images in every run).
    static core::SilentUi ui;
    static core::SilentClock clock;
    static core::Station station(ui, clock);
    core::ResetSharedState(station);
    station.chip = {};
    static const core::Images pristine;
    station.images = pristine; // copied into the vectors' own storage
    station.controls = {};
    station.gauges = {};
    station.protocol = {};
    station.random.seed(1);
    core::EventLoop loop;
    app::StationApp app(station, loop);
    fuzz::AcceptingChannel channel;
    station.channels[slot] = &channel;

    const chips::CatalogueList list = chips::kAllLists[(settings & 7) % std::size(chips::kAllLists)];
    const int places = static_cast<int>(chips::CatalogueNames(list).size());
    chips::SelectChip(station, { list, data[2] % places });
    station.shared.chipConfirmed = true;
    station.shared.imageLoaded = true;
    station.shared.withEep = settings & 8;
    station.shared.withOption = settings & 16;
    station.shared.slotCount = core::kMaxSlots;
    station.shared.firmwareAvailable = true;
    station.firmware.lastAddress = static_cast<std::uint16_t>(core::kFirmwareFirstAddress + data[3] * 1024);
    core::ProgrammerSlot& state = station.shared.slots[slot];
    state.linked = true;
    StartOperation(app.Engine(), operation, slot);
    state.linked = !(settings & 32);

    link::TComm& comm = app.Channel(slot);
    auto receive = [&](const std::uint8_t* bytes, std::size_t n) {
        if (n == 0)
            return;
        comm.OnReceiveData(comm, bytes, static_cast<std::uint16_t>(n));
        const core::Gauge& gauge = station.gauges[slot];
        if (state.rxCount > core::kReceiveBufferSize || gauge.progress < 0 || gauge.progress > gauge.maxValue)
            std::abort();
    };
    data += 4;
    size -= 4;
    while (size >= 2) {
        const std::uint8_t control = data[0];
        const std::size_t n = std::min<std::size_t>(data[1], size - 2);
        const std::uint8_t* bytes = data + 2;
        data += 2 + n;
        size -= 2 + n;
        switch (control & 3) {
        case 0:
            receive(bytes, n);
            break;
        case 1: {
            const Bytes frame = CompletePacket(control, bytes, n);
            const std::size_t split = frame.size() * (control >> 5) / 8;
            receive(frame.data(), split);
            receive(frame.data() + split, frame.size() - split);
            break;
        }
        case 2:
            for (std::size_t tick = 0; tick < n; ++tick)
                app.OnTimer1();
            break;
        default:
            state.rxCount = 0;
            break;
        }
    }
    station.channels[slot] = nullptr;
    return 0;
}
