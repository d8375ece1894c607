/*
 * Serves every simulated programmer from one thread. ppoll waits on each open pty master, a
 * wake-up pipe and an optional stop descriptor, with a timeout set by the earliest timed event of
 * any port. Received bytes are cut into frames and answered by the port's model. Each answer is
 * shaped by its faults and queued as chunks carrying a due time, and Flush writes them when that
 * time comes. RunStandalone queues a chip's reports on its own timer. The mutex guards the ports
 * during each pass but is not held during ppoll, so Inspect and HungUp can run from other threads.
 */
#include "sim/SimServer.h"

#include "core/Format.h"
#include "link/Framing.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vk::sim {

namespace {

// Paced output goes out in small pieces, each when the line would have
// carried it, so the receiver sees bytes arrive over time.
constexpr std::size_t kPacedChunk = 64;

// Log text for a received frame: the link probe by exact match, otherwise the command byte, the
// parameter from bytes 1..2 and the payload length from bytes 6..7. A frame that does not decode
// is described only by its size.
std::string Describe(const Bytes& frame)
{
    if (std::equal(frame.begin(), frame.end(), kLinkProbeFrame.begin(), kLinkProbeFrame.end()))
        return "link probe";
    Bytes packet(frame.size());
    std::uint16_t length = 0;
    if (link::DecodeFrame(frame, packet, length) != 0)
        return core::Format("garbled frame of %d bytes", static_cast<int>(frame.size()));
    return core::Format("command 0x%0.2x param 0x%0.4x, %d payload bytes", packet[0],
        core::GetU16(&packet[1]), static_cast<int>(core::GetU16(&packet[6])));
}

std::string DescribeAnswer(const Answer& answer)
{
    const Bytes& p = answer.packet;
    const std::uint16_t length = core::GetU16(&p[link::kPayloadLengthOffset]);
    // Answers starting with 0xA3 carry identity text at kIdentityTextOffset, which is printed as a
    // C string.
    if (p[0] == 0xA3)
        return "identity \"" + std::string(reinterpret_cast<const char*>(&p[kIdentityTextOffset]))
            + "\"";
    // A payload shorter than 3 bytes is shown by its result byte; longer ones only by their
    // length.
    if (length < 3)
        return core::Format("result 0x%0.2x", p[link::kResultOffset]);
    return core::Format("%d data bytes", static_cast<int>(length));
}

} // namespace

SimServer::SimServer(ServerSetup setup, std::ostream& log)
    : setup_(std::move(setup))
    , log_(log)
{
    // Each port's faults get the seed plus its index, so ports with the same setup draw different
    // faults; with seed 1, three ports get 1, 2 and 3.
    for (std::size_t i = 0; i < setup_.ports.size(); ++i)
        ports_.push_back(
            std::make_unique<Port>(setup_.ports[i], setup_.seed + static_cast<std::uint32_t>(i)));
    // The pipe lets Stop wake ppoll from another thread, and O_NONBLOCK keeps that write from
    // waiting. If pipe2 fails, both ends stay -1 and Open reports it.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

SimServer::~SimServer()
{
    if (wakeRead_ >= 0)
        close(wakeRead_);
    if (wakeWrite_ >= 0)
        close(wakeWrite_);
}

bool SimServer::Open(std::string& error)
{
    if (wakeRead_ < 0) {
        error = "cannot create the wake-up pipe";
        return false;
    }
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        // Ports open in order; the first failure is prefixed with its 1-based port number, and
        // ports opened before it stay open.
        if (!ports_[i]->pty.Open(error)) {
            error = core::Format("port %d: ", static_cast<int>(i + 1)) + error;
            return false;
        }
    }
    return true;
}

std::vector<std::string> SimServer::PortPaths() const
{
    std::vector<std::string> paths;
    for (const auto& port : ports_)
        paths.push_back(port->pty.Path());
    return paths;
}

bool SimServer::HungUp(std::size_t i) const
{
    std::lock_guard lock(mutex_);
    return ports_.at(i)->hungUp;
}

void SimServer::Stop()
{
    // Any byte in the pipe ends Run. The byte is never read, so the pipe stays readable.
    const char byte = 1;
    [[maybe_unused]] const auto written = write(wakeWrite_, &byte, 1);
}

