#pragma once

#include "sim/Protocol.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace vk::sim {

// How the chip in a programmer's socket starts out.
struct ChipSetup
{
    std::uint16_t deviceId = 0x8A31;
    std::uint8_t revision = 0x02;
    // 0: not protected; otherwise the code a blank check answers (0x10 write
    // protected, 0x13 read protected, 0x5A protected in another way). Every
    // access but the chip-information read is refused with it until an erase.
    std::uint8_t protection = 0;
    // The chip holds an earlier program, so it is not blank.
    bool notBlank = false;
    // A flash cell (offset from the chip's flash start) that does not take
    // what is programmed into it: reading it back differs from the image.
    std::optional<std::uint32_t> weakCell;
    // Expected chip: when set, requests for another series or variant are
    // refused with "wrong chip".
    std::optional<std::uint8_t> series;
    std::optional<std::uint8_t> variant;
};

// The target chip: flash, EEP, option and trim memory, its identification and
// protection. Flash holds 1 MiB and EEP 64 KiB; offsets past the end of a
// memory hold nothing: programming there is dropped and reading there gives
// the erased value (the programmer refuses blocks outside the chip before
// they get here).
//
// Flash and EEP cells behave like real ones: programming moves a cell's bits
// only away from the value the last erase left. On a chip erased to 0xFF a
// program can clear bits but never set them, so a cell programmed twice
// without an erase holds the AND of both values (the OR on a chip erased to
// 0x00), and a verify against the second image fails.
class VirtualChip
{
public:
    static constexpr std::uint32_t kFlashSize = 1u << 20;
    static constexpr std::uint32_t kEepSize = 1u << 16;
    static constexpr std::uint32_t kOptionSize = 4096;
    static constexpr std::uint32_t kTrimSize = 4096;
    static constexpr std::uint32_t kNumberBlockSize = 128;
    static constexpr std::uint8_t kErasedValue = 0xFF;

    explicit VirtualChip(const ChipSetup& setup);

    // How much of a flash or EEP of the given size in bytes the chip holds.
    static std::uint32_t FlashHeld(std::uint32_t bytes) { return std::min(bytes, kFlashSize); }
    static std::uint32_t EepHeld(std::uint32_t bytes) { return std::min(bytes, kEepSize); }

    std::uint16_t deviceId;
    std::uint8_t revision;
    std::uint8_t protection;
    std::optional<std::uint32_t> weakCell;
    // The value the last erase left in flash and EEP (0xFF from the factory).
    std::uint8_t erasedValue = kErasedValue;

    Bytes flash;
    Bytes eep;
    Bytes option;
    Bytes trim;
    Bytes numberBlock;

    // Flash and EEP to blankValue, which becomes the erased value;
    // protection removed.
    void Erase(std::uint8_t blankValue);
    // True when the first count flash bytes all hold blankValue.
    bool IsBlank(std::uint32_t count, std::uint8_t blankValue) const;

    void ProgramFlash(std::uint32_t offset, std::span<const std::uint8_t> data);
    void ProgramEep(std::uint32_t offset, std::span<const std::uint8_t> data);
    Bytes ReadFlash(std::uint32_t offset, std::uint32_t count) const;
    Bytes ReadEep(std::uint32_t offset, std::uint32_t count) const;
};

} // namespace vk::sim
