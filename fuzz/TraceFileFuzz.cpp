// A day's trace (trace-YYYY-MM-DD.jsonl), as
// `vkgen-job stats` and the station read them back: whatever the file holds,
// a line that is no record is skipped, a record read writes back and reads
// into the same record, and the day's summary counts every record once.
#include "FuzzStation.h"
#include "records/Trace.h"
#include "records/YieldTally.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vk;
    fuzz::WriteScratchFile("trace.jsonl", data, size);
    const std::string path = fuzz::ScratchFolder() + "trace.jsonl";
    const records::JsonLines lines = records::ReadJsonLines(path);
    std::vector<records::TraceRecord> records;
    for (const records::Json& json : lines.objects) {
        records::TraceRecord record;
        if (!records::FromJson(json, record))
            continue;
        const records::Json written = records::ToJson(record);
        records::TraceRecord again;
        if (!records::FromJson(written, again) || records::ToJson(again) != written)
            std::abort();
        records.push_back(record);
    }
    const records::YieldSummary summary = records::SummariseTrace(records);
    std::size_t counted = 0;
    for (const records::YieldRow& row : summary.rows)
        counted += static_cast<std::size_t>(row.count);
    if (counted != records.size())
        std::abort();
    return 0;
}
