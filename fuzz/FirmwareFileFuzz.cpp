// The programmer firmware file VKGenKFX.FWR. The first byte chooses how the
// rest is used: bit 0 lays it over a valid file (each byte XOR-ed in from
// offset 0), so the fuzzer reaches past the magic; bit 1 then puts the right
// sum behind the data its (changed) header describes, so it also reaches
// files that load. A file that loads is then sent as the upgrade would
// send it: its first and its last block.
#include "FuzzStation.h"
#include "core/ByteOrder.h"
#include "link/FirmwareFile.h"
#include "sim/FirmwareFile.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using namespace vk;

const std::vector<std::uint8_t>& ValidFile()
{
    static const std::vector<std::uint8_t> file = [] {
        std::vector<std::uint8_t> image(4 * 2048);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return sim::WriteFirmwareFile("V1.07", image, 1);
    }();
    return file;
}

// Puts the sum of everything before it where the header says the sum is.
void FixSum(std::vector<std::uint8_t>& file)
{
    if (file.size() < link::kFirmwareDataOffset)
        return;
    const std::uint16_t key = core::GetU16(&file[15]);
    const std::size_t length = core::GetU16(&file[23]) ^ key;
    const std::size_t at = link::kFirmwareDataOffset + (length + 15) / 16 * 16 + link::kFirmwareTrailerSize;
    if (at + 4 > file.size())
        return;
    core::PutU32(&file[at], std::accumulate(file.begin(), file.begin() + static_cast<long>(at), 0u));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (mode & 1) {
        const std::vector<std::uint8_t> changes = file;
        file = ValidFile();
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (i < file.size())
                file[i] ^= changes[i];
            else
                file.push_back(changes[i]);
        }
        if (mode & 2)
            FixSum(file);
    }

    static core::SilentUi ui;
    static core::SilentClock clock;
    static core::Station station(ui, clock);
    station.shared.firmwareAvailable = false;
    station.shared.requiredVersion.fill(0);
    link::LoadFirmwareBytes(station, file);
    if (!station.shared.firmwareAvailable)
        return 0;
    const auto& version = station.shared.requiredVersion;
    if (version[0] != 'V' && std::any_of(version.begin(), version.end(), [](std::uint8_t b) { return b != 0; }))
        std::abort();

    static fuzz::AcceptingChannel channel;
    station.channels[0] = &channel;
    const auto blocks = static_cast<std::uint16_t>((station.firmware.lastAddress - core::kFirmwareFirstAddress) / 1024 + 1);
    if (!link::SendFirmwareBlock(station, 0, 0) || !link::SendFirmwareBlock(station, blocks - 1, 0)
        || !link::SendFirmwareEnd(station, 0))
        std::abort();
    return 0;
}
