// A day's trace (trace-YYYY-MM-DD.jsonl), as
// `vkgen-job stats` and the station read them back: whatever the file holds,
// a line that is no record is skipped, a record read writes back and reads
// into the same record, and the day's summary counts every record once.
#include "FuzzStation.h"
#include "data/Trace.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vk;
    fuzz::WriteScratchFile("trace.jsonl", data, size);
    const std::string path = fuzz::ScratchFolder() + "trace.jsonl";
    const data::JsonLines lines = data::ReadJsonLines(path);
    std::vector<data::TraceRecord> records;
    for (const data::Json& json : lines.objects) {
        data::TraceRecord record;
        if (!data::FromJson(json, record))
            continue;
        const data::Json written = data::ToJson(record);
        data::TraceRecord again;
        if (!data::FromJson(written, again) || data::ToJson(again) != written)
            std::abort();
        records.push_back(record);
    }
    const data::YieldSummary summary = data::SummariseTrace(records);
    std::size_t counted = 0;
    for (const data::YieldRow& row : summary.rows)
        counted += static_cast<std::size_t>(row.count);
    if (counted != records.size())
        std::abort();
    return 0;
}
