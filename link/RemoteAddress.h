#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vk::link {

// Where the remote control listens: a TCP port on a host, or a unix-domain
// socket (a path).
struct RemoteAddress
{
    enum class Kind { Tcp, Unix };
    Kind kind = Kind::Tcp;
    std::string host = "127.0.0.1"; // TCP: a name or a numeric address
    std::uint16_t port = 0; // TCP: 0 lets the system choose
    std::string path; // unix-domain

    // "127.0.0.1:5025", "[::1]:5025", "unix:/run/vk.sock".
    std::string Text() const;
};

// Reads "HOST:PORT", "[IPv6]:PORT", ":PORT" or "PORT" (host 127.0.0.1), or
// "unix:PATH". Nothing with error set when the text is none of these.
std::optional<RemoteAddress> ParseRemoteAddress(const std::string& text, std::string& error);

} // namespace vk::link
