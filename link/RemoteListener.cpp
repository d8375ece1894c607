/*
 * Serves one remote controller on a TCP or unix-domain socket. Listen binds the socket and starts
 * a thread running Run. Run polls the wake eventfd, the listening socket and the current client,
 * and cuts the client's bytes into lines that PostEvent hands to the EventSink. Send and Close,
 * called from other threads, change pending_, closeAsked_ and overflow_ under mutex_ and then call
 * Wake so Run polls again. WriteTo drains pending_, and Drop closes the client and resets that
 * shared state. Connection numbers let Send and Close ignore calls meant for a controller that has
 * already gone.
 */
#include "link/RemoteListener.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <tuple>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vk::link {

namespace {

// Reads errno, so it must be called before anything else can change it.
std::string SystemError(const std::string& what)
{
    return what + " (" + std::strerror(errno) + ")";
}

// For IPv4, any 127.x.x.x counts as loopback. For IPv6, ::1 counts, and so does an IPv4-mapped
// address whose first IPv4 byte is 127. Every other family gives false.
bool IsLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a))
            return a.s6_addr[12] == 127;
        return IN6_IS_ADDR_LOOPBACK(&a);
    }
    return false;
}

// "127.0.0.1" or "::1" and the port of an inet address.
std::pair<std::string, std::uint16_t> NumericHost(const sockaddr* address)
{
    // Sized for either family's text. Zeroing it keeps it a valid empty string even if inet_ntop
    // fails.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        return { text, ntohs(a->sin6_port) };
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return { text, ntohs(a->sin_port) };
}

std::string PeerText(const sockaddr_storage& peer)
{
    // A unix-domain peer has no numeric address to show.
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)
        return "a local socket";
    RemoteAddress address;
    std::tie(address.host, address.port) = NumericHost(reinterpret_cast<const sockaddr*>(&peer));
    // Going through Text brackets an IPv6 peer, e.g. "[::1]:40000".
    return address.Text();
}

} // namespace

// Only the socket thread touches this.
struct RemoteListener::Client
{
    int fd = -1;
    // Taken from ++lastNumber_, so it starts at 1 and never equals connection_'s "none" value of
    // 0.
    std::uint64_t number = 0;
    std::string input; // the line being received
    bool skipping = false; // the rest of an over-long line, up to its LF
};

RemoteListener::RemoteListener(core::EventSink& sink, Handlers handlers)
    : sink_(sink)
    , handlers_(std::make_shared<Handlers>(std::move(handlers)))
{ }

