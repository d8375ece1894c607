/*
 * Checks the identity answer to a probe. CheckIdentity first rejects anything that
 * IsIdentityPacket does not accept, or that declares no payload. It then collects the printable
 * text from byte 28, bounded by both the declared length and the received length, and requires it
 * to begin with the expected name. Only after that, and only when asked, does it cut the version
 * token with VersionToken and compare it with OlderThan.
 */
#include "link/Identity.h"

#include "core/ByteOrder.h"

#include <algorithm>

namespace vk::link {

namespace {

constexpr std::size_t kIdentityTextOffset = 28;
constexpr std::size_t kVersionTokenMax = 8;

} // namespace

std::string VersionToken(const std::string& text)
{
    // Starts at 1 so that text[i - 1] exists; a "V" at the very start of the text is never taken
    // as a token.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != 'V' || text[i - 1] != ' ')
            continue;
        std::size_t end = i;
        // The token stops at a blank, a comma or the end of the text, and holds at most 8
        // characters. "Ab V1.06,x" gives "V1.06".
        while (end < text.size() && text[end] != ' ' && text[end] != ',' && end - i < kVersionTokenMax)
            ++end;
        return text.substr(i, end - i);
    }
    return {};
}

bool OlderThan(const std::string& token, const std::array<std::uint8_t, 8>& required)
{
    // Only the characters both sides have are compared, so a shorter token with an equal prefix is
    // not older: "V1.1" against "V1.10" stops after 4 characters and gives false.
    for (std::size_t i = 0; i < token.size() && i < required.size(); ++i) {
        const auto have = static_cast<std::uint8_t>(token[i]);
        // A 0 in the requirement ends the comparison as equal, so a requirement shorter than 8
        // characters is padded with zeros.
        if (have == 0 || required[i] == 0)
            return false;
        if (have != required[i])
            return have < required[i];
    }
    return false;
}

bool IsIdentityPacket(const std::uint8_t* packet, std::size_t packetLength)
{
    return packetLength >= 8 && packet[0] == 0xA3 && packet[1] == 0xA5 && packet[2] == 0x35;
}

IdentityCheck CheckIdentity(const std::uint8_t* packet, std::size_t packetLength, const std::string& expectedName,
    bool checkVersion, const std::array<std::uint8_t, 8>& requiredVersion)
{
    IdentityCheck check;
    if (!IsIdentityPacket(packet, packetLength))
        return check;
    const std::size_t declared = core::GetU16(packet + 6);
    if (declared == 0)
        return check;

    // n + 1 bytes from byte 28, unprintable bytes read as 0; the text ends at
    // the first 0 (and at the end of what was received).
    const std::size_t end = std::min(packetLength, kIdentityTextOffset + declared + 1);
    for (std::size_t i = kIdentityTextOffset; i < end; ++i) {
        const std::uint8_t byte = packet[i];
        if (byte < 0x20 || byte > 0x7F)
            break;
        check.text.push_back(static_cast<char>(byte));
    }

    // A text shorter than the name fails this test, while an empty expected name matches any text.
    if (check.text.compare(0, expectedName.size(), expectedName) != 0) {
        check.result = IdentityResult::NameMismatch;
        return check;
    }
    const bool older = checkVersion && OlderThan(VersionToken(check.text), requiredVersion);
    check.result = older ? IdentityResult::OlderVersion : IdentityResult::Match;
    return check;
}

} // namespace vk::link
