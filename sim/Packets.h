#pragma once

#include "sim/Protocol.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vk::sim {

// A request as the programmer sees it after framing and check: the header
// fields and the payload. The payload points into the decoded packet.
struct Request
{
    std::uint8_t command = 0;
    std::uint16_t param = 0;
    std::array<std::uint8_t, 3> chipBytes {};
    std::uint16_t payloadLength = 0;
    std::span<const std::uint8_t> payload;
    // The whole decoded packet, for the commands that use header bytes 1..5
    // for something other than the parameter and the chip bytes.
    std::span<const std::uint8_t> packet;
};

// Builds a packet: the 8-byte header, the payload and its check value.
Bytes MakePacket(std::uint8_t command, std::uint16_t param,
    const std::array<std::uint8_t, 3>& chipBytes, std::span<const std::uint8_t> payload);

// The answer to a request that carries only a result code.
Bytes ResultAnswer(const Request& request, std::uint8_t code);

// The answer to a request that carries data from byte 8 on.
Bytes DataAnswer(const Request& request, std::span<const std::uint8_t> data);

// The identity packet that answers a link probe: A3 A5 35, the model code,
// a 64-byte payload whose text (zero-terminated) starts at packet byte 28.
// The text is cut to 43 characters so its terminator stays in the payload.
Bytes IdentityAnswer(const std::string& text);

// An 8-byte stand-alone status report whose bytes sum to 0 modulo 256.
Bytes MakeReport(
    std::uint8_t phaseCode, std::uint8_t subCode, std::uint16_t first, std::uint16_t second);

// The frame that carries a packet on the line (delimiters, stuffing, fill).
Bytes FrameOf(std::span<const std::uint8_t> packet);

// The raw link probe frame, which has neither header nor check.
constexpr std::array<std::uint8_t, 5> kLinkProbeFrame = { 0xC0, 0xA3, 0xA5, 0x35, 0xC0 };
constexpr std::size_t kIdentityTextOffset = 28;
constexpr std::size_t kIdentityPayloadLength = 64;

} // namespace vk::sim
