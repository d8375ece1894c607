/*
 * Drives chip selection and application on a test station and checks which controls each family
 * shows, hides, sets or leaves alone. ApplyFixture first fills the controls with an earlier chip's
 * state, then calls SelectChipByName followed by SetMCUNameEditText. The assertions can then tell
 * a reset value from one that survived, such as kEarlierCaption or kEarlierLabel. Further tests
 * cover per-family spin-edit values, the ITE I2C box, reselecting the same model, and
 * DevButtonClick with a dialog callback that either declines or confirms a pick.
 */
#include "chips/ApplyChip.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vk::chips {
namespace {

constexpr const char* kEarlierLabel = "earlier label";
constexpr const char* kEarlierCaption = "earlier caption";

// Expected state after applying one model. A cfgCaption or label equal to the kEarlier constants
// means the apply leaves that control as the earlier chip left it.
struct ApplyCase
{
    const char* model;
    bool cfgTab;
    const char* cfgCaption;
    bool deviceAddressShown;
    bool optionControls;
    int volt;
    const char* label;
    int blankItem;
    const char* deviceAddress;
    bool operationButtons; // "自动", "擦除", "编程", "校验", "查空"
    bool eep;
    bool chipParameterPage;
};

// Selects and applies a model on a station whose window still shows the
// state an earlier chip left.
struct ApplyFixture : test::StationFixture
{
    // The base StationFixture is constructed before this member is bound, so station already
    // points at a live Station here.
    core::Station& st = *station;

