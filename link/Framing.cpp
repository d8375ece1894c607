/*
 * Turns packets into delimited, escaped frames for sending and back again, and checks received
 * packets. SendPacket writes a check after the payload in the slot's packetBuffer and encodes the
 * packet into transmitBuffer. On the receiving side, CutFrame copies one delimited frame out of
 * receiveBuffer into frameBuffer, DecodeFrame unescapes it, and VerifyPacket checks its check
 * value and length field.
 */
#include "link/Framing.h"

#include "core/ByteOrder.h"
#include "data/Checksum.h"

namespace vk::link {

std::uint16_t PacketCheck(const std::uint8_t* bytes, int first, int last)
{
    // The range first..last is inclusive; an empty range gives 0.
    if (last < first)
        return 0;
    return data::ShiftXorCode(bytes + first, static_cast<std::size_t>(last - first + 1));
}

std::uint16_t BlockSum(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    return sum;
}

std::uint16_t EncodeFrame(const std::uint8_t* packet, std::uint16_t length, std::span<std::uint8_t> frame)
{
    // Sized for the worst case: a 10-byte packet that is all escapes needs 22 bytes plus the fill
    // bytes.
    if (frame.size() < 2 * std::size_t { length } + 2 + kFillBytes)
        return 0;
    std::size_t out = 0;
    frame[out++] = kFrameEnd;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = packet[i];
        if (byte == kFrameEnd) {
            frame[out++] = kFrameEsc;
            frame[out++] = kEscapedEnd;
        } else if (byte == kFrameEsc) {
            frame[out++] = kFrameEsc;
            frame[out++] = kEscapedEsc;
        } else {
            frame[out++] = byte;
        }
    }
    frame[out++] = kFrameEnd;
    // The fill bytes follow the closing delimiter.
    for (std::size_t i = 0; i < kFillBytes; ++i)
        frame[out++] = 0xFF;
    return static_cast<std::uint16_t>(out);
}

std::uint8_t DecodeFrame(
    std::span<const std::uint8_t> frame, std::span<std::uint8_t> packet, std::uint16_t& packetLength)
{
    packetLength = 0;
    std::size_t in = 0;
    while (in < frame.size() && frame[in] != kFrameEnd)
        ++in;
    // With no delimiter, in passes the end, the loop below never runs and the frame is reported
    // bad.
    ++in;
    // Of a doubled opening delimiter, the second one opens the frame.
    if (in < frame.size() && frame[in] == kFrameEnd)
        ++in;

    std::size_t out = 0;
    bool escaped = false;
    for (; in < frame.size(); ++in) {
        const std::uint8_t byte = frame[in];
        std::uint8_t decoded = byte;
        if (escaped) {
            if (byte == kEscapedEnd)
                decoded = kFrameEnd;
            else if (byte == kEscapedEsc)
                decoded = kFrameEsc;
            else
                return kStatusBadFrame;
            escaped = false;
        } else if (byte == kFrameEnd) {
            // A delimiter after fewer decoded bytes than a header ends a bad frame.
            if (out < kHeaderSize)
                return kStatusBadFrame;
            packetLength = static_cast<std::uint16_t>(out);
            return 0;
        } else if (byte == kFrameEsc) {
            escaped = true;
            continue;
        }
        if (out == packet.size())
            return kStatusBadFrame;
        packet[out++] = decoded;
    }
    // Reached only when the frame has no closing delimiter.
    return kStatusBadFrame;
}

std::uint8_t VerifyPacket(const std::uint8_t* packet, std::uint16_t packetLength)
{
    if (packetLength < kHeaderSize + kCheckSize)
        return kStatusBadFrame;
    const int length = packetLength;
    // For a 12-byte packet the check covers bytes 0..9 and is stored in bytes 10..11.
    if (PacketCheck(packet, 0, length - 3) != core::GetU16(packet + length - 2))
        return kStatusBadCheck;
    // The result byte is the first payload byte, so it exists only when the
    // packet declares a payload and the received bytes hold all of it.
    const std::uint16_t payloadLength = core::GetU16(packet + kPayloadLengthOffset);
    if (payloadLength == 0 || payloadLength > packetLength - kHeaderSize - kCheckSize)
        return kStatusBadFrame;
    // A payload shorter than 3 bytes returns its first byte as the status; a longer payload
    // returns 0.
    if (payloadLength < 3)
        return packet[kResultOffset];
    return 0;
}

bool CutFrame(core::ProgrammerSlot& slot, std::uint16_t& position, std::uint16_t& frameLength)
{
    const auto& received = slot.receiveBuffer;
    auto& frame = slot.frameBuffer;
    std::uint16_t p = position;
    frameLength = 0;

    // Find the opening delimiter; of a doubled C0 the second one opens.
    bool opened = false;
    while (p < slot.rxCount && !opened) {
        if (received[p] != kFrameEnd) {
            ++p;
            continue;
        }
        frame[0] = kFrameEnd;
        frameLength = 1;
        ++p;
        // If the next byte is also a delimiter, the loop starts again there.
        opened = !(p < slot.rxCount && received[p] == kFrameEnd);
    }
    if (!opened) {
        position = p;
        frameLength = 0;
        return false;
    }

    std::size_t length = 1;
    while (p < slot.rxCount) {
        const std::uint8_t byte = received[p++];
        // Bytes beyond frameBuffer are counted but not stored, and frameLength is capped at the
        // buffer size.
        if (length < frame.size())
            frame[length] = byte;
        ++length;
        if (byte == kFrameEnd) {
            position = p;
            frameLength = static_cast<std::uint16_t>(std::min(length, frame.size()));
            return true;
        }
    }
    // A frame with no closing delimiter still moves position to rxCount and yields no frame.
    position = p;
    frameLength = 0;
    return false;
}

bool SendPacket(core::Station& station, int slot, std::uint16_t payloadLength)
{
    const std::size_t packetLength = kHeaderSize + std::size_t { payloadLength } + kCheckSize;
    core::SlotChannel* channel = station.channels[slot];
    // Nothing is sent when the packet is too long or the slot has no channel.
    if (packetLength > core::kLargestPacket || channel == nullptr)
        return false;
    core::ProgrammerSlot& state = station.shared.slots[slot];
    std::uint8_t* packet = state.packetBuffer.data();
    const int checkOffset = static_cast<int>(kHeaderSize + payloadLength);
    core::PutU16(packet + checkOffset, PacketCheck(packet, 0, checkOffset - 1));
    const std::uint16_t frameLength
        = EncodeFrame(packet, static_cast<std::uint16_t>(packetLength), state.transmitBuffer);
    return channel->SendData(state.transmitBuffer.data(), frameLength);
}

} // namespace vk::link
