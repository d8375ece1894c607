/*
 * Turns one port's answers into line bytes with the faults of its setup. For each request number,
 * Shape may hang up, drop the answer, spoil its last byte, or insert an escape no decoder accepts;
 * it also puts noise in front and adds the setup's delay to the model's work time. The seeded
 * generator advances with every noise byte, so the noise depends on how many frames the port sent
 * before.
 */
#include "sim/WireFaults.h"

#include "link/Framing.h"

namespace vk::sim {

WireFaults::WireFaults(const WireFaultSetup& setup, std::uint32_t seed)
    : setup_(setup)
    , random_(seed)
{ }

Bytes WireFaults::Noise()
{
    Bytes noise(setup_.noiseBytes);
    for (auto& byte : noise) {
        do
            byte = static_cast<std::uint8_t>(random_());
        while (byte == link::kFrameEnd);
    }
    return noise;
}

Outgoing WireFaults::Shape(std::uint32_t requestNumber, const std::optional<Answer>& answer)
{
    Outgoing out;
    // Hang-up is decided before the drop, so a dropped request can still hang up.
    out.hangUp = setup_.hangupAfter != 0 && requestNumber >= setup_.hangupAfter;
    if (!answer || requestNumber == setup_.dropRequest)
        return out;

    Bytes packet = answer->packet;
    if (requestNumber == setup_.badCheckRequest)
        packet.back() ^= 0x5A;
    Bytes frame = FrameOf(packet);
    if (requestNumber == setup_.malformedRequest) {
        // An escape byte followed by a byte no escape allows.
        const std::uint8_t broken[2] = { link::kFrameEsc, 0x00 };
        frame.insert(
            frame.begin() + 1 + link::kHeaderSize / 2, std::begin(broken), std::end(broken));
    }
    out.bytes = Noise();
    out.bytes.insert(out.bytes.end(), frame.begin(), frame.end());
    out.delay = answer->workTime + setup_.delay;
    return out;
}

Bytes WireFaults::ShapeReport(const Bytes& report)
{
    Bytes bytes = Noise();
    const Bytes frame = FrameOf(report);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    return bytes;
}

} // namespace vk::sim
