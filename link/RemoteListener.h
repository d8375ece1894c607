#pragma once

#include "core/EventSink.h"
#include "link/RemoteAddress.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vk::link {

// The remote control's socket: one controller at a time on a TCP port or a
// unix-domain socket. A thread of its own accepts, cuts the controller's
// bytes into lines at LF (a CR before it is dropped) and posts each line
// through the EventSink, as the serial channel posts its bytes; every
// handler runs on the UI thread. Replies are queued by the UI thread and
// written by the socket thread, so a slow controller never holds the
// station up, and one that stops reading is dropped once kMaxPending bytes
// wait for it.
//
// A second controller gets kBusyLine and is closed. A line longer than
// kMaxLine is handed over cut to kMaxLine + 1 bytes (the handler can tell
// it is too long) and the rest of it, up to its LF, is skipped.
//
// Each connection has a number of its own; events carry it and Send and
// Close name it, so nothing of one controller reaches the next.
class RemoteListener
{
public:
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxPending = 1 << 20;
    static constexpr const char* kBusyLine = "#NACK BUSY another controller is connected";

    struct Handlers
    {
        std::function<void(std::uint64_t connection, const std::string& peer)> connected;
        std::function<void(std::uint64_t connection, std::string line)> line;
        // The controller hung up, was dropped, or was closed by Close.
        std::function<void(std::uint64_t connection)> disconnected;
    };

    RemoteListener(core::EventSink& sink, Handlers handlers);
    // Stops the thread and closes every socket; events still queued are
    // dropped. A unix-domain socket's file is removed.
    ~RemoteListener();
    RemoteListener(const RemoteListener&) = delete;
    RemoteListener& operator=(const RemoteListener&) = delete;

    // Binds, listens and starts the thread. onlyLoopback refuses an address
    // that is reachable from other machines. Returns why it cannot listen;
    // empty when it listens.
    std::string Listen(const RemoteAddress& address, bool onlyLoopback);
    // The address listened on (the port the system chose for port 0).
    const RemoteAddress& Bound() const { return bound_; }

    // Queues a line (LF added) for the connection; nothing when it is gone.
    void Send(std::uint64_t connection, const std::string& line);
    // Closes the connection once the lines queued for it are written.
    void Close(std::uint64_t connection);

private:
    struct Client;
    void Run();
    void Accept();
    // False when the controller is gone.
    bool ReadFrom(Client& client);
    // Hands the line received so far to the UI thread.
    void PostLine(Client& client);
    bool WriteTo(Client& client);
    void Drop(Client& client);
    void Wake();
    template <class Fn> void PostEvent(Fn deliver);

    core::EventSink& sink_;
    std::shared_ptr<Handlers> handlers_;
    RemoteAddress bound_;
    int listenFd_ = -1;
    int wakeFd_ = -1; // eventfd: replies queued, a close asked, or stop
    std::thread thread_;
    std::atomic<bool> stop_ { false };
    std::uint64_t lastNumber_ = 0; // the socket thread's alone

    std::mutex mutex_; //!< Protects connection_, pending_, closeAsked_ and overflow_.
    std::uint64_t connection_ = 0; // the connected controller's number; 0: none
    std::string pending_; // bytes queued for it, not yet written
    bool closeAsked_ = false;
    bool overflow_ = false; // it stopped reading: drop it
};

} // namespace vk::link