RemoteListener::~RemoteListener()
{
    // stop_ and Wake come before join so that Run's poll returns and the loop ends. The sockets
    // are closed only after the thread has ended.
    if (thread_.joinable()) {
        stop_ = true;
        Wake();
        thread_.join();
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    // listenFd_ keeps its value after close, so the socket file is removed only when this object
    // actually listened.
    if (listenFd_ >= 0 && bound_.kind == RemoteAddress::Kind::Unix)
        ::unlink(bound_.path.c_str());
}

std::string RemoteListener::Listen(const RemoteAddress& address, bool onlyLoopback)
{
    // Each object listens at most once.
    if (listenFd_ >= 0)
        return "already listening on " + bound_.Text();
    int fd = -1;
    bound_ = address;
    if (address.kind == RemoteAddress::Kind::Unix) {
        sockaddr_un local {};
        local.sun_family = AF_UNIX;
        // The path plus its terminating NUL must fit in sun_path; memcpy copies size + 1 bytes to
        // include the NUL.
        if (address.path.size() >= sizeof local.sun_path)
            return "the socket path \"" + address.path + "\" is longer than the system allows";
        std::memcpy(local.sun_path, address.path.c_str(), address.path.size() + 1);
        // A socket file left by a station that ended without removing it is
        // taken over; one that a running station answers on is not.
        struct stat status
        {
        };
        // lstat does not follow a symlink at the path, so a symlink there counts as "not a
        // socket".
        if (::lstat(address.path.c_str(), &status) == 0) {
            if (!S_ISSOCK(status.st_mode))
                return "\"" + address.path + "\" exists and is not a socket";
            // A successful connect means some program accepts on the file. A refused connect means
            // the file is left over, and it is removed so that bind can create it again.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool answered = probe >= 0
                && ::connect(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
            if (probe >= 0)
                ::close(probe);
            if (answered)
                return "another program listens on \"" + address.path + "\"";
            ::unlink(address.path.c_str());
        }
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            // The message is built before close so that it reports errno from socket or bind.
            const std::string error = SystemError("cannot bind \"" + address.path + "\"");
            if (fd >= 0)
                ::close(fd);
            return error;
        }
    } else {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(address.port);
        if (const int error = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
            error != 0)
            return "cannot find the host \"" + address.host + "\" (" + ::gai_strerror(error) + ")";
        // Only the first address getaddrinfo returns is checked and bound.
        const bool loopback = IsLoopback(found->ai_addr);
        if (onlyLoopback && !loopback) {
            ::freeaddrinfo(found);
            return address.Text()
                + " can be reached from other machines: set Token= in the [Remote] section of "
                  "ConfigVkg.ini, or listen on 127.0.0.1";
        }
        fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        // Lets a restarted listener bind a port that still holds connections from an earlier run
        // in TIME_WAIT.
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
            const std::string error = SystemError("cannot bind " + address.Text());
            if (fd >= 0)
                ::close(fd);
            ::freeaddrinfo(found);
            return error;
        }
        ::freeaddrinfo(found);
        sockaddr_storage local {};
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        std::tie(bound_.host, bound_.port) = NumericHost(reinterpret_cast<const sockaddr*>(&local));
    }
    if (::listen(fd, 4) != 0) {
        const std::string error = SystemError("cannot listen on " + address.Text());
        ::close(fd);
        return error;
    }
    // Non-blocking, so neither Wake's write nor Run's read ever blocks. The counter adds up, so
    // one read clears every wake that came before it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const std::string error = SystemError("cannot listen on " + address.Text());
        ::close(fd);
        return error;
    }
    // listenFd_ is set only on success, so after a failed Listen another attempt is still allowed.
    listenFd_ = fd;
    thread_ = std::thread([this] { Run(); });
    return {};
}

void RemoteListener::Send(std::uint64_t connection, const std::string& line)
{
    {
        std::lock_guard lock(mutex_);
        // A line for an earlier connection, or one sent after the queue has overflowed, is
        // discarded.
        if (connection != connection_ || overflow_)
            return;
        // With kMaxPending at 1048576, a 100-byte line (101 bytes with its LF) still fits while
        // pending_ holds up to 1048475 bytes. Beyond that the line is not queued, and overflow_
        // makes Run drop the client on its next pass.
        if (pending_.size() + line.size() + 1 > kMaxPending) {
            overflow_ = true;
        } else {
            pending_ += line;
            pending_ += '\n';
        }
    }
    Wake();
}

void RemoteListener::Close(std::uint64_t connection)
{
    {
        std::lock_guard lock(mutex_);
        if (connection != connection_)
            return;
        // Run acts on this only once pending_ is empty, so the replies already queued go out
        // first.
        closeAsked_ = true;
    }
    Wake();
}

void RemoteListener::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

template <class Fn> void RemoteListener::PostEvent(Fn deliver)
{
    // The weak_ptr lets an event that runs after the listener is destroyed find no handlers and do
    // nothing.
    sink_.Post(
        [handlers = std::weak_ptr<Handlers>(handlers_), deliver = std::move(deliver)]() mutable {
            if (const std::shared_ptr<Handlers> alive = handlers.lock())
                deliver(*alive);
        });
}

