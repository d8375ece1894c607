/*
 * Holds the per-model value tables of the KF8, SinOne and MC96F parts and finds a model's row in
 * them. KF8 and SinOne rows each cover a group of models whose names sit blank-separated in one
 * string, and a name matches only as a whole word. MC96F rows name one model each, and the name is
 * compared exactly. Every lookup returns the address of a row in a static constant array, or null.
 * Two switches on pageClass give the option size and flash timing of a KF8 part.
 */
#include "chips/ChipModelTables.h"

#include <algorithm>

namespace vk::chips {

namespace {

// Fields follow Kf8ModelRow: names, flash KB, EEP size, pageClass, kf8OptionClass, chipId,
// reservedTopWords, supplyFlags, chipFlags2. The lookup stops at the first row listing a name, so
// a name placed in two rows would only ever reach the earlier row. An EEP size of 0 leaves the
// part without EEP.
constexpr Kf8ModelRow kKf8Rows[] = {
    { "KF8A100ENG", 16, 128, 4, 1, 0xA12D, 8, 0x80, 0x11 },
    { "KF8A100DSD", 8, 128, 4, 1, 0xA10D, 8, 0x80, 0x11 },
    { "KF8A100ETN", 16, 128, 4, 1, 0xA128, 8, 0x80, 0x11 },
    { "KF8A100DTD", 8, 128, 4, 1, 0xA11D, 8, 0x80, 0x11 },
    { "KF8A100ENP", 16, 128, 4, 1, 0xA132, 8, 0x80, 0x11 },
    { "KF8A100GQT KF8A100GQP", 64, 256, 16, 1, 0xA100, 8, 0x80, 0x11 },
    { "KF8A100CSD", 4, 128, 1, 1, 0xA10C, 6, 0x80, 0x31 },
    { "KF8A100EOG KF8A100ESB", 16, 128, 4, 1, 0xA10E, 8, 0x80, 0x11 },
    { "KF8A100EON KF8A100ESD", 16, 128, 4, 1, 0xA100, 8, 0x80, 0x11 },
    { "KF8A100FNG", 32, 256, 64, 1, 0xA501, 8, 0x80, 0x11 },
    { "KF8A100FTN", 32, 256, 64, 1, 0xA502, 8, 0x80, 0x11 },
    { "KF8A100FNP", 32, 256, 64, 1, 0xA504, 8, 0x80, 0x11 },
    { "KF8A100GQS", 64, 256, 16, 1, 0xA148, 8, 0x80, 0x11 },
    { "KF8A200GQS", 64, 0, 16, 1, 0xA200, 8, 0x80, 0x11 },
    { "KF8F207SB", 4, 256, 1, 1, 0xF207, 5, 0x80, 0x20 },
    { "KF8F210-S20 KF8F210-S14 KF8F210-S16 KF8F210-S8 KF8F212-S14-5 KF8F212-S20 KF8F212-S20-5 "
      "KF8F212-SS20 KF8F212-SS20-5 KF8F212-S8 KF8F212-S8-5",
        4, 256, 0, 1, 0xC320, 5, 0xC1, 0x00 },
    { "KF8F211-S8 KF8F211-S14", 4, 0, 2, 2, 0xC320, 5, 0xC1, 0x00 },
    { "KF8F213-S16 KF8F213-S20 KF8F213-SS20 KF8F213-TS20", 4, 0, 0, 1, 0xC320, 5, 0xC1, 0x00 },
    { "KF8F310-S16 KF8F310-S20 KF8F334-Q44", 8, 0, 0, 1, 0xB300, 5, 0xC1, 0x00 },
    { "KF8F312-S14 KF8F312-S20 KF8F312-S8 KF8F312-SS20 KF8F312-TS20 KF8F312M4-S8 "
      "KF8F312M4-S14 KF8F312M4-S20 KF8F312M4-SS20",
        8, 0, 4, 0, 0xB300, 5, 0xC1, 0x11 },
    { "KF8F333-S28 KF8F333-SS28 KF8F333-TS28", 8, 0, 0, 0, 0xB300, 5, 0xC1, 0x00 },
    { "KF8F1020SAR", 2, 256, 2, 0, 0xC320, 6, 0xC1, 0x00 },
    { "KF8F1000SB KF8F1000SD", 2, 256, 1, 3, 0xC320, 6, 0x80, 0x31 },
    { "KF8F2020SB KF8F2020MB KF8F2020SD", 4, 0, 1, 3, 0xC220, 5, 0xC1, 0x31 },
    { "KF8F2320SB KF8F2320SD", 4, 0, 1, 3, 0xC320, 5, 0xC1, 0x31 },
    { "KF8F3110SB KF8F3110SD", 8, 0, 4, 1, 0xB310, 5, 0x80, 0x11 },
    { "KF8F2030SD", 4, 0, 1, 1, 0xC230, 5, 0xC1, 0x31 },
    { "KF8F3120SD", 8, 0, 4, 0, 0xB320, 5, 0xC1, 0x11 },
    { "KF8F3130SD KF8F3130TD", 8, 0, 4, 1, 0xB330, 5, 0xC1, 0x12 },
    { "KF8F3112SE KF8F3112OG KF8F3112SG", 8, 0, 4, 1, 0xB311, 5, 0x80, 0x11 },
    { "KF8F3122SE KF8F3122OG KF8F3122SG KF8F3122NG", 8, 0, 4, 0, 0xB322, 5, 0xC1, 0x11 },
    { "KF8F3132SE KF8F3132SG KF8F3132OG", 8, 0, 4, 1, 0xB332, 5, 0xC1, 0x12 },
    { "KF8F3156QP KF8F3156SN KF8F3156UN", 8, 0, 4, 1, 0xB300, 5, 0xC1, 0x00 },
    { "KF8F4110SD", 16, 0, 4, 1, 0xB410, 8, 0x80, 0x11 },
    { "KF8F4112SE KF8F4112OG KF8F4112SG", 16, 0, 4, 1, 0xB411, 8, 0x80, 0x11 },
    { "KF8F4120SD", 16, 0, 4, 1, 0xB420, 8, 0x80, 0x11 },
    { "KF8F4122SE KF8F4122OG KF8F4122SG KF8F4122NG", 16, 0, 4, 1, 0xB412, 8, 0x80, 0x11 },
    { "KF8F4130SD", 16, 0, 4, 1, 0xB430, 8, 0x80, 0x12 },
    { "KF8F4132SE KF8F4132OG KF8F4132SG", 16, 0, 4, 1, 0xB432, 8, 0x80, 0x12 },
    { "KF8F4133ON", 16, 0, 4, 1, 0xB433, 8, 0x80, 0x12 },
    { "KF8F4142NG", 16, 0, 4, 1, 0xB442, 8, 0x80, 0x11 },
    { "KF8F4155OM KF8F4155SN KF8F4155QP KF8F4156QP KF8F4156SN KF8F4156UN KF8F4158QP", 16, 0, 4, 1,
        0xB400, 8, 0xC1, 0x00 },
    { "KF8F4230SD", 16, 128, 4, 1, 0xB400, 8, 0x80, 0x11 },
    { "KF8F5134QS KF8F5133TN KF8F5132OG", 32, 256, 64, 9, 0xC320, 8, 0x80, 0x11 },
    { "KF8F6345QT KF8F6345QU KF8F6345QR KF8F6345SN", 64, 256, 16, 1, 0xC320, 8, 0x80, 0x11 },
    { "KF8L23Z20", 20, 256, 8, 1, 0xA320, 8, 0x80, 0x11 },
    { "KF8L22Z20", 20, 256, 8, 9, 0xA22D, 8, 0x80, 0x11 },
    { "KF8L15Z20", 20, 256, 8, 8, 0xA150, 8, 0x80, 0x11 },
    { "KF8L20Z04", 10, 256, 8, 1, 0xA204, 8, 0x80, 0x00 },
    { "KF8L20Z08", 10, 256, 8, 1, 0xA208, 8, 0x80, 0x00 },
};

// Names such as "SC92F72xx" are matched as literal whole words, so the lowercase x matches only
// the letter x. An EEP size of 0 makes SetSinOneChip give the part no EEP window.
constexpr SinOneModelRow kSinOneRows[] = {
    { "SC92F72xx", 4, 128 },
    { "SC92F53xx SC92F63xx", 8, 0 },
    { "SC92F73xx SC92F83xx SC92F83xxB", 8, 128 },
    { "SC92F54xx SC92F742x SC92F74xx SC92F64xx", 16, 0 },
    { "SC92F74xxB SC92F741x SC92F84xxB SC92F84xx", 16, 128 },
    { "SC92F748x SC92F848x", 16, 1024 },
    { "SC95F751x SC95F851x SC92F754x", 32, 0 },
    { "SC92F854x", 32, 128 },
    { "SC95F752x SC95F852x SC92F759x SC92F859x SC92L75xx SC92L85xx", 32, 1024 },
    { "SC95F750x SC95F757x SC95F857x", 32, 6144 },
    { "SC95F761x SC95F861x", 64, 0 },
    { "SC92L76xx SC92L86xx", 64, 1024 },
    { "SC95F760x SC95F761xB SC95F767x SC95F861xB SC95F867x", 64, 6144 },
    { "SC95F873x", 128, 1024 },
    { "SC95F776x SC95F876x", 128, 6144 },
};

// Unlike the two tables above, each row holds a single name, and FindMc96fModel compares it with
// the whole model field.
constexpr Mc96fModelRow kMc96fRows[] = {
    { "MC96F6332S", 32, 0xEE02, 0 },
    { "MC96F6432S", 32, 0xEE02, 0 },
    { "MC96F6632S", 32, 0xEE01, 0 },
    { "MC96F8316S", 16, 0xEE03, 0 },
    { "MC96F8216S", 16, 0xEE03, 0 },
    { "MC96F8208S", 8, 0xEE04, 0 },
    { "MC96F7416S", 16, 0xEE07, 0 },
    { "MC96F6432A", 32, 0xEE0A, 4 },
    { "MC96F8316A", 16, 0xEE0B, 4 },
    { "MC96F8216A", 16, 0xEE0B, 4 },
};

// Whether a blank-separated list of names holds the name as a whole word.
bool ListsName(std::string_view models, std::string_view name)
{
    // Refused up front because a leading, trailing or doubled blank produces an empty token that
    // would otherwise match an empty name.
    if (name.empty())
        return false;
    std::size_t start = 0;
    // The token after the last blank is still checked, because the loop runs once more with start
    // equal to models.size(). Trace "A B" and "B": start 0 gives end 1 and token "A"; start 2
    // finds no blank, end becomes 3, token "B" matches.
    while (start <= models.size()) {
        const std::size_t end = std::min(models.find(' ', start), models.size());
        if (models.substr(start, end - start) == name)
            return true;
        // Skips the blank. When end was models.size(), start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return false;
}

// A linear scan in table order. The pointer it returns points into the static array, so it stays
// valid for the whole run.
template <typename Row, std::size_t N>
const Row* FindIn(const Row (&rows)[N], std::string_view name)
{
    for (const Row& row : rows)
        if (ListsName(row.models, name))
            return &row;
    return nullptr;
}

} // namespace

const Kf8ModelRow* FindKf8Model(std::string_view modelName)
{
    return FindIn(kKf8Rows, modelName);
}

const SinOneModelRow* FindSinOneModel(std::string_view modelName)
{
    return FindIn(kSinOneRows, modelName);
}

const Mc96fModelRow* FindMc96fModel(std::string_view modelName)
{
    for (const Mc96fModelRow& row : kMc96fRows)
        if (row.model == modelName)
            return &row;
    return nullptr;
}

std::uint16_t Kf8OptionSize(std::uint8_t pageClass)
{
    // A KF8 part's pageCount is flash bytes divided by this size. Example: pageClass 4 gives 32,
    // so a 16 KB part has 16 × 1024 / 32 = 512 pages. No case returns 0, so that division is
    // defined.
    switch (pageClass) {
    case 0:
    case 1:
    case 2:
    case 32:
        return 8;
    case 4:
        return 32;
    case 16:
        return 128;
    default: // 8, 64 and any other class
        return 64;
    }
}

// Example: pageClass 16 gives 9260. The values 8 and 64, which share the default in Kf8OptionSize,
// each have their own value here.
std::uint16_t Kf8FlashTiming(std::uint8_t pageClass)
{
    switch (pageClass) {
    case 1:
        return 4500;
    case 4:
        return 2200;
    case 8:
        return 7200;
    case 16:
        return 9260;
    case 64:
        return 5800;
    default: // 0, 2, 32 and any other class
        return 3000;
    }
}

} // namespace vk::chips
