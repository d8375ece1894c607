// The remote control's protocol session, fed lines as the socket thread
// cuts them, on a station with a chip, an image and three linked slots
// whose channels take every frame. Between lines Timer1 runs, so started
// operations time out and end, and the controller may go and come back.
//
// Input: lines separated by LF, each handed over as it is (a CR, bytes that
// are not UTF-8, over-long lines included), except:
//   a line starting with 0x01: Timer1 ticks, 20 times the second byte;
//   a line starting with 0x02: the controller disconnects and connects;
//   #LOAD takes no path from the input (it would read the fuzzer's disk):
//   its argument becomes a file of the scratch folder that does not exist.
// Checked: every accepted command ends once at most (no more #OK and #FAIL
// than #ACK), and every reply is a line of the protocol.
#include "FuzzStation.h"
#include "app/RemoteSession.h"
#include "app/StationApp.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"

#include <cstdlib>
#include <string_view>

namespace {

using namespace vk;

class CountingReplies : public app::RemoteReplies
{
public:
    void Reply(const std::string& line) override
    {
        if (line.empty() || line[0] != '#' || line.find('\n') != std::string::npos)
            std::abort();
        if (line == "#ACK")
            ++acks;
        else if (line == "#OK" || line.starts_with("#FAIL"))
            ++ends;
        if (ends > acks)
            std::abort();
    }
    void Hangup() override { }
    int acks = 0;
    int ends = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzStation& fs = fuzz::FuzzStation::Get();
    core::Station& station = fs.station;
    core::ResetSharedState(station);
    static core::EventLoop loop;
    app::StationApp app(station, loop);
    static fuzz::AcceptingChannel channels[3];
    chips::SelectChipByName(station, "KF8F4156QP");
    station.shared.chipConfirmed = true;
    station.shared.imageLoaded = true;
    station.shared.slotCount = 3;
    for (int slot = 0; slot < 3; ++slot) {
        station.channels[slot] = &channels[slot];
        station.shared.slots[slot].linked = true;
    }
    CountingReplies replies;
    app::RemoteSession session(app, station, replies);
    session.Connected("fuzz");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        std::string line(input.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == '\x01') {
            const int ticks = line.size() > 1 ? static_cast<unsigned char>(line[1]) * 20 : 20;
            for (int i = 0; i < ticks; ++i)
                app.OnTimer1();
            continue;
        }
        if (!line.empty() && line[0] == '\x02') {
            session.Disconnected();
            session.Connected("fuzz");
            continue;
        }
        if (line.size() >= 5
            && (line.compare(0, 5, "#LOAD") == 0 || line.compare(0, 5, "#load") == 0))
            line = "#LOAD " + fuzz::ScratchFolder() + "no-such-project.pmw";
        session.Receive(std::move(line));
    }
    // Whatever still runs ends here; the run it belongs to ends once.
    app.CancelRunning("fuzz");
    return 0;
}
