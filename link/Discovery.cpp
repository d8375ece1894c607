/*
 * Finds and links the programmers on the station's slots. FindDevices resets every slot and gauge.
 * ListPorts then fills the port list and slotCount, from the settings file or, when that file
 * cannot be opened, from the system's USB serial adapters. SearchDevices opens one channel per
 * slot and sends the probes. Answers reach LinkDispatch, which marks a slot linked or hands it to
 * the upgrade hook, and ReportUnanswered closes out the slots that stayed silent. Log lines about
 * protocol keys and left-out ports are kept, so an unchanged set is not logged again at the next
 * search.
 */
#include "link/Discovery.h"

#include "core/Format.h"
#include "link/Commands.h"
#include "link/Framing.h"
#include "link/Identity.h"

#include <fstream>
#include <sstream>

namespace vk::link {

namespace {

using namespace std::chrono_literals;

// Appended to shared.appDir with no separator added between the two.
constexpr const char* kSettingsFile = "ConfigVkg.ini";
// ShowNothingFound compares the panel with this exact text, so it replaces only a panel that still
// shows it.
constexpr const char* kSearchingText = "Searching Devices............";

} // namespace

Discovery::Discovery(
    core::Station& station, std::array<TComm*, core::kMaxSlots> channels, DiscoveryHooks hooks, SystemPaths paths)
    : station_(station)
    , channels_(channels)
    , hooks_(std::move(hooks))
    , paths_(std::move(paths))
{
}

void Discovery::ListPorts()
{
    core::Controls& controls = station_.controls;
    controls.ComboBoxCOMItems.clear();
    const std::string settingsPath = station_.shared.appDir + kSettingsFile;
    std::ifstream settings(settingsPath, std::ios::binary);
    if (settings) {
        std::ostringstream read;
        read << settings.rdbuf();
        const std::string text = read.str();
        // The protocol keys come from the same text as the ports and are applied before the ports
        // are read.
        UseProtocolSettings(ReadProtocolSettings(text), settingsPath);
        const PortListing listing = ReadPortSettings(text);
        // Item i of the port list is the port of slot i + 1; the later code indexes slots by this
        // position.
        controls.ComboBoxCOMItems = listing.ports;
        // Runs after ComboBoxCOMItems is filled, because it reads that list and pairs it item by
        // item with listing.channelNames.
        ReportUnusedPorts(&listing, settingsPath);
        // Channel numbers start at 1 (DEV1), so channel n names the channel at index n - 1.
        for (const auto& [channel, name] : listing.channelNames)
            if (channels_[channel - 1] != nullptr)
                channels_[channel - 1]->SetCommName(name);
        // A file with an error still supplies every port listed before the error.
        if (listing.error)
            station_.ui.ShowMessage(core::MessageKind::Error,
                settingsPath + ", " + *listing.error + " The ports listed before it are used.",
                core::MessageButtons::Ok);
    } else {
        // With no file the built-in keys apply; a change back to them is still logged, because
        // protocolLines_ holds the earlier lines.
        UseProtocolSettings({}, settingsPath);
        controls.ComboBoxCOMItems = ListUsbSerialPorts(paths_);
        ReportUnusedPorts(nullptr, settingsPath);
    }
    const std::size_t count = controls.ComboBoxCOMItems.size();
    // Capped at kMaxSlots: extra ports stay in the list but get no slot, and ReportUnusedPorts
    // names them.
    station_.shared.slotCount = static_cast<std::uint8_t>(std::min<std::size_t>(count, core::kMaxSlots));
    // With no ports, an existing file that lists none leaves the text empty, while a missing file
    // shows the no-ports text; otherwise the last item is shown.
    controls.ComboBoxCOMText = count == 0 ? (settings ? "" : "无可用的串口") : controls.ComboBoxCOMItems.back();
    station_.ui.ControlsChanged();
}

void Discovery::UseProtocolSettings(const ProtocolSettings& settings, const std::string& settingsPath)
{
    station_.protocol = settings.keys;
    // Said once per change, not at every search: the complaints about the
    // file, then which keys are in use, unless nothing was ever said and
    // the built-in keys are used.
    std::vector<std::string> lines;
    for (const std::string& problem : settings.problems)
        lines.push_back(settingsPath + ": " + problem + ".");
    const core::ProtocolKeys& keys = settings.keys;
    // Built-in means equal to a default-constructed ProtocolKeys.
    const bool builtIn = keys == core::ProtocolKeys {};
    // On a first run with no file there are no problems and nothing was said before, so nothing is
    // logged. After a file's keys were logged, going back to the built-in keys logs one line.
    if (!builtIn || !lines.empty() || !protocolLines_.empty())
        lines.push_back(core::Format("Protocol keys in use: K1=0x%0.2x, K2=0x%0.2x, M=0x%0.2x%s.", keys.configMaskKey1,
            keys.configMaskKey2, keys.firmwareMagicMask, builtIn ? " (the built-in ones)" : ""));
    // An unchanged set of lines is not logged again.
    if (lines == protocolLines_)
        return;
    for (const std::string& line : lines)
        core::LogMessage(station_, line);
    protocolLines_ = std::move(lines);
}

void Discovery::ReportUnusedPorts(const PortListing* listing, const std::string& settingsPath)
{
    const std::vector<std::string>& ports = station_.controls.ComboBoxCOMItems;
    // A listed port is named by its line of the file, a found one by its path.
    const std::string where = listing != nullptr ? settingsPath + ": " : "";
    // The slot's DEV name when the ports come from the file, else the port path itself.
    const auto key = [&](std::size_t item) {
        return listing != nullptr ? core::Format("DEV%d", listing->channelNames[item].first)
                                  : ports[item];
    };
    const auto named = [&](std::size_t item) {
        return listing != nullptr ? key(item) + "=" + ports[item]
                                  : "USB serial adapter " + ports[item];
    };
    std::vector<std::string> lines;
    // Only items that get a slot are checked for a repeat; the first item naming a port keeps it.
    for (std::size_t item = 0; item < ports.size() && item < core::kMaxSlots; ++item)
        if (const std::optional<std::size_t> earlier = EarlierItemOfSamePort(ports, item))
            lines.push_back(where
                + core::Format("%s lists the port of %s again: slot %d is left out of the search; "
                               "give it a port of its own or delete the line.",
                    named(item).c_str(), key(*earlier).c_str(), static_cast<int>(item) + 1));
    // Items past kMaxSlots are each reported with their 1-based position in the list.
    for (std::size_t item = core::kMaxSlots; item < ports.size(); ++item)
        lines.push_back(where
            + core::Format(
                "%s ignored: it is port %d of the list and the station drives ten programmers.",
                named(item).c_str(), static_cast<int>(item) + 1));
    // Entries outside DEV1..DEV10 exist only in a settings file.
    for (const std::string& entry :
        listing != nullptr ? listing->outOfRange : std::vector<std::string> {})
        lines.push_back(
            where + entry + " ignored: the station drives ten programmers, DEV1 to DEV10.");
    if (lines == unusedPortLines_)
        return;
    for (const std::string& line : lines)
        core::LogMessage(station_, line);
    unusedPortLines_ = std::move(lines);
}

bool Discovery::LeaveOutRepeatedPort(int slot)
{
    const std::vector<std::string>& ports = station_.controls.ComboBoxCOMItems;
    const std::optional<std::size_t> earlier
        = EarlierItemOfSamePort(ports, static_cast<std::size_t>(slot));
    if (!earlier)
        return false;
    // The earlier slot is given 1-based, as on the operator's display.
    core::SlotLog(station_,
        core::Format("Left out: %s is the port of slot %d.",
            ports[static_cast<std::size_t>(slot)].c_str(), static_cast<int>(*earlier) + 1),
        slot);
    ShowLinked(slot, false);
    return true;
}

void Discovery::FindDevices()
{
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        // Every open channel is closed first, including those beyond the new slotCount.
        if (channels_[slot] != nullptr && channels_[slot]->IsOpen())
            channels_[slot]->ClosePort();
        core::ProgrammerSlot& state = station_.shared.slots[slot];
        state.linked = false;
        state.busy = false;
        core::Gauge& gauge = station_.gauges[slot];
        // Each bar starts at 0 of 100, in blue, no longer marked not linked.
        gauge.SetProgress(0);
        gauge.SetMaxValue(100);
        gauge.colour = core::GaugeColour::Blue;
        gauge.notLinked = false;
        core::RefreshGauge(station_, slot);
    }
    // The ports are read again before each search, so edits to the file take effect at the next
    // search.
    ListPorts();
    SearchDevices();
}

