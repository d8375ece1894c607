#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vk::link {

// The identity a programmer running this station's firmware answers with,
// and the other known identity (a programmer that needs this firmware).
constexpr const char* kIdentityName = "VelkorGengX-KFX";
constexpr const char* kOtherIdentityName = "VelkorGengX";

enum class IdentityResult { Match, OlderVersion, NameMismatch, NotIdentity };

struct IdentityCheck
{
    IdentityResult result = IdentityResult::NotIdentity;
    std::string text; // the identity text, for the panel and the log
};

// Reads the identity packet of a probe answer (bytes 0..2 A3 A5 35, text
// from byte 28) and compares it with the expected name and, when asked,
// the version token with the required version (by character codes: V1.10
// is older than V1.9). Reads nothing past packetLength.
// The version token of an identity text ("V1.06" of "VelkorGengX-KFX
// V1.06"): from the first "V" right after a blank up to the next blank or
// comma, at most 8 characters; empty without such a "V".
std::string VersionToken(const std::string& text);

// The token is older than the required version (by character codes). An
// empty token, or an all-zero requirement, is never older.
bool OlderThan(const std::string& token, const std::array<std::uint8_t, 8>& required);

// The packet is a probe answer (bytes 0..2 A3 A5 35), whatever its text.
bool IsIdentityPacket(const std::uint8_t* packet, std::size_t packetLength);

IdentityCheck CheckIdentity(const std::uint8_t* packet, std::size_t packetLength, const std::string& expectedName,
    bool checkVersion, const std::array<std::uint8_t, 8>& requiredVersion);

} // namespace vk::link
