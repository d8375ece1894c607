/*
 * Builds answer packets and their line frames. A packet has a header holding the command, the
 * parameter, three chip bytes and the payload length, then the payload, then a 16-bit check over
 * every byte before it. ResultAnswer and DataAnswer echo the request's command, parameter and chip
 * bytes. IdentityAnswer and MakeReport build packets with fixed shapes, and FrameOf wraps any
 * packet for sending.
 */
#include "sim/Packets.h"

#include "link/Framing.h"

#include <algorithm>

namespace vk::sim {

Bytes MakePacket(std::uint8_t command, std::uint16_t param,
    const std::array<std::uint8_t, 3>& chipBytes, std::span<const std::uint8_t> payload)
{
    Bytes packet(link::kHeaderSize + payload.size() + link::kCheckSize, 0);
    packet[0] = command;
    core::PutU16(&packet[1], param);
    std::copy(chipBytes.begin(), chipBytes.end(), packet.begin() + kChipBytesOffset);
    core::PutU16(&packet[link::kPayloadLengthOffset], static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), packet.begin() + link::kHeaderSize);
    // With a one-byte payload, the check covers bytes 0..8 and is written at bytes 9..10.
    const int checkOffset = static_cast<int>(link::kHeaderSize + payload.size());
    core::PutU16(&packet[checkOffset], link::PacketCheck(packet.data(), 0, checkOffset - 1));
    return packet;
}

Bytes ResultAnswer(const Request& request, std::uint8_t code)
{
    const std::uint8_t payload[1] = { code };
    return MakePacket(request.command, request.param, request.chipBytes, payload);
}

Bytes DataAnswer(const Request& request, std::span<const std::uint8_t> data)
{
    return MakePacket(request.command, request.param, request.chipBytes, data);
}

Bytes IdentityAnswer(const std::string& text)
{
    Bytes payload(kIdentityPayloadLength, 0);
    // The text starts 28 - 8 = 20 bytes into the payload, and one byte is kept for the terminator:
    // 64 - 20 - 1 = 43.
    const std::size_t room = kIdentityPayloadLength - (kIdentityTextOffset - link::kHeaderSize) - 1;
    const std::size_t length = std::min(text.size(), room);
    std::copy_n(text.begin(), length, payload.begin() + (kIdentityTextOffset - link::kHeaderSize));
    // The payload was zero-filled, so the byte after the copied text is the terminator.
    Bytes packet = MakePacket(0xA3, 0x35A5, { kModelCode, 0, 0 }, payload);
    return packet;
}

Bytes MakeReport(
    std::uint8_t phaseCode, std::uint8_t subCode, std::uint16_t first, std::uint16_t second)
{
    Bytes report(kReportSize, 0);
    report[0] = command::Report;
    report[1] = phaseCode;
    report[2] = subCode;
    core::PutU16(&report[3], first);
    core::PutU16(&report[5], second);
    // The last byte makes the total 0: bytes that sum to 0x37 get 0xC9. A sum of 0 gives 0x100,
    // which becomes 0 as a byte.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < kReportSize; ++i)
        sum = static_cast<std::uint8_t>(sum + report[i]);
    report[7] = static_cast<std::uint8_t>(0x100 - sum);
    return report;
}

Bytes FrameOf(std::span<const std::uint8_t> packet)
{
    // The buffer is sized for the case where every byte takes two, plus two delimiters and the
    // fill. It is then shrunk to the length EncodeFrame returns.
    Bytes frame(2 * packet.size() + 2 + link::kFillBytes);
    frame.resize(
        link::EncodeFrame(packet.data(), static_cast<std::uint16_t>(packet.size()), frame));
    return frame;
}

} // namespace vk::sim
