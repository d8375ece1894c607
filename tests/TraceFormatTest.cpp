// A trace line as docs/trace.md documents it: its fields in that order,
// its example written back byte for byte. Readers of the trace (a line's
// own tools, a spreadsheet's import) rely on both.
#include "records/Trace.h"

#include "support/TraceRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vk::records {
namespace {

std::string TraceDocument()
{
    std::ifstream document(std::filesystem::path(VK_SOURCE_DIR) / "docs" / "trace.md");
    std::stringstream text;
    text << document.rdbuf();
    return text.str();
}

// The names in the first column of the document's field table, in order
// ("| `crc`, `acc32` | ..." names two).
std::vector<std::string> DocumentedFields(const std::string& document)
{
    std::vector<std::string> names;
    std::istringstream lines(document.substr(document.find("## Fields")));
    std::string line;
    while (std::getline(lines, line) && !line.starts_with("Example")) {
        if (!line.starts_with("| `"))
            continue;
        const std::string column = line.substr(2, line.find(" |", 2) - 2);
        for (std::size_t open = column.find('`'); open != std::string::npos;
             open = column.find('`', column.find('`', open + 1) + 1))
            names.push_back(column.substr(open + 1, column.find('`', open + 1) - open - 1));
    }
    return names;
}

// The example record, its wrapped lines joined into the one line it is.
std::string DocumentedExample(const std::string& document)
{
    const std::size_t start = document.find("```json\n", document.find("## Fields")) + 8;
    std::istringstream lines(document.substr(start, document.find("```", start) - start));
    std::string joined;
    std::string line;
    while (std::getline(lines, line))
        joined += line.substr(line.find_first_not_of(' '));
    return joined;
}

TEST(TraceFormat, ALineHoldsTheDocumentedFieldsInTheirOrder)
{
    const std::string document = TraceDocument();
    ASSERT_NE(document.find("## Fields"), std::string::npos) << "docs/trace.md in " << VK_SOURCE_DIR;
    TraceRecord sealed = test::SomeTraceRecord();
    sealed.jobSignature = std::string(128, 'e');
    sealed.sealKey = "0123456789abcdef";
    sealed.sealKeyName = "Wang Lei";
    const Json line = ToJson(sealed);
    std::vector<std::string> written;
    for (auto field = line.begin(); field != line.end(); ++field)
        written.push_back(field.key());
    EXPECT_EQ(written, DocumentedFields(document));
}

// Read by the full parser and by the quick line reader, the example is
// written back as it stands, byte for byte.
TEST(TraceFormat, TheDocumentedExampleIsWrittenBackAsItStands)
{
    const std::string example = DocumentedExample(TraceDocument());
    ASSERT_TRUE(example.starts_with("{\"time\":")) << example;
    TraceRecord parsed;
    ASSERT_TRUE(FromJson(Json::parse(example), parsed)) << example;
    EXPECT_EQ(JsonText(ToJson(parsed)), example);
    TraceRecord scanned;
    ASSERT_TRUE(RecordFromLine(example, scanned));
    EXPECT_EQ(JsonText(ToJson(scanned)), example);
}

} // namespace
} // namespace vk::records
