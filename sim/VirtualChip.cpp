#include "sim/VirtualChip.h"

#include <algorithm>

namespace vk::sim {

namespace {

// Fixed, recognisable contents for the factory-written memories.
Bytes Pattern(std::uint32_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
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
    if (setup.notBlank) {
        // What a previous job left: a small program at the start of flash.
        for (std::uint32_t i = 0; i < 256; ++i)
            flash[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
}

void VirtualChip::Erase(std::uint8_t blankValue)
{
    std::fill(flash.begin(), flash.end(), blankValue);
    std::fill(eep.begin(), eep.end(), blankValue);
    protection = 0;
}

bool VirtualChip::IsBlank(std::uint32_t count, std::uint8_t blankValue) const
{
    for (std::uint32_t i = 0; i < count && i < kFlashSize; ++i) {
        if (flash[i] != blankValue)
            return false;
    }
    return true;
}

void VirtualChip::ProgramFlash(std::uint32_t offset, std::span<const std::uint8_t> data)
{
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t at = static_cast<std::uint32_t>(offset + i) % kFlashSize;
        flash[at] = (weakCell && *weakCell % kFlashSize == at) ? static_cast<std::uint8_t>(~data[i])
                                                               : data[i];
    }
}

void VirtualChip::ProgramEep(std::uint32_t offset, std::span<const std::uint8_t> data)
{
    for (std::size_t i = 0; i < data.size(); ++i)
        eep[static_cast<std::uint32_t>(offset + i) % kEepSize] = data[i];
}

Bytes VirtualChip::ReadFlash(std::uint32_t offset, std::uint32_t count) const
{
    Bytes bytes(count);
    for (std::uint32_t i = 0; i < count; ++i)
        bytes[i] = flash[(offset + i) % kFlashSize];
    return bytes;
}

Bytes VirtualChip::ReadEep(std::uint32_t offset, std::uint32_t count) const
{
    Bytes bytes(count);
    for (std::uint32_t i = 0; i < count; ++i)
        bytes[i] = eep[(offset + i) % kEepSize];
    return bytes;
}

} // namespace vk::sim
