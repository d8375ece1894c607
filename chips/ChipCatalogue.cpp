/*
 * Holds the fixed model-name lists of each vendor and a table tying each list to its enum value,
 * short name and family code. Every lookup goes through that table, indexed by the enum value, so
 * the table must keep the enum's order. FindModel is the reverse lookup: it scans the lists in
 * table order and returns the first place a name appears. All names are string_views into static
 * storage, so the spans and views handed out stay valid for the whole run.
 */
#include "chips/ChipCatalogue.h"

#include "core/SelectedChip.h"

#include <array>

namespace vk::chips {

namespace {

using namespace std::string_view_literals;

// Positions here are the ones the selection dialog's list box uses, so inserting a name shifts the
// positions of every name after it.
constexpr std::array kZ51fModels = { "Z51F0410HCX"sv, "Z51F0811RFC"sv, "Z51F0811RHX"sv,
    "Z51F0811RJX"sv, "Z51F0811QUX"sv, "Z51F3220SKX"sv, "Z51F3220FNX"sv, "Z51F3221ARX"sv,
    "Z51F3221ATX"sv, "Z51F6412ARX"sv, "Z51F6412ATX"sv };

constexpr std::array kIteModels = { "IT8856FN"sv, "IT8856CX"sv, "IT8851FN-64"sv, "IT8851FN-128"sv };

constexpr std::array kMc96fModels
    = { "MC96F6332S"sv, "MC96F6432S"sv, "MC96F6632S"sv, "MC96F8316S"sv, "MC96F8216S"sv,
          "MC96F8208S"sv, "MC96F7416S"sv, "MC96F6432A"sv, "MC96F8316A"sv, "MC96F8216A"sv };

constexpr std::array kAnalogixModels
    = { "ANX7447xx"sv, "ANX7411xx"sv, "ANX7446xx"sv, "ANX7437xx"sv, "ANX7412xx"sv, "ANX7327xx"sv };

// "SC92F73xx" appears at positions 21 and 27; FindModel reports 21.
constexpr std::array kSinOneModels = { "SC95F750x"sv, "SC95F751x"sv, "SC95F752x"sv, "SC95F757x"sv,
    "SC95F760x"sv, "SC95F761x"sv, "SC95F761xB"sv, "SC95F767x"sv, "SC95F776x"sv, "SC95F851x"sv,
    "SC95F852x"sv, "SC95F857x"sv, "SC95F861x"sv, "SC95F861xB"sv, "SC95F867x"sv, "SC95F873x"sv,
    "SC95F876x"sv, "SC92F53xx"sv, "SC92F54xx"sv, "SC92F74xxB"sv, "SC92F72xx"sv, "SC92F73xx"sv,
    "SC92F741x"sv, "SC92F742x"sv, "SC92F748x"sv, "SC92F754x"sv, "SC92F759x"sv, "SC92F73xx"sv,
    "SC92F74xx"sv, "SC92F63xx"sv, "SC92F64xx"sv, "SC92F83xx"sv, "SC92F83xxB"sv, "SC92F84xxB"sv,
    "SC92F848x"sv, "SC92F84xx"sv, "SC92F859x"sv, "SC92F854x"sv, "SC92L75xx"sv, "SC92L76xx"sv,
    "SC92L85xx"sv, "SC92L86xx"sv };

// Several names repeat; "KF8A100ENG", for example, is at positions 0 and 7, and FindModel returns
// 0 for it.
constexpr std::array kKf8Models = { "KF8A100ENG"sv, "KF8A100DSD"sv, "KF8A100ETN"sv, "KF8A100DTD"sv,
    "KF8A100ENP"sv, "KF8A100GQT"sv, "KF8A100CSD"sv, "KF8A100ENG"sv, "KF8A100EOG"sv, "KF8A100EON"sv,
    "KF8A100ESB"sv, "KF8A100ESD"sv, "KF8A100FNG"sv, "KF8A100FNG"sv, "KF8A100FTN"sv, "KF8A100FNP"sv,
    "KF8A100FNP"sv, "KF8A100GQP"sv, "KF8A100GQS"sv, "KF8A100GQT"sv, "KF8A200GQS"sv, "KF8F207SB"sv,
    "KF8F210-S20"sv, "KF8F210-S14"sv, "KF8F210-S16"sv, "KF8F210-S8"sv, "KF8F210-S14"sv,
    "KF8F211-S8"sv, "KF8F211-S14"sv, "KF8F212-S14-5"sv, "KF8F212-S20"sv, "KF8F212-S20-5"sv,
    "KF8F212-SS20"sv, "KF8F212-SS20-5"sv, "KF8F212-S8"sv, "KF8F212-S8-5"sv, "KF8F213-S16"sv,
    "KF8F213-S20"sv, "KF8F213-SS20"sv, "KF8F213-TS20"sv, "KF8F310-S16"sv, "KF8F310-S20"sv,
    "KF8F312-S14"sv, "KF8F312-S20"sv, "KF8F312-S8"sv, "KF8F312-SS20"sv, "KF8F312-TS20"sv,
    "KF8F312M4-S8"sv, "KF8F312M4-S14"sv, "KF8F312M4-S20"sv, "KF8F312M4-SS20"sv, "KF8F333-S28"sv,
    "KF8F333-SS28"sv, "KF8F333-TS28"sv, "KF8F334-Q44"sv, "KF8F1020SAR"sv, "KF8F1000SB"sv,
    "KF8F1000SD"sv, "KF8F2020SB"sv, "KF8F2020MB"sv, "KF8F2020SD"sv, "KF8F2320SB"sv, "KF8F2320SD"sv,
    "KF8F3110SB"sv, "KF8F3110SD"sv, "KF8F2030SD"sv, "KF8F3120SD"sv, "KF8F3130SD"sv, "KF8F3130TD"sv,
    "KF8F3112SE"sv, "KF8F3112OG"sv, "KF8F3112SG"sv, "KF8F3122SE"sv, "KF8F3122OG"sv, "KF8F3122SG"sv,
    "KF8F3122NG"sv, "KF8F3132SE"sv, "KF8F3132SG"sv, "KF8F3156QP"sv, "KF8F3156SN"sv, "KF8F3156UN"sv,
    "KF8F4110SD"sv, "KF8F4112SE"sv, "KF8F4112OG"sv, "KF8F4112SG"sv, "KF8F4120SD"sv, "KF8F4122SE"sv,
    "KF8F4122OG"sv, "KF8F4122SG"sv, "KF8F4122NG"sv, "KF8F4130SD"sv, "KF8F4132SE"sv, "KF8F4132OG"sv,
    "KF8F4132SG"sv, "KF8F4133ON"sv, "KF8F4142NG"sv, "KF8F4155OM"sv, "KF8F4155SN"sv, "KF8F4155QP"sv,
    "KF8F4156QP"sv, "KF8F4156SN"sv, "KF8F4156UN"sv, "KF8F4158QP"sv, "KF8F4230SD"sv, "KF8F5134QS"sv,
    "KF8F5133TN"sv, "KF8F5132OG"sv, "KF8F6345QT"sv, "KF8F6345QU"sv, "KF8F6345QR"sv, "KF8F6345SN"sv,
    "KF8F3132OG"sv, "KF8F4132OG"sv, "KF8F4110SD"sv, "KF8L23Z20"sv, "KF8L22Z20"sv, "KF8L15Z20"sv,
    "KF8L20Z04"sv, "KF8L20Z08"sv };

// Comments inside the initializer mark sub-series only; it is one flat list, and positions run on
// across those markers.
constexpr std::array kKf32Models
    = { "KF32A150IQT"sv, "KF32A150KQT"sv, "KF32A150MQT"sv, "KF32A150MNT"sv, "KF32A150KQV"sv,
          "KF32A150MQV"sv, "KF32A151KQS"sv, "KF32A151MQS"sv, "KF32A151IQT"sv, "KF32A151KQT"sv,
          "KF32A151MQT"sv, "KF32A151KQV"sv, "KF32A151MQV"sv, "KF32A153MQV"sv, "KF32A140GQP"sv,
          "KF32A140INP"sv, "KF32A140IQS"sv, "KF32A140IQT"sv, "KF32A140KQS"sv, "KF32A140KQT"sv,
          "KF32A141GQP"sv, "KF32A141INP"sv, "KF32A141IQS"sv, "KF32A141IQT"sv, "KF32A250GQS"sv,
          "KF32A250KQT"sv, "KF32A250MQT"sv, "KF32A250MQV"sv, "KF32A152MQT"sv, "KF32A152MQV"sv,
          "KF32A136IQT"sv, "KF32A136IQS"sv, "KF32A136GQS"sv, "KF32A136KQT"sv, "KF32A136KNP"sv,
          "KF32A136KQS"sv, "KF32A136INP"sv, "KF32A136GNP"sv, "KF32A146IQS"sv, "KF32A146KQS"sv,
          "KF32A146IQT"sv, "KF32A146KQT"sv, "KF32A156KQS"sv, "KF32A156MQS"sv, "KF32A156KQT"sv,
          "KF32A156MQT"sv, "KF32A156KQV"sv, "KF32A156MQV"sv, "KF32A156MQW"sv, "KF32F130GNP"sv,
          "KF32F130INP"sv, "KF32F130GQS"sv, "KF32F130IQS"sv, "KF32F130GQT"sv, "KF32F130IQT"sv,
          "KF32F130KQT"sv, "KF32F130MQT"sv, "KF32F330GQS"sv, "KF32F330IQS"sv, "KF32F330IQT"sv,
          "KF32F330IQV"sv, "KF32F330KQT"sv, "KF32F330KQV"sv, "KF32F330MQT"sv, "KF32F330MQV"sv,
          "KF32F350KQS"sv, "KF32F350MQS"sv, "KF32F350KQT"sv, "KF32F350MQT"sv, "KF32F350KQV"sv,
          "KF32F350MQV"sv, "KF32L530KNS"sv, "KF32L530MNS"sv, "KF32L530KQT"sv, "KF32L530MQT"sv,
          "KF32L530KQV"sv, "KF32L530MQV"sv, "KF32A150KQS"sv, "KF32A150MQS"sv,
          // KF32LS200
          "KF32LS200FNP"sv, "KF32LS200GNP"sv, "KF32LS200INP"sv, "KF32LS200KNP"sv, "KF32LS200FNS"sv,
          "KF32LS200GNS"sv, "KF32LS200INS"sv, "KF32LS200KNS"sv, "KF32LS200MNS"sv, "KF32LS200FQS"sv,
          "KF32LS200GQS"sv, "KF32LS200IQS"sv, "KF32LS200KQS"sv, "KF32LS200MQS"sv, "KF32LS200GQT"sv,
          "KF32LS200IQT"sv, "KF32LS200KQT"sv, "KF32LS200MQT"sv, "KF32LS200KQV"sv, "KF32LS200MQV"sv,
          // KF32LS201
          "KF32LS201GNP"sv, "KF32LS201INP"sv, "KF32LS201KNP"sv, "KF32LS201GNS"sv, "KF32LS201INS"sv,
          "KF32LS201KNS"sv, "KF32LS201MNS"sv, "KF32LS201GQS"sv, "KF32LS201IQS"sv, "KF32LS201KQS"sv,
          "KF32LS201MQS"sv, "KF32LS201GQT"sv, "KF32LS201IQT"sv, "KF32LS201KQT"sv, "KF32LS201MQT"sv,
          "KF32LS201IQV"sv, "KF32LS201KQV"sv, "KF32LS201MQV"sv,
          // KF32LS500
          "KF32LS500GNP"sv, "KF32LS500INP"sv, "KF32LS500KNP"sv, "KF32LS500GNS"sv, "KF32LS500INS"sv,
          "KF32LS500KNS"sv, "KF32LS500MNS"sv, "KF32LS500GQS"sv, "KF32LS500IQS"sv, "KF32LS500KQS"sv,
          "KF32LS500MQS"sv, "KF32LS500GQT"sv, "KF32LS500IQT"sv, "KF32LS500KQT"sv, "KF32LS500MQT"sv,
          "KF32LS500KQV"sv, "KF32LS500MQV"sv };

// One row of the table: the enum value, the short name that ListName returns, the family code that
// FamilyOfList returns, and a view over the list's names.
struct ListInfo
{
    CatalogueList list;
    std::string_view name;
    std::uint8_t family;
    std::span<const std::string_view> models;
};

// Rows follow the enum's order because Info indexes by the enum value. KF8 and KF32 both map to
// the ChipON family code.
constexpr std::array kLists = {
    ListInfo { CatalogueList::Z51F, "Z51F", core::kFamilyZ51F, kZ51fModels },
    ListInfo { CatalogueList::SinOne, "SinOne", core::kFamilySinOne, kSinOneModels },
    ListInfo { CatalogueList::Ite, "ITE", core::kFamilyIte, kIteModels },
    ListInfo { CatalogueList::Mc96f, "MC96F", core::kFamilyMc96f, kMc96fModels },
    ListInfo { CatalogueList::Analogix, "Analogix", core::kFamilyAnalogix, kAnalogixModels },
    ListInfo { CatalogueList::Kf8, "KF8", core::kFamilyChipOn, kKf8Models },
    ListInfo { CatalogueList::Kf32, "KF32", core::kFamilyChipOn, kKf32Models },
};

// Indexed by family code, so the order of these six captions follows those codes, with ChipON
// last.
constexpr std::array kVendorCaptions
    = { "Zialog"sv, "赛元微"sv, "ITE Tech"sv, "Abov Chips"sv, "Analogix"sv, "Chip ON(芯旺微）"sv };

const ListInfo& Info(CatalogueList list)
{
    return kLists[static_cast<std::size_t>(list)];
}

} // namespace

std::span<const std::string_view> CatalogueNames(CatalogueList list)
{
    return Info(list).models;
}

std::uint8_t FamilyOfList(CatalogueList list)
{
    return Info(list).family;
}

std::string_view ListName(CatalogueList list)
{
    return Info(list).name;
}

// vendorIndex is compared with the family codes. Every other value, including out-of-range ones,
// goes to ChipON, where kfxItem 0 picks KF8 and any other value picks KF32.
CatalogueList ListForVendor(int vendorIndex, int kfxItem)
{
    switch (vendorIndex) {
    case core::kFamilyZ51F:
        return CatalogueList::Z51F;
    case core::kFamilySinOne:
        return CatalogueList::SinOne;
    case core::kFamilyIte:
        return CatalogueList::Ite;
    case core::kFamilyMc96f:
        return CatalogueList::Mc96f;
    case core::kFamilyAnalogix:
        return CatalogueList::Analogix;
    default:
        return kfxItem == 0 ? CatalogueList::Kf8 : CatalogueList::Kf32;
    }
}

std::string_view VendorCaption(int vendorIndex)
{
    // An index outside 0..5 gives an empty view instead of a caption.
    if (vendorIndex < 0 || vendorIndex >= static_cast<int>(kVendorCaptions.size()))
        return {};
    return kVendorCaptions[static_cast<std::size_t>(vendorIndex)];
}

std::optional<CatalogueEntry> FindModel(std::string_view modelName)
{
    // The search is exact and case-sensitive, goes list by list in table order and stops at the
    // first match. "KF8A100ENG" gives {Kf8, 0}, and an unknown name gives nullopt.
    for (const ListInfo& info : kLists)
        for (std::size_t i = 0; i < info.models.size(); ++i)
            if (info.models[i] == modelName)
                return CatalogueEntry { info.list, static_cast<int>(i) };
    return std::nullopt;
}

} // namespace vk::chips
