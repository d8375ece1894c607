#pragma once

#include "core/SilentUi.h"
#include "core/SlotChannel.h"
#include "core/Station.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vk::fuzz {

using core::SilentClock;
using core::SilentUi;

// One station for the whole run; each input starts by choosing the chip's
// address windows from its first 16 bytes (when it has them), so the
// fuzzer also explores windows that reach past the images' ends.
class FuzzStation
{
public:
    static FuzzStation& Get()
    {
        static FuzzStation instance;
        return instance;
    }

    // Takes the windows from the front of the input; returns the rest.
    void ChooseWindows(const std::uint8_t*& data, std::size_t& size)
    {
        core::SelectedChip& chip = station.chip;
        chip.flashStart = 0;
        chip.flashEnd = 0x3FFFFF;
        chip.OptionStartAddr = 0x1FFFF800;
        chip.OptionEndAddr = 0x2FFFFFFF;
        chip.eepStart = 0x00810000;
        chip.eepEnd = 0x0081FFFF;
        chip.EepFileBase = 0xFFFFFFFF;
        if (size < 16)
            return;
        std::uint32_t words[4];
        std::memcpy(words, data, sizeof words);
        chip.flashStart = words[0] & 0xFF000000;
        chip.flashEnd = chip.flashStart + (words[1] & 0x3FFFFF);
        chip.OptionStartAddr = words[2];
        chip.OptionEndAddr = words[2] + (words[3] & 0xFFFF);
        chip.eepStart = words[3] & 0xFFFF0000;
        chip.eepEnd = chip.eepStart + 0x1FFFF;
        data += 16;
        size -= 16;
    }

    SilentUi ui;
    SilentClock clock;
    core::Station station { ui, clock };
};

// A serial channel that takes every frame and sends it nowhere, so the
// engine's steps go on as if a programmer listened.
class AcceptingChannel : public core::SlotChannel
{
public:
    bool SendData(const std::uint8_t*, std::uint16_t length) override { return length > 0; }
    bool IsOpen() const override { return true; }
};

// A folder of this fuzzer process for the fixed-name files its readers
// open; "<folder>/" with the slash, as appDir holds it.
inline const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path
            = std::filesystem::temp_directory_path() / ("vk-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("vk-fuzz-" + std::to_string(::getpid())), ignored);
        });
        return path.string() + "/";
    }();
    return folder;
}

// Writes the bytes as the file name in the scratch folder.
inline void WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::ofstream(ScratchFolder() + name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace vk::fuzz
