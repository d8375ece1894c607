#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vk::core {

constexpr int kMaxSlots = 10;

// Step code meaning "no step pending".
constexpr std::uint8_t kNoStep = 0xF0;

// The largest packet either side sends: 8-byte header, 4176 payload bytes,
// 2-byte check.
constexpr std::size_t kLargestPacket = 4186;
// Its escaped frame when every byte needs escaping: both delimiters, two
// bytes per packet byte and five fill bytes.
constexpr std::size_t kLargestFrame = 2 * kLargestPacket + 7;

constexpr std::size_t kPacketBufferSize = 6144;
constexpr std::size_t kTransmitBufferSize = kLargestFrame;
// A cut frame may be as long as the largest escaped frame: a 4096-byte
// read-back full of 0xC0 or 0xDB bytes escapes to over 8 KiB.
constexpr std::size_t kFrameBufferSize = kLargestFrame;
// Room for one worst-case frame plus the partial frame or noise before it.
constexpr std::size_t kReceiveBufferSize = 16384;

// One programmer's state: slot n is served by serial channel SPComm n+1 and
// shown on progress bar Gauge n+1.
struct ProgrammerSlot
{
    std::uint16_t rxCount = 0;
    std::uint16_t watchdog = 200;
    std::uint8_t opState = kNoStep;
    std::uint16_t blockEnd = 0;
    std::uint16_t blockPos = 0;
    bool upgrading = false;
    bool linked = false;
    bool autoChain = false;
    bool busy = false;
    bool timedProgress = false;
    std::int32_t failCount = 0;
    std::int32_t passCount = 0;
    // The count limit the slot's download sends instead of the job's: the
    // programmer's share of a sealed job's count, so that the programmers
    // working on their own together never pass the job's limit.
    std::optional<std::uint32_t> countShare;

    std::array<std::uint8_t, kReceiveBufferSize> receiveBuffer {};
    std::array<std::uint8_t, kFrameBufferSize> frameBuffer {};
    // The decoded incoming packet, and the staging area of the next outgoing
    // one: a response handler reads what it needs before building a command.
    std::array<std::uint8_t, kPacketBufferSize> packetBuffer {};
    std::array<std::uint8_t, kTransmitBufferSize> transmitBuffer {};

    // Back to the values after reset; the buffers' contents are left alone.
    void Reset();
};

// Settings that the operation commands copy from the window before each
// command and that travel in every operation and configuration block.
struct OperationSettings
{
    std::uint8_t chipInStableCode = 17;
    std::uint8_t chipOutStableCode = 17;
    std::uint8_t powerOnDelayCode = 10;
    std::uint8_t resetDelayCode = 10;
    std::uint8_t autoDetectCode = 0;
    std::uint16_t runTimeCode = 50;
    std::uint32_t countLimit = 0;
};

// Serial-number settings as collected from the window. SNFlags: bit 0
// serial numbers on, bit 2 big endian, bit 3 decimal display, bit 6 count
// limit on.
struct SerialNumberSettings
{
    std::uint32_t SNValue = 0;
    std::uint16_t SNStep = 0;
    std::uint32_t SNAddress = 0xFFFFFF;
    std::uint8_t SNWidth = 4;
    std::uint8_t SNFlags = 0;
};

// Everything the window, the link and the engine share. Plain data: the only
// operation is the reset (see ResetSharedState in core/Station.h).
struct SharedState
{
    std::array<ProgrammerSlot, kMaxSlots> slots {};

    // Global values.
    std::uint8_t slotCount = 1;
    std::uint8_t linkedCount = 0;
    std::uint8_t downloadOkCount = 0;
    bool chipConfirmed = false;
    bool imageLoaded = false;
    bool batchMode = false;
    bool exitAfterDownload = false;
    bool searchPending = false;
    // A command's serial numbers are being reserved at the ledger server:
    // its programmers start when the answer comes, and the job stays as it
    // is until then (app::PendingReservation sets and clears it).
    bool reservationPending = false;
    bool awaitUpgradeEnd = false;
    bool firmwareAvailable = false;
    std::string appDir;
    std::string projectArg;
    // Firmware version the programmers must run, from the firmware file;
    // all zero when no file was loaded (every version is then current).
    std::array<std::uint8_t, 8> requiredVersion {};

    // Operation parameters beyond the selected chip's descriptor.
    std::int32_t flashBase = 0;
    bool withEep = false;
    bool withOption = false;
    std::int32_t ReadAddress = 0;
    std::uint16_t ReadLength = 64;

    OperationSettings settings;
    SerialNumberSettings serial;
};

// Whether an operation runs on any slot in use.
bool AnySlotBusy(const SharedState& shared);

} // namespace vk::core
