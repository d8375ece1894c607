// Loading and writing 1 MiB and 2 MiB images as Intel HEX and S-records
// (S3: the image sits at 0x08000000), with GNU objcopy and srec_cat doing
// the same conversions in the same run. Each of our benchmarks reports MB of
// image data per second and, as counters, how many times faster it is than
// each peer on the same file (objcopy_x, srec_cat_x; above 1 is faster).
#include "core/SilentUi.h"
#include "core/Station.h"
#include "data/ImageWriters.h"
#include "data/TextFileLoad.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vk;

// The base needs more than 24 address bits, so the S-record files must use S3 records (hence
// .s37), and the Intel HEX files need extended linear address records.
constexpr std::uint32_t kBase = 0x08000000;

// The bench's files: a random image of each size as .bin, .hex and .s37.
class Files
{
public:
    // A function-local static is built on first use and destroyed at program exit, so every
    // benchmark shares one directory and one set of images.
    static Files& Get()
    {
        static Files files;
        return files;
    }

    const std::vector<std::uint8_t>& Image(std::size_t size)
    {
        auto& image = images_[size];
        // An image is made once per size. The generator is seeded with the size, so a given size
        // always yields the same bytes. Its .bin, .hex and .s37 files are written before any
        // timing begins.
        if (image.empty()) {
            std::mt19937 random(static_cast<std::uint32_t>(size));
            image.resize(size);
            for (std::uint8_t& byte : image)
                byte = static_cast<std::uint8_t>(random());
            // This is the inclusive end address. For example, 1 << 20 gives 0x08000000 + 0x100000
            // - 1 = 0x080FFFFF.
            const std::uint32_t last = kBase + static_cast<std::uint32_t>(size) - 1;
            std::ofstream(Path(size, "bin"), std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
            data::SaveHexFile(Path(size, "hex"), image, kBase, kBase, last);
            data::SaveSRecordFile(Path(size, "s37"), image, kBase, kBase, last);
        }
        return image;
    }

    std::string Path(std::size_t size, const char* extension) const
    {
        return dir_ + "/image" + std::to_string(size) + "." + extension;
    }

    std::string Scratch(const char* name) const { return dir_ + "/" + name; }

    ~Files() { std::filesystem::remove_all(dir_); }

private:
    Files()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vkbench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so on success the pattern becomes the
        // new directory's path.
        dir_ = mkdtemp(pattern.data()) ? pattern : "/tmp";
    }

    std::string dir_;
    std::map<std::size_t, std::vector<std::uint8_t>> images_;
};

// Seconds a shell command takes, best of three; 0 when it fails or the tool
// is missing.
double PeerSeconds(const std::string& command)
{
    // Results are cached per command string, so each peer command runs at most three times per
    // process, however many times the benchmark framework repeats a benchmark.
    static std::map<std::string, double> measured;
    const auto known = measured.find(command);
    if (known != measured.end())
        return known->second;
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // A nonzero status, whether from a missing tool or a failing conversion, stops the
        // measuring and caches 0 for that command.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return measured[command] = 0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The first run sets the best time, and later runs can only lower it.
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return measured[command] = best;
}

void Ratio(benchmark::State& state, const char* name, double ourSeconds, const std::string& command)
{
    const double peer = PeerSeconds(command);
    // A ratio is only recorded when both times are positive, so a missing tool leaves no counter.
    // For example, a peer at 0.12 s against ours at 0.03 s gives 4.0.
    if (peer > 0 && ourSeconds > 0)
        state.counters[name] = peer / ourSeconds;
}

enum Format { kHex, kSRec };

// The value is printed without zero padding, so kBase becomes "0x8000000".
std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

void BM_Load(benchmark::State& state, Format format)
{
    // Image is called only for its side effect: it makes sure the .hex and .s37 files exist before
    // the loop times anything.
    const auto size = static_cast<std::size_t>(state.range(0));
    Files& files = Files::Get();
    files.Image(size);
    const std::string path = files.Path(size, format == kHex ? "hex" : "s37");
    core::SilentUi ui;
    core::SilentClock clock;
    core::Station station(ui, clock);
    station.chip.flashStart = kBase;
    // The flash window spans 0x200000 bytes (2 MiB), which covers both image sizes.
    station.chip.flashEnd = kBase + 0x1FFFFF;
    std::uint32_t minAddr = 0, maxAddr = 0, sum = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Only the load call is timed here. The per-iteration average in ours is what gets
        // compared with the peers' wall-clock seconds.
        const auto start = std::chrono::steady_clock::now();
        const data::TextLoadResult result = format == kHex
            ? data::LoadHexFile(station, path, kBase, station.images.FlashImage, minAddr, maxAddr, sum)
            : data::LoadSRecordFile(station, path, kBase, station.images.FlashImage, minAddr, maxAddr, sum);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result);
    }
    // The bytes processed give the MB-per-second figure that the framework reports.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    const double ours = seconds / static_cast<double>(state.iterations());
    const std::string out = files.Scratch("peer.bin");
    const char* input = format == kHex ? "ihex" : "srec";
    Ratio(state, "objcopy_x", ours, "objcopy -I " + std::string(input) + " -O binary " + path + " " + out);
    Ratio(state, "srec_cat_x", ours,
        "srec_cat " + path + (format == kHex ? " -intel" : " -motorola") + " -offset -" + Hex(kBase) + " -o " + out
            + " -binary");
}

void BM_Write(benchmark::State& state, Format format)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    Files& files = Files::Get();
    const std::vector<std::uint8_t>& image = files.Image(size);
    // The same scratch file is overwritten on every iteration.
    const std::string path = files.Scratch(format == kHex ? "out.hex" : "out.s37");
    const std::uint32_t last = kBase + static_cast<std::uint32_t>(size) - 1;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const data::FileResult result = format == kHex ? data::SaveHexFile(path, image, kBase, kBase, last)
                                                       : data::SaveSRecordFile(path, image, kBase, kBase, last);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    const double ours = seconds / static_cast<double>(state.iterations());
    const std::string bin = files.Path(size, "bin");
    const std::string out = files.Scratch("peer.out");
    Ratio(state, "objcopy_x", ours,
        "objcopy -I binary -O " + std::string(format == kHex ? "ihex" : "srec --srec-forceS3")
            + " --change-addresses " + Hex(kBase) + " " + bin + " " + out);
    Ratio(state, "srec_cat_x", ours,
        "srec_cat " + bin + " -binary -offset " + Hex(kBase) + " -o " + out
            + (format == kHex ? " -intel" : " -motorola -address-length=4"));
}

// Each case runs on the 1 MiB and 2 MiB images and reports its times in milliseconds.
BENCHMARK_CAPTURE(BM_Load, IntelHex, kHex)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, SRecordS3, kSRec)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, IntelHex, kHex)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, SRecordS3, kSRec)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

} // namespace