std::optional<SimServer::Clock::time_point> SimServer::NextDue(const Port& port) const
{
    std::optional<Clock::time_point> due;
    // Queued output counts only while writes are accepted; a blocked port waits for POLLOUT
    // instead of a timeout.
    if (!port.output.empty() && !port.writeBlocked)
        due = port.output.front().due;
    for (const auto& other : { port.nextChipAt, port.hangUpAt }) {
        if (other && (!due || *other < *due))
            due = other;
    }
    return due;
}

void SimServer::Run(int stopFd)
{
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        // Slots 0 and 1 are fixed, so port entries start at index 2, and owners maps each of them
        // back to its port index.
        fds.push_back({ wakeRead_, POLLIN, 0 });
        fds.push_back({ stopFd, POLLIN, 0 }); // a negative fd is ignored by ppoll
        std::optional<Clock::time_point> deadline;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < ports_.size(); ++i) {
                const Port& port = *ports_[i];
                if (!port.pty.IsOpen())
                    continue;
                fds.push_back({ port.pty.Master(),
                    static_cast<short>(POLLIN | (port.writeBlocked ? POLLOUT : 0)), 0 });
                owners.push_back(i);
                const auto due = NextDue(port);
                if (due && (!deadline || *due < *deadline))
                    deadline = due;
            }
        }
        timespec wait {};
        timespec* timeout = nullptr;
        if (deadline) {
            // A deadline already past is clamped to zero so ppoll returns at once; with no
            // deadline it waits without limit. For example, 2.5 ms left gives tv_sec 0 and tv_nsec
            // 2500000.
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &wait;
        }
        // EINTR leads to a fresh pass; any other error ends Run.
        if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR)
            return;
        // ppoll leaves revents at zero for a negative stopFd, so only real wake-ups end the loop
        // here.
        if ((fds[0].revents | fds[1].revents) != 0)
            return;

        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (std::size_t f = 2; f < fds.size(); ++f) {
            Port& port = *ports_[owners[f - 2]];
            if (fds[f].revents & POLLOUT)
                port.writeBlocked = false;
            if (fds[f].revents & POLLIN)
                Receive(owners[f - 2], now);
        }
        // Every port gets its stand-alone and flush step on each pass, with the clock read anew,
        // so time spent receiving is counted.
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            RunStandalone(i, Clock::now());
            Flush(i, Clock::now());
        }
    }
}

void SimServer::Receive(std::size_t i, Clock::time_point now)
{
    Port& port = *ports_[i];
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = read(port.pty.Master(), buffer, sizeof buffer);
        // The held slave keeps end-of-file and EIO away, so a negative or zero count means the
        // data has run out.
        if (got <= 0)
            return; // EAGAIN: all read; the held slave keeps EOF and EIO away
        auto complete = now;
        if (setup_.pace) {
            // With pacing, a read is taken to finish after the bytes before it have crossed the
            // line. 100 bytes on an idle line complete at now + 1.1 ms.
            port.rxFreeAt = std::max(port.rxFreeAt, now) + got * kLineByteTime;
            complete = port.rxFreeAt;
        }
        for (const Bytes& frame :
            port.cutter.Feed(std::span(buffer, static_cast<std::size_t>(got)))) {
            OnFrame(i, frame, complete);
            // OnFrame can close the pty through a hang-up flush; reading stops then.
            if (!port.pty.IsOpen())
                return;
        }
    }
}

void SimServer::OnFrame(std::size_t i, const Bytes& frame, Clock::time_point complete)
{
    Port& port = *ports_[i];
    // Once a hang-up has been decided, later frames are neither counted nor answered.
    if (port.hangUpWhenSent)
        return; // hanging up: nothing more is answered
    ++port.requests;
    const std::optional<Answer> answer = port.model.OnFrame(frame);
    const Outgoing out = port.faults.Shape(port.requests, answer);
    if (setup_.verbose)
        LogExchange(i, frame, answer, out);

    // The chip timer starts once, one interval after the request completed, when the model enters
    // stand-alone mode. Later frames do not push it back, and leaving the mode cancels it.
    if (port.model.StandaloneActive()) {
        if (!port.nextChipAt)
            port.nextChipAt = complete + setup_.chipInterval;
    } else {
        port.nextChipAt.reset();
    }
    if (!out.bytes.empty())
        Queue(port, out.bytes, complete + out.delay);
    if (out.hangUp) {
        port.hangUpWhenSent = true;
        // Flushing at once starts the hang-up timer when nothing remains queued.
        Flush(i, Clock::now());
    }
}