void RemoteListener::Run()
{
    std::optional<Client> client;
    while (!stop_) {
        // The array is rebuilt each pass with revents at 0, so after an EINTR the checks below see
        // no events.
        pollfd fds[3] = { { wakeFd_, POLLIN, 0 }, { listenFd_, POLLIN, 0 }, { -1, 0, 0 } };
        if (client) {
            std::lock_guard lock(mutex_);
            // POLLOUT is asked for only while bytes are waiting; otherwise poll would return at
            // once on every pass.
            fds[2] = { client->fd, static_cast<short>(pending_.empty() ? POLLIN : POLLIN | POLLOUT),
                0 };
        }
        if (::poll(fds, client ? 3 : 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading resets the counter to 0, so the next poll blocks again.
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        }
        // Checked after every poll, so a wake from the destructor ends the loop before any accept.
        if (stop_)
            break;
        if (fds[1].revents & POLLIN) {
            sockaddr_storage peer {};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0 && client) {
                // One controller at a time: the newcomer is told and closed.
                const std::string busy = std::string(kBusyLine) + "\n";
                [[maybe_unused]] const ssize_t sent
                    = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(fd);
            } else if (fd >= 0) {
                // Replies are short lines that must go out at once, not
                // wait for the controller's acknowledgement of the last.
                if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) {
                    const int yes = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                }
                // Only this thread changes lastNumber_.
                client = Client { fd, ++lastNumber_, {}, false };
                {
                    std::lock_guard lock(mutex_);
                    // From here on Send and Close accept this number.
                    connection_ = client->number;
                    pending_.clear();
                    closeAsked_ = false;
                    overflow_ = false;
                }
                // The peer's text is built here on the socket thread, and the event carries its
                // own copy.
                PostEvent([number = client->number, peer = PeerText(peer)](Handlers& h) {
                    if (h.connected)
                        h.connected(number, peer);
                });
            }
        }
        if (!client)
            continue;
        // POLLHUP and POLLERR count as readable so that the read sees 0 or an error and the client
        // ends.
        const bool readable = fds[2].revents & (POLLIN | POLLHUP | POLLERR);
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            dropped = overflow_;
        }
        // An overflow drops the client before anything else. WriteTo runs on every pass, even
        // without POLLOUT; with nothing queued, or a full socket (EAGAIN), it still returns true.
        if (dropped || (readable && !ReadFrom(*client)) || !WriteTo(*client)) {
            Drop(*client);
            client.reset();
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            dropped = closeAsked_ && pending_.empty();
        }
        if (dropped) {
            Drop(*client);
            client.reset();
        }
    }
    // A client still connected at stop is dropped; its disconnected event reaches handlers only if
    // they still exist.
    if (client)
        Drop(*client);
}

bool RemoteListener::ReadFrom(Client& client)
{
    char buffer[4096];
    // One read per pass. Bytes left in the socket keep poll reporting POLLIN, so they are read on
    // later passes.
    const ssize_t count = ::read(client.fd, buffer, sizeof buffer);
    if (count == 0)
        return false;
    if (count < 0)
        return errno == EAGAIN || errno == EINTR;
    for (ssize_t i = 0; i < count; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
            if (!client.skipping) {
                // A CR is removed only directly before the LF: "ABC\r\n" gives "ABC".
                if (!client.input.empty() && client.input.back() == '\r')
                    client.input.pop_back();
                PostLine(client);
            }
            client.input.clear();
            client.skipping = false;
            continue;
        }
        if (client.skipping)
            continue;
        client.input.push_back(c);
        // Room for the longest line and its CR; past that the line is
        // handed over cut, one byte too long, and the rest is skipped.
        if (client.input.size() > kMaxLine + 1) {
            // With kMaxLine at 4096, this fires at 4098 bytes and keeps 4097, so the handler sees
            // one byte more than kMaxLine.
            client.input.resize(kMaxLine + 1);
            PostLine(client);
            client.skipping = true;
        }
    }
    return true;
}

void RemoteListener::PostLine(Client& client)
{
    PostEvent([number = client.number, line = std::move(client.input)](Handlers& h) mutable {
        if (h.line)
            h.line(number, std::move(line));
    });
    // The moved-from string is in an unspecified state; clearing it starts the next line empty.
    client.input.clear();
}

bool RemoteListener::WriteTo(Client& client)
{
    // The lock is held across send. MSG_DONTWAIT keeps send from blocking while the lock is held.
    std::lock_guard lock(mutex_);
    if (pending_.empty())
        return true;
    const ssize_t sent
        = ::send(client.fd, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // A partial send removes only the bytes that went out; the rest wait for the next POLLOUT.
    pending_.erase(0, static_cast<std::size_t>(sent));
    return true;
}

void RemoteListener::Drop(Client& client)
{
    ::close(client.fd);
    {
        std::lock_guard lock(mutex_);
        // Resetting connection_ to 0 makes Send and Close refuse the old number, and the next
        // client starts with empty state.
        connection_ = 0;
        pending_.clear();
        closeAsked_ = false;
        overflow_ = false;
    }
    PostEvent([number = client.number](Handlers& h) {
        if (h.disconnected)
            h.disconnected(number);
    });
}

} // namespace vk::link
