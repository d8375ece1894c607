/*
 * Reads one JSON object line on a fast path that accepts only flat members, and otherwise answers
 * false so the caller can fall back to a full parser. FlatScanner walks two pointers over the text
 * once. Object drives the grammar and calls Skip between tokens, String for keys, and Value, which
 * dispatches to String, the three literal words or Number. ScanFlatObject gives the members as
 * views into the caller's text, and ParseFlatObject copies them into a Json object.
 */
#include "records/FlatJson.h"

#include <cstdint>
#include <string>

namespace vk::records {

namespace {

class FlatScanner
{
public:
    explicit FlatScanner(std::string_view text)
        : at_(text.data())
        , end_(text.data() + text.size())
    { }

    // Clears members first so a reused vector holds nothing from an earlier line; "{}" yields an
    // empty list. The final at_ == end_ check refuses anything but whitespace after the closing
    // brace.
    bool Object(FlatObject& members)
    {
        members.clear();
        Skip();
        if (!Take('{'))
            return false;
        Skip();
        if (!Take('}')) {
            do {
                Skip();
                std::string_view key;
                if (!String(key))
                    return false;
                Skip();
                if (!Take(':'))
                    return false;
                Skip();
                FlatValue value;
                if (!Value(value))
                    return false;
                for (const auto& member : members)
                    if (member.first == key)
                        return false; // a repeated key: the full parser decides
                members.emplace_back(key, value);
                Skip();
            } while (Take(','));
            if (!Take('}'))
                return false;
        }
        Skip();
        return at_ == end_;
    }

private:
    void Skip()
    {
        // Only the four whitespace characters JSON allows are skipped; any other byte ends the
        // skip.
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    bool Take(char c)
    {
        if (at_ == end_ || *at_ != c)
            return false;
        ++at_;
        return true;
    }

    bool Word(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - at_) < word.size()
            || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    bool Value(FlatValue& value)
    {
        if (at_ == end_)
            return false;
        if (*at_ == '"') {
            value.kind = FlatValue::Kind::String;
            return String(value.text);
        }
        // Word compares only a prefix, so "trueX" is accepted here and refused later by Object,
        // since X is neither ',' nor '}'.
        if (Word("true"))
            value.kind = FlatValue::Kind::True;
        else if (Word("false"))
            value.kind = FlatValue::Kind::False;
        else if (Word("null"))
            value.kind = FlatValue::Kind::Null;
        else
            return Number(value);
        return true;
    }

    // Whole numbers of up to 18 digits, which no type can overflow; "-0",
    // leading zeros, fractions and exponents are left to the full parser.
    bool Number(FlatValue& value)
    {
        // The sign is taken before first is set, so digits counts digits only: for "-42" first
        // points at '4' and digits is 2.
        const bool negative = Take('-');
        const char* first = at_;
        std::uint64_t magnitude = 0;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9')
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*at_++ - '0');
        const std::ptrdiff_t digits = at_ - first;
        // digits == 0 is tested first so *first is never read when no digit followed; "0" passes,
        // "-0" and "007" fail.
        if (digits == 0 || digits > 18 || (*first == '0' && (digits > 1 || negative)))
            return false;
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E'))
            return false;
        value.kind = negative ? FlatValue::Kind::Negative : FlatValue::Kind::Unsigned;
        value.magnitude = magnitude;
        return true;
    }

    // A string without escapes or control characters, in valid UTF-8.
    bool String(std::string_view& into)
    {
        if (!Take('"'))
            return false;
        const char* first = at_;
        while (at_ != end_) {
            // Bytes are compared as unsigned, so bytes from 0x80 up are not read as negative and
            // taken for control characters.
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                into = std::string_view(first, static_cast<std::size_t>(at_ - first));
                ++at_;
                return true;
            }
            // A backslash would start an escape this reader does not decode, so the line goes to
            // the full parser.
            if (byte < 0x20 || byte == '\\')
                return false;
            if (byte < 0x80)
                ++at_;
            else if (!Utf8Sequence())
                return false;
        }
        return false;
    }

    // One multi-byte UTF-8 sequence as RFC 3629 allows it: no overlong
    // forms, no surrogates, nothing beyond U+10FFFF.
    bool Utf8Sequence()
    {
        const auto lead = static_cast<unsigned char>(*at_);
        int follow = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            // After 0xE0 the second byte must be at least 0xA0, which keeps out overlong forms.
            // After 0xED it must be at most 0x9F, which keeps out surrogates.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            // After 0xF0 the second byte must be at least 0x90, which keeps out overlong forms.
            // After 0xF4 it must be at most 0x8F, which keeps the code point at or below U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The lead needs follow more bytes. For lead 0xE2 with two bytes left, end_ - at_ is 2,
        // not above follow, so the sequence is refused.
        if (end_ - at_ <= follow)
            return false;
        for (int i = 1; i <= follow; ++i) {
            const auto byte = static_cast<unsigned char>(at_[i]);
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF))
                return false;
        }
        at_ += follow + 1;
        return true;
    }

    const char* at_;
    const char* end_;
};

} // namespace

// The members are views into text, so text must outlive them.
bool ScanFlatObject(std::string_view text, FlatObject& members)
{
    return FlatScanner(text).Object(members);
}

std::optional<Json> ParseFlatObject(std::string_view text)
{
    FlatObject members;
    if (!ScanFlatObject(text, members))
        return std::nullopt;
    Json object = Json::object();
    for (const auto& [key, value] : members) {
        // The scan refused repeated keys, so each operator[] adds a new member.
        Json& member = object[std::string(key)];
        switch (value.kind) {
        case FlatValue::Kind::String:
            member = std::string(value.text);
            break;
        case FlatValue::Kind::Unsigned:
            member = value.magnitude;
            break;
        case FlatValue::Kind::Negative:
            member = -static_cast<std::int64_t>(value.magnitude);
            break;
        case FlatValue::Kind::True:
            member = true;
            break;
        case FlatValue::Kind::False:
            member = false;
            break;
        case FlatValue::Kind::Null:
            member = nullptr;
            break;
        }
    }
    return object;
}

} // namespace vk::records
