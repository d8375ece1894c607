#pragma once

#include "core/SharedState.h"
#include "core/Station.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vk::link {

// SLIP byte stuffing.
constexpr std::uint8_t kFrameEnd = 0xC0;
constexpr std::uint8_t kFrameEsc = 0xDB;
constexpr std::uint8_t kEscapedEnd = 0xDC;
constexpr std::uint8_t kEscapedEsc = 0xDD;
constexpr std::size_t kFillBytes = 5;

// Packet layout: command, param (16), modelCode, chipSeries, chipVariant,
// payloadLength (16), payload, check (16); little endian.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kCheckSize = 2;
constexpr std::size_t kPayloadLengthOffset = 6;
constexpr std::size_t kResultOffset = 8;

// Status of a frame that cannot be decoded; result of a check mismatch.
constexpr std::uint8_t kStatusBadFrame = 0x20;
constexpr std::uint8_t kStatusBadCheck = 0x23;

// Check value of bytes[first..last] (inclusive); 0 when last < first.
std::uint16_t PacketCheck(const std::uint8_t* bytes, int first, int last);

// Plain 16-bit sum of the bytes (the configuration block carries it).
std::uint16_t BlockSum(const std::uint8_t* bytes, std::size_t count);

// Writes C0, the escaped packet, C0 and five FF into frame; returns the
// frame length, or 0 (nothing written) when frame cannot hold the worst
// case of 2 * length + 7 bytes.
std::uint16_t EncodeFrame(const std::uint8_t* packet, std::uint16_t length, std::span<std::uint8_t> frame);

// Decodes one cut frame into packet. Returns 0 with packetLength set when a
// whole packet of at least 8 bytes came out; otherwise kStatusBadFrame with
// packetLength 0 (bad escape, no closing delimiter, too short, or longer
// than the packet buffer).
std::uint8_t DecodeFrame(
    std::span<const std::uint8_t> frame, std::span<std::uint8_t> packet, std::uint16_t& packetLength);

// The result a response carries: kStatusBadCheck when the check located
// from the received length does not match; otherwise byte 8 when the
// payloadLength field is below 3, else 0. kStatusBadFrame, never a success,
// for a packet too short to hold a header and a check, one that declares no
// payload (it has no result byte), and one whose payloadLength claims more
// bytes than were received.
std::uint8_t VerifyPacket(const std::uint8_t* packet, std::uint16_t packetLength);

// Cuts the next complete frame out of the slot's receiveBuffer, searching
// from position (advanced past the frame), into frameBuffer. False when no
// complete frame lies between position and rxCount. A frame longer than
// frameBuffer is consumed whole but kept only up to the buffer's size, so
// it has no closing delimiter and fails to decode.
bool CutFrame(core::ProgrammerSlot& slot, std::uint16_t& position, std::uint16_t& frameLength);

// The sending steps shared by every command: the packet of 10 + N bytes has
// been assembled in the slot's packetBuffer up to its payload; store its
// check, escape it into transmitBuffer and queue it on the slot's channel.
// Returns the channel's write result (false without a channel, or when the
// payload does not fit a packet).
bool SendPacket(core::Station& station, int slot, std::uint16_t payloadLength);

} // namespace vk::link