void Discovery::SearchDevices()
{
    const std::vector<std::string>& ports = station_.controls.ComboBoxCOMItems;
    const int slotCount = station_.shared.slotCount;
    // A stop from an earlier search is cleared; SearchStopped reports only this one.
    searchStop_.reset();
    awaitingAnswer_.fill(false);
    if (!ports.empty()) {
        station_.shared.linkedCount = 0;
        for (int slot = 0; slot < slotCount && slot < static_cast<int>(ports.size()); ++slot) {
            TComm* channel = channels_[slot];
            if (channel != nullptr && channel->IsOpen())
                channel->ClosePort();
            core::ProgrammerSlot& state = station_.shared.slots[slot];
            state.rxCount = 0;
            // Set to 300 here and to 500 once LinkDispatch links the slot.
            state.watchdog = 300;
            state.linked = false;
            // Lets OnReceiveError log one line error again for this search.
            lineErrorLogged_[slot] = false;
            station_.gauges[slot].SetProgress(0);
            core::RefreshGauge(station_, slot);
            // Checked after the reset, so a left-out slot also starts with cleared counts and
            // progress.
            if (LeaveOutRepeatedPort(slot))
                continue;
            station_.controls.InfoPanel = kSearchingText;
            station_.ui.ControlsChanged();
            core::LogMessage(station_, core::Format("Checking Device %d In %s............", slot + 1, ports[slot].c_str()));
            // A slot with no channel is logged as checked but is never opened or probed.
            if (channel == nullptr)
                continue;
            channel->SetCommName(ports[slot]);
            try {
                channel->OpenPort();
            } catch (const ECommsError& error) {
                // The search ends here: no probe goes out, not even to the
                // ports already opened. The operator sees why.
                const std::string problem = PortOpenProblem(ports[slot]);
                // The reason is PortOpenProblem's text when it gives one, else the exception's
                // message.
                searchStop_
                    = SearchStop { slot, ports[slot], problem.empty() ? error.what() : problem };
                core::SlotLog(station_,
                    core::Format("Cannot open %s (%s): search stopped, no programmer probed; free "
                                 "or reconnect the port and search again.",
                        ports[slot].c_str(), searchStop_->reason.c_str()),
                    slot);
                ShowNothingFound();
                station_.ui.ShowMessage(core::MessageKind::Error, error.what(), core::MessageButtons::Ok);
                // Returns before the waits and the probes, so ports opened earlier in this search
                // stay open but unprobed.
                return;
            }
        }
    }
    station_.clock.Sleep(50ms);
    // With no slots there is nothing to probe; only the log line appears.
    if (slotCount == 0) {
        core::LogMessage(station_, "No Device has been Connected!");
        return;
    }
    // Every port is open by now, so one wait gives each programmer its full
    // time after the open, and the probes go out together: the programmers
    // answer side by side instead of one wait after another.
    station_.clock.Sleep(100ms);
    // awaitingAnswer_ takes SendLinkProbe's result, so a probe that failed to go out is never
    // reported as unanswered.
    for (int slot = 0; slot < slotCount; ++slot)
        if (channels_[slot] != nullptr && channels_[slot]->IsOpen())
            awaitingAnswer_[slot] = SendLinkProbe(station_, slot);
}

