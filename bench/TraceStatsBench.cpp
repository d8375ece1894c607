// A day's yield from a long trace: `vkgen-job stats --file` over 1,000,000
// records, run as its own process so that its peak memory (peak_rss_mb) is
// the reader's alone. Targets: under 2 s and under 100 MB, whatever the
// length of the trace.
#include "ChildProgram.h"

#include "records/Trace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace vk;

// A trace of `count` records over ten slots, one in twenty a failure.
bool WriteTrace(const std::string& path, int count)
{
    // Every field set here stays the same for all records; the loop below changes only slot,
    // serial, ok, code, result, ms and pass.
    records::TraceRecord r;
    r.time = "2024-05-01T10:22:33.123+02:00";
    r.host = "cell3";
    r.port = "/dev/ttyUSB1";
    r.adapter = "A10K3XQZ";
    r.programmer = "VelkorGengX-KFX V1.06";
    r.chip = "KF8F4156QP";
    r.project = "job.pmw";
    r.file = "firmware.hex";
    r.crc = 0x74BC;
    r.acc32 = 0x001FDF34;
    r.operation = "auto";
    r.end = "answer";
    std::ofstream out(path, std::ios::binary);
    // The loop stops as soon as the stream fails, and the return value reports that failure. For
    // example, i = 20 gives slot 1, serial 0x1014, a failure with code 0x31, ms 1820 and pass 2.
    for (int i = 0; i < count && out; ++i) {
        r.slot = 1 + i % 10;
        r.serial = 0x1000 + static_cast<std::uint32_t>(i);
        r.ok = i % 20 != 0;
        r.code = r.ok ? 0 : 0x31;
        r.result = r.ok ? "编程操作成功！" : "校验错误！";
        r.ms = 1800 + i % 100;
        r.pass = i / 10;
        out << records::ToJson(r).dump() << '\n';
    }
    return static_cast<bool>(out);
}

void BM_StatsOverAMillionRecords(benchmark::State& state)
{
    constexpr int kRecords = 1'000'000;
    bench::TemporaryDirectory dir;
    const std::string trace = (dir.Path() / "trace-2024-05-01.jsonl").string();
    // If the directory or the trace cannot be made, the benchmark is skipped before any process is
    // started.
    if (!dir.Made() || !WriteTrace(trace, kRecords)) {
        state.SkipWithError("cannot write the trace");
        return;
    }
    // Holds the largest ru_maxrss seen over all iterations, read as kilobytes. The counter below
    // divides it by 1024 to get MB.
    long peakKb = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes to /dev/null, so the stats text is discarded and does
        // not mix with the benchmark's own output.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // These are copied into local strings because argv needs modifiable char pointers, which
        // string literals and the const trace path cannot give.
        std::string exe = VKGEN_JOB_EXE;
        std::string command = "stats";
        std::string option = "--file";
        std::string file = trace;
        char* argv[] = { exe.data(), command.data(), option.data(), file.data(), nullptr };
        pid_t pid = -1;
        // posix_spawn returns an error number instead of setting errno, and 0 means started. It
        // takes exe as a path and does not search PATH.
        const int failed = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
        // The file actions are released on both the success and the failure path, before the
        // result is checked.
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            state.SkipWithError("cannot start " VKGEN_JOB_EXE);
            return;
        }
        int status = 0;
        rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        // A crash or signal (not WIFEXITED) and a non-zero exit code both count as failure.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("vkgen-job stats failed");
            return;
        }
        // wait4 fills usage for this child alone, so the peak belongs to the stats reader and not
        // to this process, which wrote the trace.
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["records"] = kRecords;
    // For example, a peak of 51,200 KB reports 50.0 MB.
    state.counters["peak_rss_mb"] = static_cast<double>(peakKb) / 1024.0;
}
// Real time is used because the work runs in another process; three iterations keep the
// million-record run short.
BENCHMARK(BM_StatsOverAMillionRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
