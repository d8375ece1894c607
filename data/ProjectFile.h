#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vk::data {

// The ".pmw" project file: a flat little-endian byte stream with XOR-scrambled
// names and sections, protected by a 32-bit byte sum (ProjectSum). This unit
// only turns the file's fields into bytes and back; what they mean to the
// station is app/ProjectCommands' business.

// The fixed keys of the format. NameKey is 0xFF because that byte never
// occurs in UTF-8 text, so no character of a name is ever lost to the rule
// that a stored zero reads back as zero.
constexpr std::uint8_t kNameKey = 0xFF;
constexpr std::uint8_t kCfgTagKey = 0x3C;
constexpr std::uint8_t kMfmTagKey = 0x6E;
constexpr std::uint8_t kEepTagKey = 0x27;

constexpr std::uint8_t kProjectVersion = 2;
constexpr std::size_t kConfigSectionSize = 1024;
constexpr std::size_t kProjectPadSize = 2049;
constexpr std::size_t kProjectFillerSize = 256;
// Offset of the "CFG" tag: every field before it has a fixed place.
constexpr std::size_t kCfgTagOffset = 2403;

// Result codes of reading a project file.
constexpr int kProjectOk = 0;
constexpr int kProjectBadMagic = 5;
constexpr int kProjectBadCfgTag = 10;
// The flash size does not fit the flash image or is not whole KiB; no image
// byte has been read.
constexpr int kProjectBadFlashSize = 12;
constexpr int kProjectBadMfmTag = 13;
constexpr int kProjectBadEepTag = 15;
// The stored sum differs, or the file ended before it.
constexpr int kProjectBadSum = 16;

// Field widths of the three names.
constexpr std::size_t kModelNameWidth = 16;
constexpr std::size_t kChipNameWidth = 20;
constexpr std::size_t kFileNameWidth = 48;

// Everything a project file holds, as plain values.
struct ProjectContents
{
    std::uint8_t version = kProjectVersion;
    std::uint8_t modelCode = 0x53;
    std::string programmerName; // read, never used
    std::string modelName; // the chip
    std::string LoadedFileName;
    std::uint32_t FlashAcc32 = 0;
    std::uint32_t FileSum = 0;
    std::uint32_t countLimit = 0; // written only; the reader takes it from the configuration
    std::uint32_t DataStartAddr = 0;
    std::uint32_t DataEndAddr = 0;
    std::uint16_t SNStep = 0;
    std::uint8_t blankFillChoice = 0; // item index of RadioGrpBKF
    std::uint8_t chipFamily = 0;
    std::uint32_t flashBytes = 0; // flashSizeKB * 1024
    std::uint16_t eepSize = 0;
    std::uint32_t flashStart = 0;
    std::uint32_t eepStart = 0;
    std::uint32_t OptionStartAddr = 0;
    std::uint16_t FlashAcc16 = 0;
    std::uint16_t FlashCrc = 0;
    std::uint16_t EepAcc = 0;
    std::uint16_t EepCrc = 0;
    std::uint16_t OptionAcc = 0;
    std::uint16_t OptionCrc = 0;
    // The first slot's ConfigBlock and the 512 bytes after it.
    std::array<std::uint8_t, kConfigSectionSize> config {};
    // flashBytes bytes of FlashImage from offset 0, eepSize bytes of EepImage.
    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> eep;
    // The file's integrity sum (ProjectSum) as read; the writer computes its own.
    std::uint32_t ProjectSum = 0;
};

// The programmer model name of the header for a model code: "Velkor200XVS"
// for this station's programmer (83), "Velkor200XXX" for any other code.
std::string ProgrammerModelName(std::uint8_t modelCode);

// The whole file: flashBytes bytes of contents.flash and eepSize bytes of
// contents.eep (blank 0xFF where they hold fewer). Pad, block keys and filler are drawn from random
// (0..254).
std::vector<std::uint8_t> EncodeProject(const ProjectContents& contents, std::mt19937& random);

// Reads a file's bytes into contents; returns one of the result codes. A tag
// that differs does not stop the reading: its section is passed over by its
// layout's length and the last differing tag sets the code; a
// flash size that the image cannot hold stops it before any image byte. A
// file that ends early reads as corrupted (kProjectBadSum) unless an earlier
// check already failed.
int DecodeProject(const std::vector<std::uint8_t>& file, ProjectContents& contents);

// The size of the file EncodeProject writes for contents of these sizes
// (flashBytes, eepSize): where a saved project ends, so that data appended
// to it can be found.
std::size_t EncodedProjectSize(const ProjectContents& contents);

// The message of a result code: "Project File Open Success!",
// "Not Valid Tarnix Project File!" or "Project File Data Has Been Corrupted!".
std::string ProjectResultMessage(int result);

// Reads a whole file; false when it cannot be opened or read (a missing
// file, a directory, an I/O error). Never throws.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

} // namespace vk::data