void SimServer::Queue(Port& port, const Bytes& bytes, Clock::time_point earliest)
{
    // A new answer never starts before the last queued chunk is due, so answers keep their order.
    auto start = earliest;
    if (!port.output.empty())
        start = std::max(start, port.output.back().due);
    if (!setup_.pace) {
        port.output.push_back({ start, bytes });
        return;
    }
    start = std::max(start, port.txFreeAt);
    std::size_t sent = 0;
    // With pacing, the answer splits into 64-byte chunks, each due when its last byte would leave
    // the line. 150 bytes starting at t are due at t+704 µs, t+1408 µs and t+1650 µs.
    while (sent < bytes.size()) {
        const std::size_t n = std::min(kPacedChunk, bytes.size() - sent);
        const auto due = start + static_cast<std::int64_t>(sent + n) * kLineByteTime;
        port.output.push_back({ std::chrono::time_point_cast<Clock::duration>(due),
            Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(sent),
                bytes.begin() + static_cast<std::ptrdiff_t>(sent + n)) });
        sent += n;
    }
    port.txFreeAt = start + static_cast<std::int64_t>(bytes.size()) * kLineByteTime;
}

void SimServer::Flush(std::size_t i, Clock::time_point now)
{
    Port& port = *ports_[i];
    while (port.pty.IsOpen() && !port.writeBlocked && !port.output.empty()
        && port.output.front().due <= now) {
        Chunk& chunk = port.output.front();
        const ssize_t written = write(port.pty.Master(), chunk.bytes.data() + chunk.written,
            chunk.bytes.size() - chunk.written);
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                port.writeBlocked = true;
            else
                port.output.clear(); // the line is gone; nothing can be delivered
            break;
        }
        // A partial write keeps its offset in chunk.written, and the rest goes out on a later
        // pass.
        chunk.written += static_cast<std::size_t>(written);
        if (chunk.written == chunk.bytes.size())
            port.output.pop_front();
    }
    // The hang-up waits for an empty queue and then kHangUpLinger more, so the last answer can
    // still be read before the master closes. NextDue keeps ppoll waking for hangUpAt.
    if (port.hangUpWhenSent && port.output.empty() && port.pty.IsOpen()) {
        if (!port.hangUpAt)
            port.hangUpAt = now + kHangUpLinger;
        if (now < *port.hangUpAt)
            return;
        port.hangUpAt.reset();
        port.pty.Close();
        // A closed pty is no longer polled; hungUp lets HungUp report the closed port to other
        // threads.
        port.hungUp = true;
        port.nextChipAt.reset();
        if (setup_.verbose)
            log_ << "port " << i + 1 << ": hung up" << std::endl;
    }
}

void SimServer::RunStandalone(std::size_t i, Clock::time_point now)
{
    Port& port = *ports_[i];
    if (!port.nextChipAt || now < *port.nextChipAt || !port.pty.IsOpen())
        return;
    // When the timer is due, the model programs one chip, and its reports are shaped and queued
    // right away.
    const std::vector<Bytes> reports = port.model.ProgramNextChip();
    for (const Bytes& report : reports)
        Queue(port, port.faults.ShapeReport(report), now);
    if (setup_.verbose && !reports.empty()) {
        // Byte 2 of the last report is logged as the chip's result, followed by the model's pass
        // and fail counts.
        log_ << core::Format("port %d: stand-alone chip done, result 0x%0.2x (OK=%d, NG=%d)",
            static_cast<int>(i + 1), reports.back()[2],
            static_cast<int>(port.model.StandalonePasses()),
            static_cast<int>(port.model.StandaloneFails()))
             << std::endl;
    }
    if (port.model.StandaloneActive())
        port.nextChipAt = now + setup_.chipInterval;
    else
        port.nextChipAt.reset();
}

void SimServer::LogExchange(
    std::size_t i, const Bytes& frame, const std::optional<Answer>& answer, const Outgoing& out)
{
    std::string line = core::Format("port %d: #%d ", static_cast<int>(i + 1),
                           static_cast<int>(ports_[i]->requests))
        + Describe(frame) + " -> ";
    // The log tells a model that gave no answer apart from an answer that the faults removed.
    if (!answer)
        line += "no answer";
    else if (out.bytes.empty())
        line += "answer dropped (fault)";
    else
        line += DescribeAnswer(*answer);
    if (out.delay.count() > 0)
        line += core::Format(" after %d ms", static_cast<int>(out.delay.count()));
    if (out.hangUp)
        line += ", then hang-up";
    log_ << line << std::endl;
}

} // namespace vk::sim
