/*
 * Parses a text that holds exactly one JSON object whose values are all strings, booleans, null or
 * whole numbers, and returns nullopt for anything else. FlatScanner moves one pointer from start
 * to end. Object drives the grammar, calling Skip around each token, String for keys, and Value,
 * which dispatches to String, the fixed words or Number. Each scanner is used once, and every
 * failure returns at once without restoring the position.
 */
#include "data/FlatJson.h"

#include <cstdint>
#include <string>

namespace vk::data {

namespace {

class FlatScanner
{
public:
    explicit FlatScanner(std::string_view text)
        : at_(text.data())
        , end_(text.data() + text.size())
    { }

    std::optional<Json> Object()
    {
        Skip();
        if (!Take('{'))
            return std::nullopt;
        Json object = Json::object();
        Skip();
        if (!Take('}')) {
            do {
                Skip();
                std::string key;
                if (!String(key))
                    return std::nullopt;
                Skip();
                if (!Take(':'))
                    return std::nullopt;
                Skip();
                std::optional<Json> value = Value();
                // A repeated key makes emplace report no insertion, so {"a":1,"a":2} is rejected
                // as a whole.
                if (!value || !object.emplace(std::move(key), std::move(*value)).second)
                    return std::nullopt;
                Skip();
            } while (Take(','));
            if (!Take('}'))
                return std::nullopt;
        }
        Skip();
        // Anything but whitespace after the closing brace, such as a second object, rejects the
        // whole text.
        if (at_ != end_)
            return std::nullopt;
        return object;
    }

private:
    void Skip()
    {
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
        // The length is checked before the view is built, so a text ending in "tru" never reads
        // past end_; it falls through to Number, which rejects it.
        if (static_cast<std::size_t>(end_ - at_) < word.size()
            || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    std::optional<Json> Value()
    {
        if (at_ == end_)
            return std::nullopt;
        if (*at_ == '"') {
            std::string text;
            if (!String(text))
                return std::nullopt;
            return Json(std::move(text));
        }
        if (Word("true"))
            return Json(true);
        if (Word("false"))
            return Json(false);
        if (Word("null"))
            return Json(nullptr);
        return Number();
    }

    // Whole numbers of up to 18 digits, which no type can overflow; "-0",
    // leading zeros, fractions and exponents are left to the full parser.
    std::optional<Json> Number()
    {
        const bool negative = Take('-');
        const char* first = at_;
        std::int64_t value = 0;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9')
            value = value * 10 + (*at_++ - '0');
        const std::ptrdiff_t digits = at_ - first;
        // Eighteen digits reach at most 999999999999999999, below the int64 limit of about
        // 9.22e18. "0" passes, but "007" and "-0" do not.
        if (digits == 0 || digits > 18 || (*first == '0' && (digits > 1 || negative)))
            return std::nullopt;
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E'))
            return std::nullopt;
        // Negative numbers are stored signed and others unsigned: "-12" gives int64 -12 and "12"
        // gives uint64 12.
        if (negative)
            return Json(-value);
        return Json(static_cast<std::uint64_t>(value));
    }

    // A string without escapes or control characters, in valid UTF-8.
    bool String(std::string& into)
    {
        if (!Take('"'))
            return false;
        const char* first = at_;
        while (at_ != end_) {
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                into.assign(first, at_);
                ++at_;
                return true;
            }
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
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            // After lead 0xE0 the second byte must be 0xA0 or more, which excludes overlong forms;
            // after 0xED it may be at most 0x9F, which excludes surrogates.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            // After lead 0xF0 the second byte starts at 0x90, which excludes overlong forms; after
            // 0xF4 it stops at 0x8F, which caps code points at U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The lead byte and all its follow bytes must lie before end_, so a 3-byte lead with only
        // two bytes left fails.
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

std::optional<Json> ParseFlatObject(std::string_view text)
{
    return FlatScanner(text).Object();
}

} // namespace vk::data
