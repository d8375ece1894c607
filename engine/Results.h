#pragma once

#include "core/Station.h"

#include <cstdint>
#include <string>

namespace vk::engine {

// Result codes: 0 and 6 mean success.
constexpr std::uint8_t kResultOk = 0;
constexpr std::uint8_t kResultDone = 6;
constexpr std::uint8_t kResultBadPacket = 0x20;
constexpr std::uint8_t kResultVerifyMismatch = 0x31;

inline bool IsSuccess(std::uint8_t code) { return code == kResultOk || code == kResultDone; }

// The operator's text for a result code.
std::string ResultMessage(std::uint8_t code);

// The text of a failure code without a message of its own.
std::string GenericFailureMessage(std::uint8_t code);

// Arms the slot for a step: block counters, watchdog, busy and the bar.
void StartStep(core::Station& station, std::uint16_t timeoutTicks, std::uint16_t total, bool blockwise, int slot);

// Ends the slot's operation: idle, no step pending, a full bar coloured by
// the outcome.
void EndOperation(core::Station& station, bool failed, int slot);

// Ends the operation with the code's outcome and logs its message.
void ReportResult(core::Station& station, std::uint8_t code, int slot);

// Shows a stand-alone programming report (first 8 bytes of the slot's
// packetBuffer, byte 0 = 0xFD): bar, log lines and OK/NG counts. A report
// whose bytes do not sum to 0 changes nothing. Never touches busy, opState
// or the watchdog: the programmer works on its own.
void DisplayProgrammerReport(core::Station& station, int slot);

} // namespace vk::engine
