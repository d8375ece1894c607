/*
 * Holds the simulated chip's memories and defines how erasing, programming and reading change
 * them. The constructor fills flash, EEP and option with the factory erased value, gives trim and
 * the number block fixed patterns, and can leave an earlier program in the first 256 flash bytes.
 * Erase sets erasedValue, which every later program and read uses, so the same program gives
 * different cells before and after an erase to 0x00.
 */
#include "sim/VirtualChip.h"

#include <algorithm>

namespace vk::sim {

namespace {

// Fixed, recognisable contents for the factory-written memories.
Bytes Pattern(std::uint32_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    // Byte i is seed + 7i, wrapping at 256: seed 0x11 gives 0x11, 0x18, 0x1F and so on.
    for (std::uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// A cell after programming: the bits that already left the erased state
// stay out of it, whatever the new value asks.
std::uint8_t Programmed(std::uint8_t cell, std::uint8_t value, std::uint8_t erased)
{
    // Bits are taken relative to the erased value: with 0xFF, cell 0xF0 and value 0x0F give 0x0F |
    // 0xF0 = 0xFF, and 0xFF ^ 0xFF = 0x00, the AND of the two; with 0x00 the formula reduces to
    // cell | value.
    return static_cast<std::uint8_t>(erased ^ ((cell ^ erased) | (value ^ erased)));
}

void Program(Bytes& memory, std::uint32_t offset, std::span<const std::uint8_t> data,
    std::uint8_t erased, std::optional<std::uint32_t> weakCell = std::nullopt)
{
    for (std::size_t i = 0; i < data.size() && offset + i < memory.size(); ++i) {
        const std::size_t at = offset + i;
        // The weak cell takes the complement of the requested byte whatever it held, so a read
        // back there always differs from the image.
        memory[at] = (weakCell && *weakCell == at) ? static_cast<std::uint8_t>(~data[i])
                                                   : Programmed(memory[at], data[i], erased);
    }
}

Bytes Read(const Bytes& memory, std::uint32_t offset, std::uint32_t count, std::uint8_t erased)
{
    // Bytes past the end of memory keep the erased value they were created with.
    Bytes bytes(count, erased);
    for (std::size_t i = 0; i < count && offset + i < memory.size(); ++i)
        bytes[i] = memory[offset + i];
    return bytes;
}

} // namespace

VirtualChip::VirtualChip(const ChipSetup& setup)
    : deviceId(setup.deviceId)
    , revision(setup.revision)
    , protection(setup.protection)
    , weakCell(setup.weakCell)
    , flash(kFlashSize, kErasedValue)
    , eep(kEepSize, kErasedValue)
    , option(kOptionSize, kErasedValue)
    , trim(Pattern(kTrimSize, 0x11))
    , numberBlock(Pattern(kNumberBlockSize, 0x40))
{
    // Byte 0 becomes 0x5A, so a blank check against 0xFF fails on the first byte.
    if (setup.notBlank) {
        // What a previous job left: a small program at the start of flash.
        for (std::uint32_t i = 0; i < 256; ++i)
            flash[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
}

void VirtualChip::Erase(std::uint8_t blankValue)
{
    // Only flash and EEP are erased; option, trim and the number block keep their contents.
    std::fill(flash.begin(), flash.end(), blankValue);
    std::fill(eep.begin(), eep.end(), blankValue);
    erasedValue = blankValue;
    protection = 0;
}

bool VirtualChip::IsBlank(std::uint32_t count, std::uint8_t blankValue) const
{
    // count is clamped to the flash size; a count of 0 reports blank.
    for (std::uint32_t i = 0; i < count && i < kFlashSize; ++i) {
        if (flash[i] != blankValue)
            return false;
    }
    return true;
}

void VirtualChip::ProgramFlash(std::uint32_t offset, std::span<const std::uint8_t> data)
{
    Program(flash, offset, data, erasedValue, weakCell);
}

void VirtualChip::ProgramEep(std::uint32_t offset, std::span<const std::uint8_t> data)
{
    Program(eep, offset, data, erasedValue);
}

Bytes VirtualChip::ReadFlash(std::uint32_t offset, std::uint32_t count) const
{
    return Read(flash, offset, count, erasedValue);
}

Bytes VirtualChip::ReadEep(std::uint32_t offset, std::uint32_t count) const
{
    return Read(eep, offset, count, erasedValue);
}

} // namespace vk::sim
