/*
 * Writes the simulator's two text files: the settings file the station reads to find its ports,
 * and a dump of each simulated programmer's job and chip after a run. Both write through a binary
 * ofstream, close it, and check the stream once at the end. Any failed write, including the flush
 * on close, comes back as a "cannot write" message built from errno, and an empty string means
 * success. Memory goes out through one local helper that prints hexadecimal rows of 16 bytes and
 * can leave out rows that hold only an erased value.
 */
#include "sim/StateFiles.h"

#include "core/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>

namespace vk::sim {

namespace {

// Rows of 16 bytes; with an erased value, rows that hold nothing else are
// left out.
void DumpRows(std::ostream& out, const std::string& title, std::span<const std::uint8_t> bytes,
    std::optional<std::uint8_t> erased)
{
    out << "[" << title << "]\n";
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        // The last row may be short: 40 bytes give rows at 0, 16 and 32, the last holding 8, and
        // the min keeps the subspan inside the span.
        const auto line = bytes.subspan(row, std::min<std::size_t>(16, bytes.size() - row));
        // A skipped row leaves a gap, but every printed row carries its own offset, so the
        // addresses stay right.
        if (erased
            && std::all_of(line.begin(), line.end(), [&](std::uint8_t b) { return b == *erased; }))
            continue;
        // The row's offset in eight hex digits: the row at 0x20 prints as "00000020:".
        out << core::Format("%0.8x:", static_cast<unsigned>(row));
        for (const std::uint8_t b : line)
            out << core::Format(" %0.2x", b);
        out << "\n";
    }
}

} // namespace

std::string WriteConnectionIni(const std::string& directory, const std::vector<std::string>& paths,
    const core::ProtocolKeys& protocol)
{
    const std::string path = directory + "/ConfigVkg.ini";
    std::ofstream out(path, std::ios::binary);
    out << "; ports of vkgen-sim\r\n[Connection]\r\n";
    out << "TOTDEV=" << paths.size() << "\r\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
        out << "DEV" << i + 1 << "=" << paths[i] << "\r\n";
    // Keys equal to value-initialised ProtocolKeys write no [Protocol] section.
    if (protocol != core::ProtocolKeys {}) {
        out << core::Format("[Protocol]\r\nK1=0x%0.2x\r\nK2=0x%0.2x\r\nM=0x%0.2x\r\n",
            protocol.configMaskKey1, protocol.configMaskKey2, protocol.firmwareMagicMask);
    }
    // Closing flushes the buffer first, so a write that fails only then still fails the check
    // below.
    out.close();
    if (!out)
        return "cannot write " + path + ": " + std::strerror(errno);
    return "";
}

std::string WriteStateDump(const std::string& path, const std::vector<std::string>& ports,
    const std::vector<const ProgrammerModel*>& models)
{
    std::ofstream out(path, std::ios::binary);
    // Each entry of models is dereferenced, so none may be null; a port with no path in ports
    // prints an empty path.
    for (std::size_t i = 0; i < models.size(); ++i) {
        const ProgrammerModel& model = *models[i];
        const JobMemory& job = model.Job();
        const VirtualChip& chip = model.Chip();
        const std::string port = "port " + std::to_string(i + 1);
        out << "[" << port << "]\n";
        out << "path=" << (i < ports.size() ? ports[i] : "") << "\n";
        out << "identity=" << model.Identity() << "\n";
        out << "standalone-ok=" << model.StandalonePasses() << "\n";
        out << "standalone-ng=" << model.StandaloneFails() << "\n";
        out << "job-config=" << (job.hasConfig ? "yes" : "no") << "\n";
        out << "job-flash-blocks=" << job.flashBlocks << "\n";
        out << "job-eep-blocks=" << job.eepBlocks << "\n";
        out << core::Format("chip-protection=0x%0.2x\n", chip.protection);
        out << core::Format("chip-erased=0x%0.2x\n", chip.erasedValue);
        if (job.hasConfig)
            DumpRows(out, port + " job config", job.config, std::nullopt);
        // Job memories are compared with the factory erased value, chip flash and EEP with the
        // value the chip's last erase left; an erase does not touch option memory, so its rows are
        // compared with the factory value.
        DumpRows(out, port + " job flash", job.flash, VirtualChip::kErasedValue);
        DumpRows(out, port + " job eep", job.eep, VirtualChip::kErasedValue);
        DumpRows(out, port + " chip flash", chip.flash, chip.erasedValue);
        DumpRows(out, port + " chip eep", chip.eep, chip.erasedValue);
        DumpRows(out, port + " chip option", chip.option, VirtualChip::kErasedValue);
    }
    out.close();
    if (!out)
        return "cannot write " + path + ": " + std::strerror(errno);
    return "";
}

} // namespace vk::sim
