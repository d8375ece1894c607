#pragma once

#include "app/NamedProject.h"
#include "app/ShiftCounts.h"
#include "core/Station.h"
#include "data/LogFile.h"
#include "engine/OperationEngine.h"
#include "link/PortList.h"
#include "records/StationLedger.h"
#include "records/Trace.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vk::app {

// The record of every finished on-line operation and stand-alone completion
// report: one trace record each, counted in the shift, written to the
// day's trace file of the log folder when the trace is on (always for a
// locked sealed job) and handed to the ledger (a line's server keeps them). Keeps each slot's last operation and
// the OK/NG counts of automatic runs. StationApp feeds it from the engine's
// operation hooks, so the window and vkgen-job write the same records.
class OperationRecords
{
public:
    // folder: the log folder, read at every record.
    OperationRecords(core::Station& station, const data::LogSettings& settings,
        const std::string& folder, const NamedProject& project, link::SystemPaths paths,
        records::StationLedger& ledger, ShiftCounts& shift);

    // Hooks of the station.
    void Linked(int slot, const std::string& identity);
    // patch: the slot's serial number as its operation sends and compares
    // it; serial: the number reserved for it, which its record names.
    void Started(int slot, const engine::OperationEngine::SerialPatch& patch,
        std::optional<std::uint32_t> serial);
    void Ended(int slot, const engine::OperationEnd& end, const std::string& port);
    // A stand-alone report was shown; a completion report is recorded.
    void Reported(int slot, const std::string& port);
    // A verify read the serial number the chip holds: the slot's record
    // names it.
    void ChipHoldsSerial(int slot, std::uint32_t number) { serial_[slot] = number; }

    // The slot's last finished on-line operation, and how many have ended
    // on it since the start (for the command-line tool, which counts only
    // the operations it started; stand-alone reports are no such thing).
    const std::optional<records::TraceRecord>& LastOperation(int slot) const { return last_[slot]; }
    int OperationsEnded(int slot) const { return ended_[slot]; }
    // OK/NG of automatic runs on the slot since the start.
    int OnlinePass(int slot) const { return pass_[slot]; }
    int OnlineFail(int slot) const { return fail_[slot]; }

private:
    // The flash image's sums as the slot's operation uses it.
    struct ImageSums
    {
        std::uint16_t crc = 0;
        std::uint32_t acc32 = 0;
    };
    ImageSums SumsOfImage(const engine::OperationEngine::SerialPatch& patch);
    records::TraceRecord Common(int slot, const std::string& port) const;
    void Write(const records::TraceRecord& record);
    // Whether records go to the trace and the ledger: when the trace is on,
    // and always while a sealed job holds production mode (the memo says
    // so once per job when the switch is off).
    bool Tracing();

    core::Station& station_;
    const data::LogSettings& settings_;
    const std::string& folder_;
    const NamedProject& project_;
    link::SystemPaths paths_;
    records::StationLedger& ledger_;
    ShiftCounts& shift_;
    std::array<std::string, core::kMaxSlots> identity_;
    std::array<std::chrono::steady_clock::time_point, core::kMaxSlots> started_ {};
    std::array<ImageSums, core::kMaxSlots> startedImage_ {};
    // The serial number the slot's record names, until its operation ends.
    std::array<std::optional<std::uint32_t>, core::kMaxSlots> serial_;
    std::array<std::optional<records::TraceRecord>, core::kMaxSlots> last_;
    std::array<int, core::kMaxSlots> ended_ {};
    // The signature of the sealed job whose trace the memo has named.
    std::string tracedSealedJob_;
    std::array<int, core::kMaxSlots> pass_ {};
    std::array<int, core::kMaxSlots> fail_ {};
    // A write error is logged once, not at every operation.
    bool writeErrorLogged_ = false;
};

// The one-line JSON text of a record, as the trace file gets it.
std::string RecordLine(const records::TraceRecord& record);

// The name an operation has in the trace: "auto", "blank-check", "erase",
// "program", "eep-program", "verify", "eep-verify", "option-write",
// "download", "flash-read", ..., "firmware-upgrade".
std::string OperationName(const engine::OperationEnd& end);

} // namespace vk::app
