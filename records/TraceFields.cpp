#include "records/TraceFields.h"

#include "core/Format.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

namespace vk::records {

namespace {

// The field's name in the line of a sealed job's record, whose signature
// follows it.
constexpr const char* kSealed = "sealed";

template <class T> struct Nullable : std::false_type
{
    using Value = T;
};
template <class T> struct Nullable<std::optional<T>> : std::true_type
{
    using Value = T;
};

// How one value is written in a line and as a statement parameter, and
// read from a line.
struct TextValue
{
    static Json ToJson(const std::string& value) { return value; }
    static std::string ToParameter(const std::string& value) { return value; }
    static bool Read(const FieldSource& source, const char* name, std::string& into)
    {
        return source.Text(name, into);
    }
};

struct FlagValue
{
    static Json ToJson(bool value) { return value; }
    static std::string ToParameter(bool value) { return value ? "true" : "false"; }
    static bool Read(const FieldSource& source, const char* name, bool& into)
    {
        return source.Flag(name, into);
    }
};

// Whole numbers only, and only those the member holds from lowest up: a
// fraction or a number out of range makes the record unreadable, not
// wrong.
template <std::int64_t lowest> struct NumberValue
{
    template <class T> static Json ToJson(T value) { return value; }
    template <class T> static std::string ToParameter(T value) { return std::to_string(value); }
    template <class T> static bool Read(const FieldSource& source, const char* name, T& into)
    {
        std::optional<std::uint64_t> positive;
        std::int64_t signedValue = 0;
        if (!source.Whole(name, positive, signedValue))
            return false;
        if (positive ? !std::in_range<T>(*positive) : !std::in_range<T>(signedValue))
            return false;
        const T value = positive ? static_cast<T>(*positive) : static_cast<T>(signedValue);
        if (std::cmp_less(value, lowest))
            return false;
        into = value;
        return true;
    }
};

// "0x1234" / "0x0012ABCD" as the memo shows checksums, of digits hex
// digits; the column holds the number.
template <int digits> struct HexValue
{
    static constexpr std::uint64_t kLargest = (std::uint64_t { 1 } << (4 * digits)) - 1;

    static Json ToJson(std::uint32_t value) { return core::Format("0x%0.*x", digits, value); }
    static std::string ToParameter(std::uint32_t value) { return std::to_string(value); }
    template <class T> static bool Read(const FieldSource& source, const char* name, T& into)
    {
        std::string text;
        if (!source.Text(name, text) || !text.starts_with("0x") || text.size() < 3
            || text.size() > 10 || !std::isxdigit(static_cast<unsigned char>(text[2])))
            return false;
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
        if (*end != '\0' || value > kLargest)
            return false;
        into = static_cast<T>(value);
        return true;
    }
};

// A member of the record written and read as Value; a member that is a
// std::optional is null in the line and the column when it holds nothing.
template <auto member, class Value> struct MemberField
{
    using Member = std::remove_cvref_t<decltype(std::declval<TraceRecord&>().*member)>;
    static constexpr bool kNullable = Nullable<Member>::value;

    static std::optional<Json> Write(const TraceRecord& r)
    {
        if constexpr (kNullable)
            return r.*member ? Value::ToJson(*(r.*member)) : Json(nullptr);
        else
            return Value::ToJson(r.*member);
    }
    static std::optional<std::string> Parameter(const TraceRecord& r)
    {
        if constexpr (kNullable)
            return r.*member ? std::optional(Value::ToParameter(*(r.*member))) : std::nullopt;
        else
            return Value::ToParameter(r.*member);
    }
    static bool Read(const FieldSource* source, const char* name, TraceRecord& r)
    {
        if (!source) {
            r.*member = Member {};
            return true;
        }
        if constexpr (kNullable) {
            if (source->IsNull(name)) {
                (r.*member).reset();
                return true;
            }
            typename Nullable<Member>::Value value {};
            if (!Value::Read(*source, name, value))
                return false;
            r.*member = std::move(value);
            return true;
        } else {
            return Value::Read(*source, name, r.*member);
        }
    }
};

template <auto member> using Text = MemberField<member, TextValue>;
template <auto member> using Flag = MemberField<member, FlagValue>;
template <auto member>
using Number = MemberField<member, NumberValue<std::numeric_limits<std::int64_t>::min()>>;
template <auto member> using NonNegative = MemberField<member, NumberValue<0>>;
template <auto member, int digits> using Hex = MemberField<member, HexValue<digits>>;

// "sealed": true on a sealed job's record, left out of any other's; the
// column says false there. Whether a signature must follow is the
// signature's field to decide.
struct SealedFlag
{
    static std::optional<Json> Write(const TraceRecord& r)
    {
        return r.jobSignature ? std::optional<Json>(true) : std::nullopt;
    }
    static std::optional<std::string> Parameter(const TraceRecord& r)
    {
        return r.jobSignature ? "true" : "false";
    }
    static bool Read(const FieldSource* source, const char* name, TraceRecord&)
    {
        bool sealed = false;
        return !source || source->Flag(name, sealed);
    }
};

// The sealed job's signature: on a line with "sealed": true, and only
// there; one that is no signature makes the record unreadable rather than
// unsealed.
struct JobSignature
{
    static std::optional<Json> Write(const TraceRecord& r)
    {
        return r.jobSignature ? std::optional<Json>(*r.jobSignature) : std::nullopt;
    }
    static std::optional<std::string> Parameter(const TraceRecord& r) { return r.jobSignature; }
    static bool Read(const FieldSource* source, const char* name, TraceRecord& r)
    {
        bool sealed = false;
        if (source && source->Has(kSealed) && !source->Flag(kSealed, sealed))
            return false;
        if (!sealed) {
            r.jobSignature.reset();
            return !source || !source->Has(name);
        }
        std::string signature;
        if (!source->Text(name, signature) || !IsJobSignature(signature))
            return false;
        r.jobSignature = std::move(signature);
        return true;
    }
};

// A text of the sealing key (its id, its trusted name): on a sealed job's
// line only, and there missing in lines written before it was kept.
template <std::optional<std::string> TraceRecord::*member> struct SealKeyText
{
    static std::optional<Json> Write(const TraceRecord& r)
    {
        return r.jobSignature && r.*member ? std::optional<Json>(*(r.*member)) : std::nullopt;
    }
    static std::optional<std::string> Parameter(const TraceRecord& r)
    {
        return r.jobSignature ? r.*member : std::nullopt;
    }
    static bool Read(const FieldSource* source, const char* name, TraceRecord& r)
    {
        (r.*member).reset();
        if (!source || !source->Has(name))
            return true;
        bool sealed = false;
        if (!source->Has(kSealed) || !source->Flag(kSealed, sealed) || !sealed)
            return false;
        std::string text;
        if (!source->Text(name, text))
            return false;
        r.*member = std::move(text);
        return true;
    }
};

template <class Codec>
constexpr TraceField Field(const char* name, const char* column, const char* columnType,
    int schemaVersion = kRecordsTableSchemaVersion, const char* lackedWith = nullptr)
{
    return { name, column, columnType, schemaVersion, lackedWith, &Codec::Write, &Codec::Read,
        &Codec::Parameter };
}

// docs/trace.md describes each field, in this order.
constexpr TraceField kTraceFields[] = {
    Field<Text<&TraceRecord::time>>("time", "time", "TIMESTAMPTZ NOT NULL"),
    Field<Text<&TraceRecord::host>>("host", "host", "TEXT NOT NULL"),
    Field<Number<&TraceRecord::slot>>("slot", "slot", "INTEGER NOT NULL"),
    Field<Text<&TraceRecord::port>>("port", "port", "TEXT NOT NULL"),
    Field<Text<&TraceRecord::adapter>>("adapter", "adapter", "TEXT"),
    Field<Text<&TraceRecord::programmer>>("programmer", "programmer", "TEXT NOT NULL"),
    Field<Text<&TraceRecord::chip>>("chip", "chip", "TEXT NOT NULL"),
    Field<Text<&TraceRecord::project>>("project", "project", "TEXT NOT NULL"),
    Field<Text<&TraceRecord::file>>("file", "file", "TEXT NOT NULL"),
    Field<Hex<&TraceRecord::crc, 4>>("crc", "crc", "INTEGER NOT NULL"),
    Field<Hex<&TraceRecord::acc32, 8>>("acc32", "acc32", "BIGINT NOT NULL"),
    // Lines written before the image sums were kept lack both.
    Field<Hex<&TraceRecord::imageCrc, 4>>(
        "image_crc", "image_crc", "INTEGER NOT NULL", kRecordsTableSchemaVersion, "image_crc"),
    Field<Hex<&TraceRecord::imageAcc32, 8>>(
        "image_acc32", "image_acc32", "BIGINT NOT NULL", kRecordsTableSchemaVersion, "image_crc"),
    Field<Hex<&TraceRecord::projectSum, 8>>(
        "project_sum", "project_sum", "BIGINT", kRecordsTableSchemaVersion, "project_sum"),
    Field<Number<&TraceRecord::serial>>("serial", "serial", "BIGINT"),
    Field<Text<&TraceRecord::operation>>("operation", "operation", "TEXT NOT NULL"),
    Field<Flag<&TraceRecord::ok>>("ok", "ok", "BOOLEAN NOT NULL"),
    Field<Number<&TraceRecord::code>>("code", "code", "INTEGER"),
    Field<Text<&TraceRecord::end>>("end", "end_cause", "TEXT NOT NULL"),
    Field<Text<&TraceRecord::result>>("result", "result", "TEXT NOT NULL"),
    Field<NonNegative<&TraceRecord::ms>>("ms", "ms", "BIGINT NOT NULL"),
    Field<Number<&TraceRecord::pass>>("pass", "pass", "INTEGER NOT NULL"),
    Field<Number<&TraceRecord::fail>>("fail", "fail", "INTEGER NOT NULL"),
    Field<SealedFlag>(kSealed, "sealed", "BOOLEAN NOT NULL DEFAULT false", 3, kSealed),
    Field<JobSignature>("job_signature", "job_signature", "TEXT", 3),
    Field<SealKeyText<&TraceRecord::sealKey>>("seal_key", "seal_key", "TEXT", 6),
    Field<SealKeyText<&TraceRecord::sealKeyName>>("seal_key_name", "seal_key_name", "TEXT", 6),
};

} // namespace

std::span<const TraceField> TraceFields() { return kTraceFields; }

} // namespace vk::records
