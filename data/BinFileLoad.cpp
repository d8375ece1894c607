/*
 * Reads up to kBinFileLimit bytes of a file into a scratch buffer, copies as many as fit to the
 * start of the caller's image, and sums every byte read, including dropped ones. Open and read
 * failures, and any bytes that did not fit, are reported through BinLoadResult. LoadBinFile is
 * LoadBinFileSum with the sum discarded.
 */
#include "data/BinFileLoad.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace vk::data {

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

BinLoadResult LoadBinFileSum(const std::string& path, std::span<std::uint8_t> image,
    std::uint32_t& lastOffset, std::uint32_t& sum)
{
    BinLoadResult result;
    // sum is zeroed before the open, so a failed open or read returns it as 0.
    sum = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.file = OpenFailure(path);
        return result;
    }
    // Only the first 1 MiB counts; the rest of the file is not read.
    std::vector<std::uint8_t> bytes(kBinFileLimit);
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        result.file = ReadFailure(path);
        return result;
    }
    // For an empty file size is 0 and the subtraction wraps to 0xFFFFFFFF; for a 16-byte file
    // lastOffset is 15.
    lastOffset = static_cast<std::uint32_t>(size) - 1;
    const std::size_t stored = std::min(size, image.size());
    std::copy_n(bytes.begin(), stored, image.begin());
    for (std::size_t i = 0; i < size; ++i)
        sum += bytes[i];
    if (stored < size) {
        result.dropped = true;
        result.firstDroppedOffset = static_cast<std::uint32_t>(stored);
    }
    return result;
}

BinLoadResult LoadBinFile(const std::string& path, std::span<std::uint8_t> image, std::uint32_t& lastOffset)
{
    std::uint32_t sum = 0;
    return LoadBinFileSum(path, image, lastOffset, sum);
}

} // namespace vk::data