    // Every control the apply is expected to touch is first set away from its applied value,
    // including imageLoaded and nonzero row counts. This way each assertion proves a real change.
    explicit ApplyFixture(const char* model)
    {
        core::Controls& c = st.controls;
        c.lbFlashSize = kEarlierLabel;
        c.TabSheetCfgCaption = kEarlierCaption;
        c.CheckBoxOpt = true;
        c.ChkBoxEEP = true;
        c.RadioGpVoltEnabled = false;
        c.ReadChipDataVisible = true;
        c.AutoSpdBtnVisible = false;
        c.HexViewer.rowCount = 100;
        c.EEPDataView.rowCount = 8;
        c.CfgDataView.rowCount = 4;
        st.shared.imageLoaded = true;
        EXPECT_TRUE(SelectChipByName(st, model));
        SetMCUNameEditText(st, st.chip.modelName);
    }
};

TEST(ApplyChip, FamilyDisplayRules)
{
    const ApplyCase cases[] = {
        { "Z51F0811RFC", true, "Option Data", false, true, 0, "8 KB, No EEP.", 0, "0x00", true,
            false, false },
        { "SC92F848x", true, kEarlierCaption, false, true, 0, "16 KB,EEP=1024B.", 0, "0x00", true,
            true, true },
        { "SC95F751x", true, kEarlierCaption, false, true, 0, "32 KB, No EEP.", 0, "0x00", true,
            false, true },
        { "IT8851FN-64", false, kEarlierCaption, true, false, 0, "64 KB, No EEP.", 1, "0x80", true,
            false, false },
        { "MC96F6432A", true, "Option Data", false, true, 1, "32 KB, No EEP.", 1, "0x00", true,
            false, false },
        { "ANX7447xx", false, kEarlierCaption, false, false, 0, kEarlierLabel, 1, "0x7E", false,
            false, false },
        { "KF8A100ENG", false, "Config Data", false, true, 0, "16 KB, EEP=128B.", 1, "0x00", true,
            true, false },
        { "KF8F210-S8", false, "Config Data", false, true, 1, "4 KB, EEP=256B.", 1, "0x00", true,
            true, false },
        { "KF8F3120SD", false, "Config Data", false, true, 1, "8 KB, No EEP.", 1, "0x00", true,
            false, false },
        { "KF32A156KQS", true, "Config Data", false, true, 1, "256 KB, EEP=1024B.", 1, "0x00", true,
            true, false },
        { "KF32LS200FNP", true, "Config Data", false, true, 0, "512 KB, EEP=1024B.", 1, "0x00",
            true, true, false },
    };
    for (const ApplyCase& a : cases) {
        SCOPED_TRACE(a.model);
        ApplyFixture f(a.model);
        const core::Controls& c = f.st.controls;
        // Applying writes exactly one log line naming the model.
        ASSERT_EQ(f.ui.memo.size(), 1u);
        EXPECT_EQ(
            f.ui.memo[0], std::string("> 12:34:56 Chip \"") + a.model + "\" has been selected!");
        // The apply drops the loaded-image flag and empties all three data views, which held 100,
        // 8 and 4 rows before.
        EXPECT_FALSE(f.st.shared.imageLoaded);
        EXPECT_EQ(c.HexViewer.rowCount + c.EEPDataView.rowCount + c.CfgDataView.rowCount, 0u);
        EXPECT_EQ(c.TabSheetCfgVisible, a.cfgTab);
        EXPECT_EQ(c.TabSheetCfgCaption, a.cfgCaption);
        EXPECT_EQ(c.ChkBoxCCXVisible, a.deviceAddressShown);
        EXPECT_EQ(c.LabelDEVAVisible, a.deviceAddressShown);
        EXPECT_EQ(c.EditDevAdrVisible, a.deviceAddressShown);
        EXPECT_EQ(c.BtnOptionCfgVisible, a.optionControls);
        EXPECT_EQ(c.CheckBoxOptVisible, a.optionControls);
        EXPECT_EQ(c.SpdBtnWrtOPBVisible, a.optionControls);
        EXPECT_EQ(c.ReadOptionByte1Visible, a.optionControls);
        EXPECT_EQ(c.WriteOptionByte1Visible, a.optionControls);
        // The options checkbox and the voltage group end enabled for every family, even where they
        // are hidden.
        EXPECT_TRUE(c.CheckBoxOptEnabled);
        // Only families that hide the option controls must untick the box; the others may keep the
        // earlier tick.
        if (!a.optionControls) {
            EXPECT_FALSE(c.CheckBoxOpt);
        }
        EXPECT_EQ(c.RadioGpVolt, a.volt);
        EXPECT_TRUE(c.RadioGpVoltEnabled);
        EXPECT_EQ(c.lbFlashSize, a.label);
        EXPECT_EQ(c.RadioGrpBKF, a.blankItem);
        EXPECT_EQ(c.EditDevAdr, a.deviceAddress);
        EXPECT_EQ(c.AutoSpdBtnVisible, a.operationButtons);
        EXPECT_EQ(c.SpdBtnEraseVisible, a.operationButtons);
        EXPECT_EQ(c.SpdBtnProgVisible, a.operationButtons);
        EXPECT_EQ(c.SpdBtnVerifyVisible, a.operationButtons);
        EXPECT_EQ(c.SpdBtnBlankChkVisible, a.operationButtons);
        // The read-data item is shown exactly when the five operation buttons are hidden, as for
        // ANX7447xx.
        EXPECT_EQ(c.ReadChipDataVisible, !a.operationButtons);
        // The EEP box ends unticked for every family, although the fixture ticked it.
        EXPECT_FALSE(c.ChkBoxEEP);
        EXPECT_EQ(c.TabSheetEEPVisible, a.eep);
        EXPECT_EQ(c.EepMenuEntriesVisible, a.eep);
        EXPECT_EQ(c.EepMenuEntriesEnabled, a.eep);
        EXPECT_EQ(c.ChkBoxEEPEnabled, a.eep);
        EXPECT_EQ(c.TabSheetCPVisible, a.chipParameterPage);
        // Families with a chip-parameter page open on page 0; the others open on page 2.
        EXPECT_EQ(c.PageControlSetActivePage, a.chipParameterPage ? 0 : 2);
    }
}

// Two subfamilies that share the spin edits end with different values: SC95F761xB shows 60/1/5 and
// SC92L76xx shows 80/1/1.
TEST(ApplyChip, SinOneSpinEditsShowTheirMinimumForZero)
{
    ApplyFixture sc95("SC95F761xB");
    EXPECT_EQ(sc95.st.controls.SpinEditEST, 60);
    EXPECT_EQ(sc95.st.controls.SpinEditPGTM1, 1);
    EXPECT_EQ(sc95.st.controls.SpinEditPGTM2, 5);
    ApplyFixture sc92("SC92L76xx");
    EXPECT_EQ(sc92.st.controls.SpinEditEST, 80);
    EXPECT_EQ(sc92.st.controls.SpinEditPGTM1, 1);
    EXPECT_EQ(sc92.st.controls.SpinEditPGTM2, 1);
}

TEST(ApplyChip, IteTicksTheI2cBoxFromTheModeFlags)
{
    // Another ITE model: the I2C box is ticked, options are unticked, and the device address is
    // 0x80, as for IT8851FN-64.
    ApplyFixture f("IT8856CX");
    EXPECT_TRUE(f.st.controls.ChkBoxCCX);
    EXPECT_FALSE(f.st.controls.CheckBoxOpt);
    EXPECT_EQ(f.st.controls.EditDevAdr, "0x80");
}

// Reselecting the current model recomputes the option image, so byte 63 returns from 0x80 to 0x00.
// The apply step is skipped: imageLoaded stays true and no second log line appears.
TEST(ApplyChip, SameModelAgainRecomputesButDoesNotApply)
{
    ApplyFixture f("Z51F0811RFC");
    f.st.images.OptionImage[63] = 0x80;
    f.st.shared.imageLoaded = true;
    ASSERT_TRUE(SelectChipByName(f.st, "Z51F0811RFC"));
    SetMCUNameEditText(f.st, f.st.chip.modelName);
    EXPECT_EQ(f.st.images.OptionImage[63], 0x00); // back to the family default
    EXPECT_TRUE(f.st.shared.imageLoaded);
    EXPECT_EQ(f.ui.memo.size(), 1u);
}

// A callback that returns false stands for closing the dialog with No. The name edit stays empty,
// the family is unchanged, the image flag is kept and nothing is logged.
TEST(ApplyChip, NothingWithoutAConfirmedChip)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    st.shared.imageLoaded = true;
    const std::uint8_t family = st.chip.chipFamily;
    DevButtonClick(st, [](ChipSelectDialog&) { return false; }); // closed with No
    EXPECT_EQ(st.controls.MCUNameEdit, "");
    EXPECT_EQ(st.chip.chipFamily, family);
    EXPECT_TRUE(st.shared.imageLoaded);
    EXPECT_TRUE(f.ui.memo.empty());
}

TEST(ApplyChip, DevButtonSelectsAndApplies)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    // The group is set and its click handler run before the list index is chosen, as a user would.
    // Returning true confirms the pick.
    DevButtonClick(st, [](ChipSelectDialog& dialog) {
        dialog.RadioGrpKFX = 1;
        RadioGrpKFXClick(dialog);
        dialog.ListBoxCPIndex = 48;
        return true;
    });
    EXPECT_EQ(st.controls.MCUNameEdit, "KF32A156MQW");
    ASSERT_EQ(f.ui.memo.size(), 1u);
    EXPECT_EQ(f.ui.memo[0], "> 12:34:56 Chip \"KF32A156MQW\" has been selected!");
    EXPECT_EQ(st.chip.chipId, 0xE103);
}

} // namespace
} // namespace vk::chips
