/*
 * Formats and parses the remote control's address text. ParseRemoteAddress first checks for a
 * "unix:" prefix. Otherwise it splits the text at its last colon into host and port, strips
 * brackets from the host, checks the port with PortNumber and refuses any whitespace. Text writes
 * an address back in the same forms, bracketing a host that contains a colon.
 */
#include "link/RemoteAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vk::link {

namespace {

// Takes only the whole text as a decimal number from 0 to 65535. "", "80a" and "70000" all give
// nothing; "0" is a valid port.
std::optional<std::uint16_t> PortNumber(const std::string& text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::string RemoteAddress::Text() const
{
    if (kind == Kind::Unix)
        return "unix:" + path;
    // A colon can only be in an IPv6 host. So "::1" with port 5025 is written as "[::1]:5025",
    // which ParseRemoteAddress reads back.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<RemoteAddress> ParseRemoteAddress(const std::string& text, std::string& error)
{
    RemoteAddress address;
    if (text.starts_with("unix:")) {
        address.kind = RemoteAddress::Kind::Unix;
        // Drops the five characters of "unix:".
        address.path = text.substr(5);
        if (address.path.empty()) {
            error = "\"" + text + "\" names no socket path after unix:";
            return std::nullopt;
        }
        return address;
    }
    // The last colon is the split point, so "[::1]:5025" gives host "[::1]" and port "5025". With
    // no colon the whole text is the port and the host stays empty.
    const auto colon = text.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    // An IPv6 address stands in brackets; anywhere else they, and a colon,
    // make no host.
    bool badHost = false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else
        badHost = host.find_first_of("[]:") != std::string::npos;
    const std::optional<std::uint16_t> number = PortNumber(port);
    // Whitespace anywhere refuses the text, so " 80" is not port 80.
    const bool blank = std::any_of(text.begin(), text.end(),
        [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    if (!number || badHost || blank) {
        error = "\"" + text
            + "\" is not an address: use HOST:PORT (e.g. 127.0.0.1:5025), PORT, or unix:PATH";
        return std::nullopt;
    }
    // An empty host (":80" or "80") keeps the default 127.0.0.1.
    if (!host.empty())
        address.host = host;
    address.port = *number;
    return address;
}

} // namespace vk::link
