// The remote control against ten paced programmers (vkgen-sim --pace in a
// process of its own): #AUTO sent over loopback TCP to a headless station,
// as a handler does.
//   first_byte_ms  from the command's last byte leaving the controller to
//                  the station's first frame handed to a programmer's line
//   end_to_reply_ms from the last answer arriving from a programmer to
//                  #OK/#FAIL arriving at the controller
//   line_pct       as BM_PacedAutoProgramTenSlots: how close slot 0 comes
//                  to its line's limit (a click's run gives the yardstick)
#include "ChildProgram.h"
#include "LinkedStation.h"
#include "app/RemoteControl.h"
#include "app/StationApp.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"
#include "core/SilentUi.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <random>

namespace {

using namespace vk;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A slot's channel that notes when the station first hands it bytes and
// counts them.
struct TimedChannel : core::SlotChannel
{
    // Wraps the slot's original channel; the benchmark puts the original back at the end of the
    // iteration.
    TimedChannel(core::SlotChannel& inner)
        : inner(inner)
    { }
    bool SendData(const std::uint8_t* bytes, std::uint16_t length) override
    {
        // Only the first send sets the time; later sends leave it as it is.
        if (!first)
            first = Clock::now();
        sent += length;
        return inner.SendData(bytes, length);
    }
    bool IsOpen() const override { return inner.IsOpen(); }
    core::SlotChannel& inner;
    std::optional<Clock::time_point> first;
    std::uint64_t sent = 0;
};

// One iteration in manual time: the measured span runs from sending #AUTO to the final reply.
void BM_RemotePacedAutoTenSlots(benchmark::State& state)
{
    for (auto _ : state) {
        bench::PacedProgrammers programmers;
        std::string error;
        if (!programmers.Start(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        core::SilentUi ui;
        bench::LinkedStation linked(ui, programmers);
        const std::unique_ptr<core::Station>& station = linked.station;
        core::EventLoop& loop = linked.loop;
        app::StationApp& app = linked.app;
        constexpr int kSlots = bench::PacedProgrammers::kCount;
        if (!linked.StartUpAndLink()) {
            state.SkipWithError("the programmers did not all link");
            return;
        }
        chips::SelectChipByName(*station, "KF8F6345QT");
        std::mt19937 random(2);
        for (std::size_t i = 0; i < std::size_t { station->chip.flashSizeKB } * 1024; ++i)
            station->images.FlashImage[i] = static_cast<std::uint8_t>(random());
        station->shared.imageLoaded = true;

        // Kept behind unique_ptr so that each wrapper's address stays fixed while the vector
        // grows, because the station holds raw pointers to them.
        std::vector<std::unique_ptr<TimedChannel>> timed;
        std::optional<Clock::time_point> lastAnswer;
        std::uint64_t received0 = 0;
        for (int slot = 0; slot < kSlots; ++slot) {
            timed.push_back(std::make_unique<TimedChannel>(*station->channels[slot]));
            station->channels[slot] = timed.back().get();
            link::TComm& channel = app.Channel(slot);
            // The previous handler is captured by value as deliver and still runs after the
            // timing. lastAnswer is overwritten on every arrival from any slot, so at the end it
            // holds the last answer overall, while only slot 0's bytes are added up for line_pct.
            channel.OnReceiveData = [&, slot, deliver = channel.OnReceiveData](link::TComm& comm,
                                        const std::uint8_t* bytes, std::uint16_t length) {
                lastAnswer = Clock::now();
                if (slot == 0)
                    received0 += length;
                deliver(comm, bytes, length);
            };
        }

        app::RemoteControl remote(app, *station, loop);
        // Port 0 lets the system choose a free port, which Address() then reports; an empty string
        // from Start means it is listening.
        if (!remote.Start("127.0.0.1:0").empty()) {
            state.SkipWithError("cannot listen");
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(remote.Address().port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        // TCP_NODELAY sends the six-byte command at once instead of holding it back for more data.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            state.SkipWithError("cannot connect");
            return;
        }
        // Gives the station's loop time to accept the connection before the start time is taken.
        loop.RunFor(50ms);

        std::string replies;
        std::optional<Clock::time_point> ended;
        const auto start = Clock::now();
        ::send(fd, "#AUTO\n", 6, MSG_NOSIGNAL);
        loop.RunUntil(
            [&] {
                char buffer[65536];
                // MSG_DONTWAIT makes recv return at once when nothing has arrived, so the
                // predicate never blocks the station's loop that is polling it.
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    replies.append(buffer, static_cast<std::size_t>(n));
                // The run ends on a reply ending in "#OK\n", or on "#FAIL" anywhere after a
                // newline.
                if (replies.ends_with("#OK\n") || replies.find("\n#FAIL") != std::string::npos) {
                    ended = Clock::now();
                    return true;
                }
                return false;
            },
            300s);
        ::close(fd);
        // Success needs the #OK ending, a send on slot 0 and at least one answer from a
        // programmer.
        if (!ended || !replies.ends_with("#OK\n") || !timed[0]->first || !lastAnswer) {
            state.SkipWithError("#AUTO did not succeed on every slot");
            return;
        }
        const double seconds = std::chrono::duration<double>(*ended - start).count();
        state.SetIterationTime(seconds);
        Clock::time_point firstByte = *timed[0]->first;
        for (const auto& channel : timed)
            firstByte = std::min(firstByte, channel->first.value_or(firstByte));
        state.counters["first_byte_ms"]
            = std::chrono::duration<double, std::milli>(firstByte - start).count();
        state.counters["end_to_reply_ms"]
            = std::chrono::duration<double, std::milli>(*ended - *lastAnswer).count();
        // Each byte takes 11 µs on the line (1,000,000 baud, 8N2, 11 bits a byte); for example,
        // 100,000 bytes sent and received on slot 0 give 1.1 s.
        const double lineSeconds = static_cast<double>(timed[0]->sent + received0) * 11e-6;
        state.counters["line_pct"] = 100.0 * lineSeconds / seconds;
        // The original channels are put back because the wrappers in timed are destroyed before
        // the station at the end of the iteration.
        for (int slot = 0; slot < kSlots; ++slot)
            station->channels[slot] = &timed[slot]->inner;
    }
}
BENCHMARK(BM_RemotePacedAutoTenSlots)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
