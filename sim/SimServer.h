#pragma once

#include "sim/FrameCutter.h"
#include "sim/ProgrammerModel.h"
#include "sim/PtyPort.h"
#include "sim/WireFaults.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vk::sim {

// Everything that makes one simulated programmer.
struct PortSetup
{
    ModelSetup model;
    WireFaultSetup wire;
};

struct ServerSetup
{
    std::vector<PortSetup> ports;
    // Emulate the line: 1,000,000 baud, 8N2, 11 bits a byte, both ways.
    bool pace = false;
    // One line per request and answer on the log stream.
    bool verbose = false;
    std::uint32_t seed = 1;
    // Time between two chips of a stand-alone run.
    std::chrono::milliseconds chipInterval { 300 };
};

// Time one byte takes on the line at 1,000,000 baud with 11 bits a byte.
constexpr std::chrono::nanoseconds kLineByteTime { 11000 };
// How long a port that hangs up waits after its last answer was written.
constexpr std::chrono::milliseconds kHangUpLinger { 100 };

// The pty front end: one pseudo-terminal and one programmer model per port,
// all served by one thread that waits in ppoll. Answers and reports are
// queued with the time they are due (fault delays, erase time, pacing) and
// written when it comes.
class SimServer
{
public:
    SimServer(ServerSetup setup, std::ostream& log);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Opens every port's pty; false with a message when one fails.
    bool Open(std::string& error);
    std::vector<std::string> PortPaths() const;

    // Serves until Stop() is called or stopFd (when not negative) becomes
    // readable, as a signalfd does on SIGINT or SIGTERM.
    void Run(int stopFd = -1);
    // Callable from any thread, also before Run.
    void Stop();

    // Runs fn on port i's model under the lock the serving thread holds
    // while it works, so another thread may look while Run is going.
    template <class Fn> auto Inspect(std::size_t i, Fn fn) const
    {
        std::lock_guard lock(mutex_);
        return fn(static_cast<const ProgrammerModel&>(ports_.at(i)->model));
    }
    std::size_t PortCount() const { return ports_.size(); }
    // True once port i has hung up (fault) and its pty is gone.
    bool HungUp(std::size_t i) const;

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk
    {
        Clock::time_point due;
        Bytes bytes;
        std::size_t written = 0;
    };
    struct Port
    {
        Port(const PortSetup& setup, std::uint32_t seed)
            : model(setup.model)
            , faults(setup.wire, seed)
        { }
        PtyPort pty;
        ProgrammerModel model;
        WireFaults faults;
        FrameCutter cutter;
        std::uint32_t requests = 0;
        std::deque<Chunk> output;
        bool writeBlocked = false;
        bool hangUpWhenSent = false;
        // When the last answer has been written: the pty closes a moment
        // later, because a closing master discards what is still unread.
        std::optional<Clock::time_point> hangUpAt;
        bool hungUp = false;
        Clock::time_point rxFreeAt {};
        Clock::time_point txFreeAt {};
        std::optional<Clock::time_point> nextChipAt;
    };

    void Receive(std::size_t i, Clock::time_point now);
    void OnFrame(std::size_t i, const Bytes& frame, Clock::time_point complete);
    void Queue(Port& port, const Bytes& bytes, Clock::time_point earliest);
    void Flush(std::size_t i, Clock::time_point now);
    void RunStandalone(std::size_t i, Clock::time_point now);
    std::optional<Clock::time_point> NextDue(const Port& port) const;
    void LogExchange(std::size_t i, const Bytes& frame, const std::optional<Answer>& answer,
        const Outgoing& out);

    ServerSetup setup_;
    std::ostream& log_;
    std::vector<std::unique_ptr<Port>> ports_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    mutable std::mutex mutex_; //!< Protects ports_' models and queues while Run works on them.
};

} // namespace vk::sim