void Discovery::ReportUnanswered()
{
    bool silent = false;
    for (int slot = 0; slot < station_.shared.slotCount; ++slot) {
        // Skips slots that were never probed and slots that are already linked.
        if (!awaitingAnswer_[slot] || station_.shared.slots[slot].linked)
            continue;
        // Cleared, so each silent slot gets only one line per search.
        awaitingAnswer_[slot] = false;
        silent = true;
        const std::string port
            = channels_[slot] != nullptr ? channels_[slot]->Settings().CommName : "";
        core::SlotLog(station_,
            core::Format("No answer to the search on %s: not linked; check the programmer's power "
                         "and cable, then search again (查找并连接设备).",
                port.c_str()),
            slot);
        ShowLinked(slot, false);
    }
    // The panel changes only when at least one slot stayed silent.
    if (silent)
        ShowNothingFound();
}

void Discovery::ShowLinked(int slot, bool linked)
{
    core::Gauge& gauge = station_.gauges[slot];
    // An unchanged state needs no redraw.
    if (gauge.notLinked == !linked)
        return;
    gauge.notLinked = !linked;
    core::RefreshGauge(station_, slot);
}

void Discovery::ShowNothingFound()
{
    // A panel that names a programmer found meanwhile keeps its name.
    if (station_.controls.InfoPanel != kSearchingText)
        return;
    station_.controls.InfoPanel = "未找到设备！";
    station_.ui.ControlsChanged();
}

