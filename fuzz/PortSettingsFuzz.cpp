// ConfigVkg.ini as the device search reads it: the bytes become the file in
// a program directory, and the port list is built from it twice (as at
// start-up and at the next search), so the protocol keys' memo lines are
// also checked for "said once per change". The listing must keep what the
// reader promises whatever the file holds, and the names the station does
// not read are each named once.
#include "FuzzStation.h"
#include "data/ConfigSections.h"
#include "link/Discovery.h"
#include "link/FirmwareFile.h"
#include "link/PortList.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

class CountingUi : public vk::core::SilentUi
{
public:
    void AppendMemoLine(const std::string&) override { ++memoLines; }
    int memoLines = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vk;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The readers on their own.
    const link::PortListing listing = link::ReadPortSettings(text);
    if (listing.ports.size() != listing.channelNames.size())
        std::abort();
    for (const auto& [channel, name] : listing.channelNames)
        if (channel < 1 || channel > core::kMaxSlots || name.empty())
            std::abort();
    const link::ProtocolSettings protocol = link::ReadProtocolSettings(text);
    if (!link::UsableFirmwareMagicMask(protocol.keys.firmwareMagicMask))
        std::abort();
    link::ReadRemoteSettings(text);
    std::set<std::string> unknown;
    for (std::string name : data::UnknownSettings(text)) {
        std::transform(name.begin(), name.end(), name.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!unknown.insert(name).second)
            std::abort();
    }

    // The whole search list through the file.
    fuzz::WriteScratchFile("ConfigVkg.ini", data, size);
    static CountingUi ui;
    static core::SilentClock clock;
    static core::Station station(ui, clock);
    ui.memoLines = 0;
    station.protocol = {};
    station.shared.appDir = fuzz::ScratchFolder();
    link::Discovery discovery(station, {}, {});
    discovery.ListPorts();
    const int firstLines = ui.memoLines;
    if (station.controls.ComboBoxCOMItems != listing.ports || station.protocol != protocol.keys
        || station.shared.slotCount != std::min<std::size_t>(listing.ports.size(), core::kMaxSlots))
        std::abort();
    discovery.ListPorts();
    if (ui.memoLines != firstLines)
        std::abort();
    return 0;
}
