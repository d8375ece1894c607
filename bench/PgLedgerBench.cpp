// The ledger server of a line (needs VKGEN_TEST_PG_URL, as the tests do):
// reserving the numbers of ten slots (target: under 20 ms on a local
// server) and sending 10,000 queued records (target: under 5 s).
#include "records/PgLedger.h"
#include "records/RecordQueue.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

const vk::records::SerialSeries kJob { "job.pmw", "KF8F4156QP", 0xFFF0 };

namespace fs = std::filesystem;

// A fresh database on the server, or empty (the benchmark is skipped).
std::string BenchDatabase(const char* name)
{
    // Without the variable an empty string comes back, and the caller skips with a hint.
    const char* server = std::getenv("VKGEN_TEST_PG_URL");
    if (!server)
        return {};
    PGconn* conn = PQconnectdb(server);
    for (const std::string& sql : { std::string("DROP DATABASE IF EXISTS ") + name, std::string("CREATE DATABASE ") + name })
        PQclear(PQexec(conn, sql.c_str()));
    const std::string url = std::string(server) + (std::string(server).find('?') == std::string::npos ? "?" : "&")
        + "dbname=" + name;
    PQfinish(conn);
    return url;
}

// Every iteration reserves ten claims in the same series of the same database, so the recorded
// history grows as the iterations go on.
void BM_PgReserveTenSlots(benchmark::State& state)
{
    const std::string url = BenchDatabase("vk_bench_reserve");
    if (url.empty())
        return state.SkipWithError("set VKGEN_TEST_PG_URL to a server");
    vk::records::PgLedger ledger(url);
    const std::vector<vk::records::SerialClaim> claims(10, vk::records::SerialClaim { 0, "/dev/ttyUSB0" });
    for (auto _ : state)
        if (!ledger.Reserve(kJob, 1, 1, claims, "bench", "2024-05-01T08:00:00").ok)
            return state.SkipWithError("the reservation failed");
}
BENCHMARK(BM_PgReserveTenSlots)->Unit(benchmark::kMillisecond);

void BM_PgUploadTenThousandQueuedRecords(benchmark::State& state)
{
    const std::string url = BenchDatabase("vk_bench_upload");
    if (url.empty())
        return state.SkipWithError("set VKGEN_TEST_PG_URL to a server");
    const fs::path folder = fs::temp_directory_path() / ("vk-queue-bench-" + std::to_string(::getpid()));
    vk::records::PgLedger ledger(url);
    vk::records::TraceRecord record;
    record.time = "2024-05-01T10:22:33.123+02:00";
    record.host = "bench";
    record.operation = "auto";
    record.end = "answer";
    for (auto _ : state) {
        // Timing is paused while the queue folder is emptied and refilled, so only the upload is
        // measured.
        state.PauseTiming();
        fs::remove_all(folder);
        std::string error;
        auto queue = vk::records::RecordQueue::Open(folder.string(), error);
        for (int i = 0; i < 10'000; ++i)
            queue->Add(vk::records::NewRecordId(), record);
        state.ResumeTiming();
        // Each batch the queue hands out is stored on the server through the lambda; the run
        // counts only when the returned count is all 10,000 records, and otherwise the queue's
        // error becomes the skip message.
        if (queue->Upload([&](const auto& batch) { return ledger.StoreRecords(batch); }, 500, error) != 10'000)
            return state.SkipWithError(error.c_str());
    }
    // The queue of the last iteration has been destroyed by now, so its folder can be removed.
    fs::remove_all(folder);
}
BENCHMARK(BM_PgUploadTenThousandQueuedRecords)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
