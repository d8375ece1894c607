/*
 * Provides file helpers for data tests: a self-deleting temporary directory, reading a file back
 * whole, byte strings from lists, Intel HEX and S1/S2/S3 record lines with computed checksums, and
 * seeded random bytes. TempDir owns one mkdtemp directory, and File and Write build paths inside
 * it.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace vk::test {

// A fresh directory under the system's temporary folder, removed with its
// files when the object goes.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vkdata-XXXXXX").string();
        // If mkdtemp fails, path_ stays empty, so File then yields paths like "/name" at the
        // filesystem root.
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing, and an empty path_ removes
        // nothing.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }

    std::string Write(const std::string& name, const std::string& contents) const
    {
        // The temporary stream is destroyed at the end of this statement, so the contents are
        // flushed and the file closed before the path is returned.
        std::ofstream(File(name), std::ios::binary) << contents;
        return File(name);
    }

private:
    std::string path_;
};

inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Bytes(std::initializer_list<std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// An Intel HEX record with a correct checksum (plus `checkDelta` to spoil it).
inline std::string HexLine(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data,
    int checkDelta = 0)
{
    char buffer[16];
    std::string line = ":";
    // The checksum is the two's complement of the low byte of count + address bytes + type + data;
    // for example, type 1 at address 0 with no data sums to 1 and gives ":00000001FF".
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buffer, sizeof buffer, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    line += buffer;
    for (std::uint8_t byte : data) {
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        line += buffer;
        sum += byte;
    }
    std::snprintf(buffer, sizeof buffer, "%02X", (0x100 - (sum & 0xFF) + checkDelta) & 0xFF);
    return line + buffer;
}

// An S1/S2/S3 record with a correct checksum (plus `checkDelta`).
inline std::string SLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data, int checkDelta = 0)
{
    // S1 has 2 address bytes, S2 has 3 and S3 has 4; count also covers the checksum byte, so S1
    // with 2 data bytes gives a count of 5.
    const int addressBytes = type + 1;
    const unsigned count = static_cast<unsigned>(addressBytes + data.size() + 1);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "S%d%02X", type, count);
    std::string line = buffer;
    unsigned sum = count;
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned byte = (address >> (8 * i)) & 0xFF;
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        line += buffer;
        sum += byte;
    }
    for (std::uint8_t byte : data) {
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        line += buffer;
        sum += byte;
    }
    // S-records use the one's complement of the sum's low byte.
    std::snprintf(buffer, sizeof buffer, "%02X", (~sum + checkDelta) & 0xFF);
    return line + buffer;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed)
{
    // A fixed seed gives the same bytes on every run; the cast keeps the low 8 bits of each 32-bit
    // draw.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

} // namespace vk::test
