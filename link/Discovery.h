#pragma once

#include "core/Station.h"
#include "link/PortList.h"
#include "link/TComm.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::link {

// Finds the programmers: lists the candidate ports, opens one channel per
// port, probes it, and recognises each programmer by its identity answer.
// Also handles every frame of a slot that is not linked yet, and the
// channels' hang-up and line-error events.
// What discovery hands to the layers above it.
struct DiscoveryHooks
{
    // Runs the firmware upgrade of a slot (older firmware, or the other
    // known identity).
    std::function<void(int slot)> startUpgrade;
    // Shows a stand-alone programming report received on the slot.
    std::function<void(int slot)> showReport;
};

// The port whose open ended a search.
struct SearchStop
{
    int slot = 0;
    std::string port;
    std::string reason; // why it cannot be opened
};

class Discovery
{
public:
    Discovery(core::Station& station, std::array<TComm*, core::kMaxSlots> channels, DiscoveryHooks hooks,
        SystemPaths paths = {});

    // Fills the port list and slotCount from ConfigVkg.ini in the program
    // directory, or from the system's USB serial adapters.
    void ListPorts();

    // The search button: resets every slot, lists the ports and searches.
    void FindDevices();

    // Opens the listed ports and sends each a probe.
    void SearchDevices();

    // Whether the slot's port list item names the port of an earlier slot:
    // such a slot is left out of the search and of the off-line start, and
    // this says so on the slot's line.
    bool LeaveOutRepeatedPort(int slot);

    // A frame on a slot that is not linked.
    void LinkDispatch(int slot, std::uint16_t frameLength);

    // The search's answer time has passed: each probed programmer that has
    // not answered gets a line naming its port, and its bar shows that it is
    // not linked; a panel that still says it is searching says that nothing
    // was found.
    void ReportUnanswered();

    // The identity text the slot's programmer answered when it was linked.
    const std::string& IdentityText(int slot) const { return identity_[slot]; }

    // Set when a port could not be opened during the last search (which
    // then sent no probe); empty otherwise.
    const std::optional<SearchStop>& SearchStopped() const { return searchStop_; }

    void OnHangup(int slot);
    // The channel's port runs at another speed than it was asked for.
    void OnLineSpeedMismatch(int slot, std::uint32_t actualRate);
    void OnReceiveError(int slot, std::uint32_t mask);

private:
    // Takes the protocol keys of the settings file (the built-in ones when
    // there is none) and logs what the operator should know about them.
    void UseProtocolSettings(const ProtocolSettings& settings, const std::string& settingsPath);
    // The slot's bar shows whether its programmer is linked.
    void ShowLinked(int slot, bool linked);
    // The search found nothing: the device panel stops saying it searches.
    void ShowNothingFound();

    // Tells the operator which listed ports the search leaves out (a port
    // listed twice, more than ten ports), once per change like the keys.
    // `listing` is the settings file's; none when the ports were found on
    // the system.
    void ReportUnusedPorts(const PortListing* listing, const std::string& settingsPath);

    core::Station& station_;
    std::array<TComm*, core::kMaxSlots> channels_;
    DiscoveryHooks hooks_;
    SystemPaths paths_;
    std::array<bool, core::kMaxSlots> lineErrorLogged_ {};
    std::optional<SearchStop> searchStop_;
    // The slot was probed by the last search and has not answered yet.
    std::array<bool, core::kMaxSlots> awaitingAnswer_ {};
    std::array<std::string, core::kMaxSlots> identity_;
    // What UseProtocolSettings logged last.
    std::vector<std::string> protocolLines_;
    // What ReportUnusedPorts logged last.
    std::vector<std::string> unusedPortLines_;
};

} // namespace vk::link
