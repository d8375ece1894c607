// The serial-number ledger: the next number of a series with 1,000,000
// numbers recorded (target: under 5 ms; an indexed query, so it does not
// grow with the history).
#include "records/SerialLedger.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

const vk::records::SerialSeries kJob { "job.pmw", "KF8F4156QP", 0xFFF0 };

namespace fs = std::filesystem;

void BM_LedgerNextNumberAtOneMillion(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("vk-ledger-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::string error;
    auto ledger = vk::records::SerialLedger::Open(folder.string(), error);
    if (!ledger) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<vk::records::SerialClaim> claims(1'000'000, vk::records::SerialClaim { 0, "/dev/ttyUSB0" });
    if (!ledger->Reserve(kJob, 0x1000, 1, claims, "bench", "2024-05-01T08:00:00").ok) {
        state.SkipWithError("the history could not be recorded");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ledger->Highest(kJob, error));
    ledger.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_LedgerNextNumberAtOneMillion)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
