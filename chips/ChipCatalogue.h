#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vk::chips {

// The catalogue's lists of model names, one per vendor; ChipON has two.
enum class CatalogueList : std::uint8_t { Z51F, SinOne, Ite, Mc96f, Analogix, Kf8, Kf32 };

inline constexpr CatalogueList kAllLists[]
    = { CatalogueList::Z51F, CatalogueList::SinOne, CatalogueList::Ite, CatalogueList::Mc96f,
          CatalogueList::Analogix, CatalogueList::Kf8, CatalogueList::Kf32 };

// The names of one list in the order the selection dialog shows them. Some
// names repeat within a list; a repeated name selects the same chip.
std::span<const std::string_view> CatalogueNames(CatalogueList list);

// The family code (chipFamily) of a list's models.
std::uint8_t FamilyOfList(CatalogueList list);

// Short name of a list for people and scripts: "Z51F", "SinOne", "ITE",
// "MC96F", "Analogix", "KF8", "KF32".
std::string_view ListName(CatalogueList list);

// The list the selection dialog fills for vendor index 0..5; for ChipON
// (5) the KF8 list when the KF8/KF32 switch shows item 0, else KF32.
CatalogueList ListForVendor(int vendorIndex, int kfxItem);

// Vendor captions of the (hidden) vendor selector, by family code.
std::string_view VendorCaption(int vendorIndex);

// A model's place in the catalogue: its list and its position there
// (counted from 0, as the dialog's list box counts).
struct CatalogueEntry
{
    CatalogueList list;
    int position;
};

// The first place of a model name (exact, case-sensitive), if it is listed.
std::optional<CatalogueEntry> FindModel(std::string_view modelName);

} // namespace vk::chips
