/*
 * Adapts the station's control state to the chosen chip. The main entry, MCUNameEditChange, clears
 * the loaded image and first resets buttons and tabs to a common default. It then applies
 * family-specific overrides through ApplyFamilyDisplay, sets blank-fill and address defaults, and
 * finally hides operator-only buttons in batch mode. It notifies the UI only after everything is
 * set. SetMCUNameEditText and DevButtonClick are the ways in: the dialog may change station.chip,
 * and only a change of the shown model name triggers the update.
 */
#include "chips/ApplyChip.h"

#include "core/CommandGate.h"
#include "core/Format.h"

#include <algorithm>

namespace vk::chips {

namespace {

// The "EEP=" form has no blank after the comma for Z51F and SinOne parts.
std::string FlashSizeLabel(const core::SelectedChip& chip, bool blankAfterComma)
{
    // A chip without EEP gets the same label whatever blankAfterComma says. With 16 KB and 512 B,
    // false gives "16 KB,EEP=512B." and true gives "16 KB, EEP=512B.".
    if (chip.eepSize == 0)
        return core::Format("%d KB, No EEP.", chip.flashSizeKB);
    return core::Format(
        blankAfterComma ? "%d KB, EEP=%dB." : "%d KB,EEP=%dB.", chip.flashSizeKB, chip.eepSize);
}

// Hiding also unticks CheckBoxOpt, so an option box the user cannot see never stays ticked.
void ShowOptionControls(core::Controls& controls, bool shown)
{
    controls.BtnOptionCfgVisible = shown;
    controls.CheckBoxOptVisible = shown;
    controls.SpdBtnWrtOPBVisible = shown;
    controls.ReadOptionByte1Visible = shown;
    controls.WriteOptionByte1Visible = shown;
    if (!shown)
        controls.CheckBoxOpt = false;
}

void ShowDeviceAddress(core::Controls& controls, bool shown)
{
    controls.ChkBoxCCXVisible = shown;
    controls.LabelDEVAVisible = shown;
    controls.EditDevAdrVisible = shown;
}

// Keeps spin values in 1..255: a stored 0 shows as 1, and any other byte is shown unchanged.
int SpinValue(std::uint8_t value)
{
    return std::clamp<int>(value, 1, 255);
}

void ApplyFamilyDisplay(core::Station& station)
{
    const core::SelectedChip& chip = station.chip;
    core::Controls& controls = station.controls;
    // Runs after MCUNameEditChange has made all buttons visible, so each case only overrides.
    // Analogix sets no size label, keeping the previous text, and hides the operation buttons in
    // favour of ReadChipData. Any family code not listed takes the default branch.
    switch (chip.chipFamily) {
    case core::kFamilyZ51F:
        controls.TabSheetCfgCaption = "Option Data";
        controls.TabSheetCfgVisible = true;
        ShowDeviceAddress(controls, false);
        ShowOptionControls(controls, true);
        controls.RadioGpVolt = 0;
        controls.lbFlashSize = FlashSizeLabel(chip, false);
        break;
    case core::kFamilySinOne:
        controls.TabSheetCfgVisible = true;
        ShowDeviceAddress(controls, false);
        ShowOptionControls(controls, true);
        controls.RadioGpVolt = 0;
        // The SinOne case also moves to page 0, replacing the page 2 that MCUNameEditChange set
        // just before.
        controls.SpinEditEST = SpinValue(chip.eraseKeyValue);
        controls.SpinEditPGTM1 = SpinValue(chip.programTiming1);
        controls.SpinEditPGTM2 = SpinValue(chip.programTiming2);
        controls.PageControlSetActivePage = 0;
        controls.lbFlashSize = FlashSizeLabel(chip, false);
        break;
    case core::kFamilyIte:
        controls.TabSheetCfgVisible = false;
        ShowDeviceAddress(controls, true);
        // Bit 0x20 of modeFlags decides whether ChkBoxCCX starts ticked.
        controls.ChkBoxCCX = (chip.modeFlags & 0x20) != 0;
        ShowOptionControls(controls, false);
        controls.RadioGpVolt = 0;
        // The ITE label says "No EEP." even when eepSize is non-zero.
        controls.lbFlashSize = core::Format("%d KB, No EEP.", chip.flashSizeKB);
        break;
    case core::kFamilyMc96f:
        controls.TabSheetCfgCaption = "Option Data";
        controls.TabSheetCfgVisible = true;
        ShowDeviceAddress(controls, false);
        ShowOptionControls(controls, true);
        controls.RadioGpVolt = 1;
        controls.lbFlashSize = FlashSizeLabel(chip, true);
        break;
    case core::kFamilyAnalogix:
        controls.TabSheetCfgVisible = false;
        ShowDeviceAddress(controls, false);
        ShowOptionControls(controls, false);
        controls.RadioGpVolt = 0;
        controls.AutoSpdBtnVisible = false;
        controls.SpdBtnEraseVisible = false;
        controls.SpdBtnProgVisible = false;
        controls.SpdBtnVerifyVisible = false;
        controls.SpdBtnBlankChkVisible = false;
        controls.ReadChipDataVisible = true;
        break;
    default: // ChipON
        controls.TabSheetCfgCaption = "Config Data";
        // The config tab appears only when chipVariant has bit 0x80 set.
        controls.TabSheetCfgVisible = (chip.chipVariant & 0x80) != 0;
        ShowDeviceAddress(controls, false);
        ShowOptionControls(controls, true);
        // The interface level is bit 0 of supplyFlags, so it is always 0 or 1.
        controls.RadioGpVolt = chip.supplyFlags & 0x01;
        controls.lbFlashSize = FlashSizeLabel(chip, true);
        break;
    }
}

} // namespace

void HideOperatorOnlyButtons(core::Controls& controls)
{
    controls.SpdBtnWrtOPBVisible = false;
    controls.AutoSpdBtnVisible = false;
    controls.SpdBtnBlankChkVisible = false;
    controls.SpdBtnEraseVisible = false;
    controls.SpdBtnProgVisible = false;
    controls.SpdBtnVerifyVisible = false;
    controls.SpdBtnOpenVisible = false;
    controls.SpdBtnLoadMoreVisible = false;
}

void MCUNameEditChange(core::Station& station)
{
    // Without a confirmed chip nothing changes and nothing is logged.
    if (!station.shared.chipConfirmed)
        return;
    const core::SelectedChip& chip = station.chip;
    core::Controls& controls = station.controls;

    // The views and imageLoaded are cleared together, so the new chip never shows or uses the
    // previous chip's data.
    controls.HexViewer.rowCount = 0;
    controls.EEPDataView.rowCount = 0;
    controls.CfgDataView.rowCount = 0;
    station.shared.imageLoaded = false;

    // The defaults are set before ApplyFamilyDisplay and before batch hiding; reversing that order
    // would make buttons reappear that a family or batch mode hides.
    controls.BtnOptionCfgVisible = true;
    controls.CheckBoxOptEnabled = true;
    controls.AutoSpdBtnVisible = true;
    controls.SpdBtnVerifyVisible = true;
    controls.SpdBtnWrtOPBVisible = true;
    controls.SpdBtnEraseVisible = true;
    controls.SpdBtnProgVisible = true;
    controls.SpdBtnBlankChkVisible = true;
    controls.ReadChipDataVisible = false;

    core::LogMessage(
        station, core::Format("Chip \"%s\" has been selected!", controls.MCUNameEdit.c_str()));

    controls.RadioGpVolt = 0;
    controls.RadioGpVoltEnabled = true;
    controls.ChkBoxEEP = false;

    const bool withEep = chip.eepSize != 0;
    controls.TabSheetEEPVisible = withEep;
    controls.EepMenuEntriesVisible = withEep;
    controls.EepMenuEntriesEnabled = withEep;
    controls.ChkBoxEEPEnabled = withEep;

    controls.PageControlSetActivePage = 2;
    controls.TabSheetCPVisible = chip.chipFamily == core::kFamilySinOne;

    ApplyFamilyDisplay(station);

    // The blank-fill choice is the low seven bits with bit 0 flipped: blankFill 0x80 gives 1, 0x01
    // gives 0 and 0x02 gives 3. Z51F always gets 0 just below.
    controls.RadioGrpBKF = (chip.blankFill & 0x7F) ^ 1;
    // Formats the address with at least two hex digits, so 0x5 becomes "0x05".
    controls.EditDevAdr = core::Format("0x%0.2x", chip.deviceAddress);
    if (chip.chipFamily == core::kFamilyZ51F)
        controls.RadioGrpBKF = 0;
    // This comes after the family display so that batch mode wins over any family that shows these
    // buttons.
    if (station.shared.batchMode)
        HideOperatorOnlyButtons(controls);

    // The UI hears of the change only after every field is final, once for each image view and
    // then for the controls.
    station.ui.ImageViewChanged(core::ImageView::Flash);
    station.ui.ImageViewChanged(core::ImageView::Eep);
    station.ui.ImageViewChanged(core::ImageView::Option);
    station.ui.ControlsChanged();
}

void SetMCUNameEditText(core::Station& station, const std::string& text)
{
    // Reselecting the model already shown returns here, so the loaded image is kept and nothing is
    // logged.
    if (station.controls.MCUNameEdit == text)
        return;
    station.controls.MCUNameEdit = text;
    MCUNameEditChange(station);
}

void DevButtonClick(core::Station& station, const std::function<bool(ChipSelectDialog&)>& runDialog)
{
    // The check runs both before the dialog opens and again after OK, since the job may have
    // started while the dialog was open.
    if (!core::MayChangeJob(station, "Chip selection"))
        return;
    ChipSelectDialog dialog;
    ChipSelFormShow(dialog);
    // The dialog is modal but the event loop runs on: an operation may have
    // started meanwhile (remote control), and then OK changes nothing.
    if (runDialog(dialog) && core::MayChangeJob(station, "Chip selection"))
        BitBtnOKClick(station, dialog);
    // This runs after OK and after cancel alike; only if modelName now differs from the shown text
    // does it trigger MCUNameEditChange.
    SetMCUNameEditText(station, station.chip.modelName);
}

} // namespace vk::chips