void Discovery::LinkDispatch(int slot, std::uint16_t frameLength)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    std::uint16_t packetLength = 0;
    // A frame that does not decode is dropped without a log, and the slot stays awaiting an
    // answer.
    if (DecodeFrame(std::span(state.frameBuffer.data(), frameLength), state.packetBuffer, packetLength) != 0)
        return;
    const std::uint8_t* packet = state.packetBuffer.data();
    // A packet starting 0xFD goes to the report hook and does not count as an answer, so
    // awaitingAnswer_ stays set.
    if (packet[0] == 0xFD) {
        if (hooks_.showReport)
            hooks_.showReport(slot);
        return;
    }
    // A packet starting 0xFA is ignored and does not count as an answer either.
    if (packet[0] == 0xFA)
        return;
    // Any other decoded packet counts as the answer, including one that is not recognised.
    awaitingAnswer_[slot] = false;

    const IdentityCheck own = CheckIdentity(packet, packetLength, kIdentityName, true, station_.shared.requiredVersion);
    // Both a match and an older firmware version link the slot; the older version then also starts
    // the upgrade.
    if (own.result == IdentityResult::Match || own.result == IdentityResult::OlderVersion) {
        ++station_.shared.linkedCount;
        state.linked = true;
        state.opState = core::kNoStep;
        state.watchdog = 500;
        // The panel now names the programmer, so a later ShowNothingFound leaves it as it is.
        station_.controls.InfoPanel = own.text;
        identity_[slot] = own.text;
        station_.ui.ControlsChanged();
        core::SlotLog(station_, core::Format("找到设备：%s!", own.text.c_str()), slot);
        ShowLinked(slot, true);
        if (own.result == IdentityResult::OlderVersion && hooks_.startUpgrade)
            hooks_.startUpgrade(slot);
        return;
    }
    const IdentityCheck other = CheckIdentity(packet, packetLength, kOtherIdentityName, false, station_.shared.requiredVersion);
    // The other identity is not linked; it is only passed to the upgrade hook.
    if (other.result == IdentityResult::Match) {
        if (hooks_.startUpgrade)
            hooks_.startUpgrade(slot);
        return;
    }
    // An answer that matches neither identity leaves the slot unlinked and shows the not-found
    // text.
    state.linked = false;
    station_.controls.InfoPanel = "未找到设备！";
    station_.ui.ControlsChanged();
    core::SlotLog(station_, "未找到设备!", slot);
    ShowLinked(slot, false);
}

void Discovery::OnHangup(int slot)
{
    if (channels_[slot] != nullptr)
        channels_[slot]->ClosePort();
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    state.busy = false;
    state.linked = false;
    // Cleared, so ReportUnanswered does not also report a slot that hung up.
    awaitingAnswer_[slot] = false;
    ShowLinked(slot, false);
}

void Discovery::OnLineSpeedMismatch(int slot, std::uint32_t actualRate)
{
    const TComm* channel = channels_[slot];
    if (channel == nullptr)
        return;
    // Only logs: the channel's requested rate is left as it is.
    const CommSettings& settings = channel->Settings();
    core::SlotLog(station_,
        core::Format("Port %s runs at %u baud, not at %u: its adapter cannot keep the programmer's line speed "
                     "and this slot will not work reliably; use an adapter that runs at %u baud.",
            settings.CommName.c_str(), actualRate, settings.BaudRate, settings.BaudRate),
        slot);
}

void Discovery::OnReceiveError(int slot, std::uint32_t mask)
{
    // The bytes around a line error cannot be trusted: drop the partial
    // frame. A running step is left to its watchdog, which reports the
    // time-out if the programmer's answer was lost.
    station_.shared.slots[slot].rxCount = 0;
    // Logged once per slot until SearchDevices re-arms it; rxCount is still cleared for every
    // error.
    if (lineErrorLogged_[slot])
        return;
    lineErrorLogged_[slot] = true;
    core::SlotLog(station_,
        core::Format("Serial line error 0x%0.2x: received data discarded; check the cable and the port.", mask), slot);
}

} // namespace vk::link
