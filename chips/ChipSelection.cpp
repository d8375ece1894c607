/*
 * Models the chip-selection dialog and turns a chosen catalogue entry into the station's selected
 * chip. The vendor selector and the KF8/KF32 switch pick a catalogue list, and FillModelList
 * copies that list's names into the dialog. SearchModels and ChooseCatalogueEntry offer a second
 * way to a list entry. SelectChip validates the entry, clears the shared fields, records family,
 * position and name, and then dispatches to the family rule in FamilyRules.
 */
#include "chips/ChipSelection.h"

#include "chips/FamilyRules.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vk::chips {

namespace {

void FillModelList(ChipSelectDialog& dialog)
{
    const std::span<const std::string_view> names
        = CatalogueNames(ListForVendor(dialog.RadioGrpSelMF, dialog.RadioGrpKFX));
    dialog.ListBoxCP.assign(names.begin(), names.end());
    // An empty list leaves nothing selected (-1), which BitBtnOKClick treats as no choice.
    dialog.ListBoxCPIndex = dialog.ListBoxCP.empty() ? -1 : 0;
    // The KF8/KF32 switch is shown only for ChipON, the only vendor with two lists.
    dialog.RadioGrpKFXVisible = dialog.RadioGrpSelMF == core::kFamilyChipOn;
}

// The fields every selection clears before the family rule runs.
void ClearSelectionFields(core::SelectedChip& chip)
{
    chip.chipVariant = 0;
    chip.eepSize = 0;
    chip.supplyFlags = 0;
    chip.modeFlags = 0;
    chip.functionFlags = 0;
    chip.signalFlags = 0;
    chip.featureFlags = 0;
    chip.chipFlags1 = 0;
    chip.pageClass = 0;
    chip.chipFlags2 = 0;
    chip.reservedParam0 = 0;
    chip.reservedParam1 = 0;
    chip.optionKind = 0;
    chip.optionCode0 = 0;
    chip.optionCode1 = 0;
    chip.deviceAddress = 0;
    chip.eraseKeyValue = 0;
    chip.programTiming1 = 0;
    chip.programTiming2 = 0;
}

} // namespace

void ChipSelFormShow(ChipSelectDialog& dialog)
{
    dialog.RadioGrpKFXVisible = true;
    dialog.RadioGrpSelMFVisible = true;
    dialog.RadioGrpSelMF = core::kFamilyChipOn;
    FillModelList(dialog);
}

void RadioGrpSelMFClick(ChipSelectDialog& dialog)
{
    FillModelList(dialog);
}

void RadioGrpKFXClick(ChipSelectDialog& dialog)
{
    FillModelList(dialog);
}

std::vector<CatalogueEntry> SearchModels(std::string_view fragment)
{
    std::vector<CatalogueEntry> found;
    if (fragment.empty())
        return found;
    // The chars are cast to unsigned char because std::toupper is undefined for negative values
    // other than EOF.
    const auto sameLetter = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a))
            == std::toupper(static_cast<unsigned char>(b));
    };
    // Keyed by name text, so a model found in an earlier list is not reported again from a later
    // one.
    std::set<std::string_view> seen;
    // Walks vendor indices 0 to kFamilyChipOn in selector order. ChipON alone gets a second pass,
    // kfx 1, for its KF32 list.
    for (int vendor = 0; vendor <= core::kFamilyChipOn; ++vendor)
        for (int kfx = 0; kfx < (vendor == core::kFamilyChipOn ? 2 : 1); ++kfx) {
            const CatalogueList list = ListForVendor(vendor, kfx);
            const std::span<const std::string_view> names = CatalogueNames(list);
            for (std::size_t i = 0; i < names.size(); ++i)
                if (std::search(names[i].begin(), names[i].end(), fragment.begin(), fragment.end(), sameLetter)
                        != names[i].end()
                    && seen.insert(names[i]).second)
                    found.push_back({ list, static_cast<int>(i) });
        }
    return found;
}

void ChooseCatalogueEntry(ChipSelectDialog& dialog, CatalogueEntry entry)
{
    dialog.RadioGrpSelMF = FamilyOfList(entry.list);
    // Only ChipON lists move the KF8/KF32 switch, and the other vendors keep its old value.
    if (entry.list == CatalogueList::Kf8 || entry.list == CatalogueList::Kf32)
        dialog.RadioGrpKFX = entry.list == CatalogueList::Kf32 ? 1 : 0;
    FillModelList(dialog);
    // A position outside the refilled list keeps the first entry that FillModelList selected.
    if (entry.position >= 0 && entry.position < static_cast<int>(dialog.ListBoxCP.size()))
        dialog.ListBoxCPIndex = entry.position;
}

void BitBtnOKClick(core::Station& station, const ChipSelectDialog& dialog)
{
    if (dialog.ListBoxCPIndex < 0)
        return;
    SelectChip(station,
        { ListForVendor(dialog.RadioGrpSelMF, dialog.RadioGrpKFX), dialog.ListBoxCPIndex });
}

bool SelectChip(core::Station& station, CatalogueEntry entry)
{
    const std::span<const std::string_view> names = CatalogueNames(entry.list);
    // Both checks run before any write, so a false return leaves the station unchanged.
    if (entry.position < 0 || entry.position >= static_cast<int>(names.size()))
        return false;
    const std::string_view name = names[static_cast<std::size_t>(entry.position)];
    const std::uint8_t family = FamilyOfList(entry.list);
    if (!HasFamilyRow(family, name))
        return false;

    core::SelectedChip& chip = station.chip;
    station.shared.chipConfirmed = true;
    // Fields a family rule does not set therefore start from zero, not from the previous chip.
    ClearSelectionFields(chip);
    chip.chipFamily = family;
    // The list position is stored as the default variant. The SinOne, ITE and ChipON rules
    // overwrite it.
    chip.chipVariant = static_cast<std::uint8_t>(entry.position);
    // Stored before the rule runs because the ChipON rule reads chip.modelName.
    chip.modelName = std::string(name);

    // Any family value not listed falls to the ChipON rule.
    switch (family) {
    case core::kFamilyZ51F:
        SetZ51fChip(station, name, entry.position);
        break;
    case core::kFamilySinOne:
        SetSinOneChip(station, name);
        break;
    case core::kFamilyIte:
        SetIteChip(station, name);
        break;
    case core::kFamilyMc96f:
        SetMc96fChip(station, name, entry.position);
        break;
    case core::kFamilyAnalogix:
        SetAnalogixChip(station, entry.position);
        break;
    default:
        SetChipOnChip(station, name);
        break;
    }
    return true;
}

bool SelectChipByName(core::Station& station, std::string_view modelName)
{
    const std::optional<CatalogueEntry> entry = FindModel(modelName);
    return entry.has_value() && SelectChip(station, *entry);
}

} // namespace vk::chips
