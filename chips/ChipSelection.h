#pragma once

#include "chips/ChipCatalogue.h"
#include "core/Station.h"

#include <string_view>
#include <vector>

namespace vk::chips {

// The chip-selection dialog (TChipSelForm) as a model: the window renders
// it and reports clicks back through the functions below.
struct ChipSelectDialog
{
    int RadioGrpSelMF = 0; // "选择芯片厂家": vendor index 0..5
    bool RadioGrpSelMFVisible = true;
    int RadioGrpKFX = 0; // "KF8/32": "KF8xxx", "KF32xx"
    bool RadioGrpKFXVisible = false;
    std::vector<std::string_view> ListBoxCP; // model names of the shown list
    int ListBoxCPIndex = -1; // the selected entry
};

// FormShow: the vendor selector starts at ChipON. It stays visible:
// project files are not the only way to the other five families' parts.
// Showing the dialog changes nothing in the station: chipFamily changes
// only with the selection OK makes, so No keeps the chip as it was.
void ChipSelFormShow(ChipSelectDialog& dialog);

// Refill the model list for the chosen vendor / KF8-KF32 switch and select
// its first entry.
void RadioGrpSelMFClick(ChipSelectDialog& dialog);
void RadioGrpKFXClick(ChipSelectDialog& dialog);

// The models whose name holds `fragment` (case-insensitive), each name
// once at its first place in the catalogue, in the order of the vendor
// selector (ChipON: KF8 before KF32). Nothing for an empty fragment.
std::vector<CatalogueEntry> SearchModels(std::string_view fragment);

// A model picked outside the lists (a search result): the vendor selector
// and the KF8/KF32 switch move to its list, the list is refilled and the
// model's entry selected, so OK selects it as a click in the list would.
void ChooseCatalogueEntry(ChipSelectDialog& dialog, CatalogueEntry entry);

// BitBtnOKClick: selects the dialog's chosen model.
void BitBtnOKClick(core::Station& station, const ChipSelectDialog& dialog);

// The selection itself: confirms the chip, clears the fields every
// selection clears, sets chipFamily, chipVariant (list position) and
// modelName, then runs the family's rule. Returns false, changing nothing,
// when the entry is not in the catalogue or its model has no table row.
bool SelectChip(core::Station& station, CatalogueEntry entry);

// The same for a model name (its first place in the catalogue).
bool SelectChipByName(core::Station& station, std::string_view modelName);

} // namespace vk::chips
