#pragma once

#include "records/Trace.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vk::records {

// Where a record's fields are read from: a parsed JSON object, or the
// members of a line scanned without building one. Each says false for a
// field that is missing or holds another type.
class FieldSource
{
public:
    virtual bool Has(const char* name) const = 0;
    virtual bool IsNull(const char* name) const = 0;
    virtual bool Text(const char* name, std::string& into) const = 0;
    virtual bool Flag(const char* name, bool& into) const = 0;
    // A whole number, as unsigned or as signed.
    virtual bool Whole(
        const char* name, std::optional<std::uint64_t>& positive, std::int64_t& signedValue) const
        = 0;

protected:
    ~FieldSource() = default;
};

// The ledger server's schema version that made the records table.
constexpr int kRecordsTableSchemaVersion = 2;

// One field of a trace record: its name in a trace line, its column in the
// ledger server's records table, and how the record's value is written to
// and read from either. The trace writer and both trace readers, and the
// server's store, go through TraceFields() in its order, which is the
// order of the fields in a line.
struct TraceField
{
    const char* name; // in a trace line
    const char* column; // in the records table
    const char* columnType; // SQL, as the column was made
    int schemaVersion; // the ledger server's schema version that added the column
    // Null: every line has the field. Else the field whose absence marks a
    // line written before this one was kept (the field itself, or the first
    // of fields kept together): the record then gets the default value.
    const char* lackedWith;
    // The line's value; none: the field is left out of the line.
    std::optional<Json> (*write)(const TraceRecord&);
    // Sets the record's value from the line's; the default when source is
    // null (the line lacks the field). False when the line's value is not
    // one the field holds.
    bool (*read)(const FieldSource* source, const char* name, TraceRecord&);
    // The column's value as a statement parameter's text; none: NULL.
    std::optional<std::string> (*parameter)(const TraceRecord&);
};

std::span<const TraceField> TraceFields();

} // namespace vk::records
