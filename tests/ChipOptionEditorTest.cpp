/*
 * Checks which option editor each chip family opens and what OK or Cancel does to the option
 * image, the chip's option codes, the optionChanged flag, the CheckBoxOpt tick and the memo lines.
 * Set, Value and Visible reach a session field by control name. EditorFixture selects a model, and
 * its Edit helper runs SetOptionByte with a callback that sets controls and then answers OK or
 * Cancel. Each test or loop case builds its own fixture, so no station state is carried from one
 * case to the next.
 */
#include "chips/ChipSelection.h"
#include "chips/OptionEditing.h"
#include "core/Format.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vk::chips {
namespace {

// ASSERT_NE inside a void helper returns only from the helper, so the calling test goes on after
// recording that the control was missing.
void Set(OptionEditorSession& session, const char* control, int value)
{
    FieldState* field = session.Field(control);
    ASSERT_NE(field, nullptr) << control;
    field->value = value;
}

int Value(const OptionEditorSession& session, const char* control)
{
    const FieldState* field = session.Field(control);
    // -99 is outside any item index, so a missing control fails an equality check instead of
    // matching item 0.
    return field == nullptr ? -99 : field->value;
}

bool Visible(const OptionEditorSession& session, const char* control)
{
    const FieldState* field = session.Field(control);
    // A control absent from the session reads as not visible.
    return field != nullptr && field->visible;
}

struct EditorFixture : test::StationFixture
{
    // Binds to the station that the StationFixture base made; bases are built before members, so
    // the station already exists here.
    core::Station& st = *station;

    // As in Set, a failed ASSERT leaves only this helper and the calling test keeps running.
    void Select(const char* model) { ASSERT_TRUE(SelectChipByName(st, model)) << model; }

    // Opens the chip's editor, lets `choose` set controls, then OK (or
    // Cancel) and the steps after closing.
    template <typename Choose> OptionEditorSession Edit(Choose choose, bool ok = true)
    {
        // Stays default-constructed if SetOptionByte never calls the callback, which is the case
        // when no editor applies.
        OptionEditorSession seen;
        SetOptionByte(st, [&](OptionEditorSession& session) {
            choose(session);
            // Copied after `choose` and before returning, so the result shows the controls as they
            // were at OK or Cancel, not anything the closing steps change.
            seen = session;
            // true answers OK and false answers Cancel; SetOptionByte then does its closing steps.
            return ok;
        });
        return seen;
    }

    // Opens the editor that ChooseOptionEditor picks, without the OK/Cancel flow that Edit runs.
    OptionEditorSession Show() { return ShowOptionEditor(st, ChooseOptionEditor(st)); }

    std::uint8_t Byte(std::size_t at) const { return st.images.OptionImage[at]; }
    // back() needs at least one memo line, so call this only after an edit has logged something.
    const std::string& LastMemo() const { return ui.memo.back(); }
};

// One table row: a model name, the editor expected for it, and that editor's form class.
struct EditorChoice
{
    const char* model;
    OptionEditor editor;
    const char* formClass;
};

TEST(OptionEditorChoice, EachFamilyOpensItsEditor)
{
    // The class numbers in the comments are the KF8 classes; models with no editor expect None and
    // an empty form class.
    const EditorChoice cases[] = {
        { "KF8A100ENG", OptionEditor::Kf8AxEx, "TKF8AxExFRM" }, // class 1
        { "KF8F312-S14", OptionEditor::Kf8Fx, "TCfgKF8FxFRM" }, // class 0
        { "KF8F211-S8", OptionEditor::Kf8Fx, "TCfgKF8FxFRM" }, // class 2
        { "KF8F2020SD", OptionEditor::Kf8Fx, "TCfgKF8FxFRM" }, // class 3
        { "KF8L15Z20", OptionEditor::Kf8X2W, "TCfgKF8X2WFRM" }, // class 8
        { "KF8L22Z20", OptionEditor::Kf8X2W, "TCfgKF8X2WFRM" }, // class 9
        { "KF32A150IQT", OptionEditor::Kf32, "TCfgKF32xxFrm" },
        { "SC95F761xB", OptionEditor::Sc95, "TSC95XxOpbForm" },
        { "SC92F72xx", OptionEditor::Sc92, "TSC92XxOpbForm" },
        { "SC92L86xx", OptionEditor::Sc92, "TSC92XxOpbForm" },
        { "MC96F6432A", OptionEditor::Abov, "TCfgAbovOpbF" },
        { "Z51F0811RFC", OptionEditor::Z51F, "TZ51FxCfgOpbF" },
        { "IT8856CX", OptionEditor::None, "" },
        { "ANX7411xx", OptionEditor::None, "" },
    };
    for (const EditorChoice& c : cases) {
        SCOPED_TRACE(c.model);
        // A new fixture for each row keeps one selection from affecting the next.
        EditorFixture f;
        f.Select(c.model);
        EXPECT_EQ(ChooseOptionEditor(f.st), c.editor);
        EXPECT_EQ(EditorForm(c.editor).formClass, c.formClass);
    }
}

TEST(OptionEditorChoice, NoEditorMeansNoDialogAndNoLines)
{
    EditorFixture f;
    f.Select("IT8856FN");
    bool opened = false;
    // `opened = true` both records the call and returns true, which would answer OK; the test
    // expects the callback never to run.
    SetOptionByte(f.st, [&](OptionEditorSession&) { return opened = true; });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(f.ui.memo.empty());
}

// Class 1 starts from FC 3F. The memo prints byte 1 before byte 0, so those bytes log as 0x3FFC.
TEST(Kf8Editor, DefaultsConfirmedUntickAndAClearedBitTicks)
{
    EditorFixture f;
    f.Select("KF8A100ENG"); // class 1: FC 3F
    f.st.controls.CheckBoxOpt = true;
    // Confirming the defaults unchanged leaves optionChanged false and clears a CheckBoxOpt that
    // was ticked.
    OptionEditorSession shown = f.Edit([](OptionEditorSession&) {});
    EXPECT_EQ(shown.caption, "KF8A100ENG-配置位设置");
    EXPECT_EQ(Value(shown, "ComBoxWDT"), 1);
    EXPECT_EQ(Value(shown, "ComBoxLPOL"), 1);
    EXPECT_TRUE(Visible(shown, "ComBoxLPOL"));
    EXPECT_FALSE(f.st.optionChanged);
    EXPECT_FALSE(f.st.controls.CheckBoxOpt);
    EXPECT_EQ(f.ui.memo[0], "");
    EXPECT_EQ(f.LastMemo(), "> 12:34:56 Config Data Set is : 0x3FFC.");

    f.Edit([](OptionEditorSession& s) {
        // FC is 1111 1100; clearing bit 3 gives 1111 0100 = F4. In byte 1, 3F is 0011 1111 and
        // clearing bit 4 gives 0010 1111 = 2F.
        Set(s, "ComBoxWDT", 0); // byte 0 bit 3
        Set(s, "ComBoxHPOL", 0); // byte 1 bit 4
    });
    EXPECT_EQ(f.Byte(0), 0xF4);
    EXPECT_EQ(f.Byte(1), 0x2F);
    EXPECT_EQ(f.st.chip.optionCode0, 0xF4);
    EXPECT_EQ(f.st.chip.optionCode1, 0x2F);
    // Byte 16 keeps FC while byte 0 becomes F4.
    EXPECT_EQ(f.Byte(16), 0xFC); // the reference copy stays
    EXPECT_TRUE(f.st.optionChanged);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    EXPECT_EQ(f.LastMemo(), "> 12:34:56 Config Data Set is : 0x2FF4.");

    // Reopening shows the edited bits; choosing item 1 again restores them.
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(Value(s, "ComBoxWDT"), 0);
        Set(s, "ComBoxWDT", 1);
        Set(s, "ComBoxHPOL", 1);
    });
    // Choosing item 1 on both fields brings back FC, the class default, so CheckBoxOpt is unticked
    // again.
    EXPECT_EQ(f.Byte(0), 0xFC);
    EXPECT_FALSE(f.st.controls.CheckBoxOpt);
}

TEST(Kf8Editor, ClassZeroBitsMissingFromTheDefaultCannotBeSet)
{
    EditorFixture f;
    // Class 0 starts from E8 04. In E8 = 1110 1000 bit 2 is clear, and in 04 = 0000 0100 bit 1 is
    // clear.
    f.Select("KF8F312-S14"); // class 0: E8 04
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(Value(s, "ComBoxPWRT"), 0);
        EXPECT_FALSE(Visible(s, "ComBoxDATAP")); // bit 2 of E8 is clear
        EXPECT_FALSE(Visible(s, "ComboxSWR")); // bit 1 of 04 is clear
        EXPECT_FALSE(Visible(s, "ComBoxFOSCX"));
        EXPECT_EQ(s.Field("ComBoxDATAP")->field->items[1], "DATAP = 1 禁止DATA EEPROM 加密");
        Set(s, "ComBoxPWRT", 1);
        Set(s, "ComboxSWR", 1);
    });
    // Choosing item 1 on PWRT and SWR still leaves E8 04 and no change is counted, so these
    // choices do not reach the image.
    EXPECT_EQ(f.Byte(0), 0xE8);
    EXPECT_EQ(f.Byte(1), 0x04);
    EXPECT_FALSE(f.st.optionChanged);
}

TEST(Kf8Editor, ClockChoiceOfClassThree)
{
    EditorFixture f;
    // Class 3 starts from FB 04. The low two bits of FB are 11, which is item 3 of FOSCX.
    f.Select("KF8F2020SD"); // class 3, FB 04
    f.Edit([](OptionEditorSession& s) {
        EXPECT_TRUE(Visible(s, "ComBoxFOSCX"));
        EXPECT_EQ(Value(s, "ComBoxFOSCX"), 3);
        Set(s, "ComBoxFOSCX", 1);
    });
    // Item 1 sets those two bits to 01: 1111 1011 becomes 1111 1001 = F9.
    EXPECT_EQ(f.Byte(0), 0xF9);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
}

TEST(Kf8Editor, FileBitsShowAndOkRebuildsFromTheDefault)
{
    EditorFixture f;
    f.Select("KF8A100ENG"); // FC 3F
    // A loaded file put 00 00 into the word.
    f.st.images.OptionImage[0] = f.st.images.OptionImage[1] = 0;
    // The chip's option codes are zeroed together with the image bytes, so both sources show the
    // loaded 00 00.
    f.st.chip.optionCode0 = f.st.chip.optionCode1 = 0;
    f.Edit([](OptionEditorSession& s) {
        for (const FieldState& field : s.fields)
            EXPECT_EQ(field.value, 0) << field.field->control;
    });
    // Covered bits as chosen (all cleared); bits no field covers from FC 3F.
    EXPECT_EQ(f.Byte(0), 0x00);
    // 3F has bit 0 set and no field covers it, so it returns as 01, while every covered bit
    // follows the cleared choices.
    EXPECT_EQ(f.Byte(1), 0x01);
    EXPECT_TRUE(f.st.optionChanged);
}

TEST(Kf8Editor, TwoWordEditorSpinsAndHiddenPolarity)
{
    EditorFixture f;
    // Class 8 starts from FD 06 FF 00. Byte 2 holds BOD in its low five bits and POR in its top
    // three: 31 + 7 × 32 = 255 = FF.
    f.Select("KF8L15Z20"); // class 8: FD 06 FF 00
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(Value(s, "SpinEditBOD"), 31);
        EXPECT_EQ(Value(s, "SpinEditPOR"), 7);
        EXPECT_FALSE(Visible(s, "ComBoxLPOL"));
        EXPECT_FALSE(Visible(s, "ComBoxPWMP"));
        EXPECT_EQ(Value(s, "ComboxSWR"), 1);
        EXPECT_EQ(s.Field("ComboxSWR")->field->items.size(), 4u);
        // Item 3 of SWR leaves byte 1 at 06, the same as item 1.
        Set(s, "ComboxSWR", 3); // keeps the reference bit
        Set(s, "SpinEditBOD", 5);
        Set(s, "SpinEditPOR", 2);
    });
    EXPECT_EQ(f.Byte(1), 0x06);
    // BOD 5 and POR 2 give 5 + 2 × 32 = 69 = 0x45.
    EXPECT_EQ(f.Byte(2), 5 + 2 * 32);
    EXPECT_EQ(f.Byte(3), 0x00);
    EXPECT_TRUE(f.st.optionChanged);

    f.Edit([](OptionEditorSession& s) {
        Set(s, "ComboxSWR", 0);
        Set(s, "SpinEditBOD", 31);
        Set(s, "SpinEditPOR", 7);
    });
    // Item 0 clears bit 1 of byte 1, giving 04; BOD 31 and POR 7 bring byte 2 back to FF.
    EXPECT_EQ(f.Byte(1), 0x04);
    EXPECT_EQ(f.Byte(2), 0xFF);
}

TEST(OptionEditorCancel, LeavesBytesAndUnticksProgramOptionByte)
{
    // One model from each of the KF8, KF32, ABOV and Z51F editors; Cancel gives the same result
    // for all four.
    for (const char* model : { "KF8A100ENG", "KF32A151KQS", "MC96F6332S", "Z51F3220SKX" }) {
        SCOPED_TRACE(model);
        EditorFixture f;
        f.Select(model);
        f.st.controls.CheckBoxOpt = true;
        f.st.optionChanged = true;
        // A full copy, so the check after Cancel covers every byte of the image and not only the
        // edited ones.
        const std::vector<std::uint8_t> before = f.st.images.OptionImage;
        f.Edit(
            [](OptionEditorSession& s) {
                for (FieldState& field : s.fields)
                    field.value = field.field->MaxValue();
                s.choiceClicked = true;
            },
            false);
        EXPECT_EQ(f.st.images.OptionImage, before);
        EXPECT_FALSE(f.st.optionChanged);
        EXPECT_FALSE(f.st.controls.CheckBoxOpt);
    }
}

TEST(Kf32Editor, ChoicesWriteTheThreeWords)
{
    EditorFixture f;
    f.Select("KF32A151KQS");
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(s.caption, "ChipOn配置位设置");
        EXPECT_EQ(Value(s, "RadioGrpEncry"), 0);
        // The choices only take effect because choiceClicked is set below; the result is
        // optionCode0 = 1 and optionCode1 = 3.
        Set(s, "RadioGrpEncry", 1);
        Set(s, "RadioGrpCpMod", 3);
        s.choiceClicked = true;
    });
    EXPECT_EQ(f.st.chip.optionCode0, 1);
    EXPECT_EQ(f.st.chip.optionCode1, 3);
    // Reads four bytes from `at`, highest address first, so a little-endian word prints as one hex
    // number.
    const auto word = [&](std::size_t at) {
        return core::Format(
            "%0.2x%0.2x%0.2x%0.2x", f.Byte(at + 3), f.Byte(at + 2), f.Byte(at + 1), f.Byte(at));
    };
    EXPECT_EQ(word(0), "F1A50E5A");
    EXPECT_EQ(word(1024), "5A5A5A5A");
    EXPECT_EQ(word(2048), "43218765");
    // The rebuilt view put guard and mode where they travel.
    EXPECT_EQ(word(32), "5A5A5A5A");
    EXPECT_EQ(word(64), "43218765");
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    EXPECT_TRUE(f.st.controls.TabSheetCfgVisible);
    EXPECT_EQ(f.st.controls.CfgDataView.rowCount, 6u);
    // The memo word puts optionCode1 high and optionCode0 low: 03 and 01 give 0x0301.
    EXPECT_EQ(f.LastMemo(), "> 12:34:56 Config Data Set is : 0x0301.");

    // Reopened: the items follow the codes; OK without a click is no change.
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(Value(s, "RadioGrpEncry"), 1);
        EXPECT_EQ(Value(s, "RadioGrpCpMod"), 3);
        Set(s, "RadioGrpEncry", 2);
    });
    EXPECT_EQ(word(0), "F4F3F2F1");
    EXPECT_EQ(word(1024), "FFFFFFFF");
    EXPECT_FALSE(f.st.controls.CheckBoxOpt);
}

TEST(SinOneEditor, Sc95DefaultsOpenAsDocumentedAndCountAsChanged)
{
    EditorFixture f;
    // Opening and confirming the SC95 defaults counts as a change and sets withOption.
    f.Select("SC95F751x"); // 5A 96 89 10
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(s.caption, "Config SC9Xx Option Byte Wizard");
        EXPECT_EQ(Value(s, "ComBoxROP"), 0);
        EXPECT_EQ(Value(s, "ComBoxLVRS"), 1); // 2.9 V
        EXPECT_EQ(Value(s, "ComBoxDLVR"), 0); // LVR used
        EXPECT_EQ(Value(s, "ComBoxDRST"), 1); // P5.2 as I/O
        EXPECT_EQ(Value(s, "ComBoxSCLK"), 0); // divider 1
        EXPECT_EQ(Value(s, "ComBoxEXTL"), 0);
        EXPECT_EQ(Value(s, "ComBoxWDTE"), 1);
        EXPECT_EQ(Value(s, "ComBoxLDSZ"), 0);
        EXPECT_EQ(Value(s, "ComBoxIAP"), 0);
        EXPECT_EQ(Value(s, "ComBoxJTAG"), 1);
        EXPECT_EQ(Value(s, "ComBoxOPBL"), 0);
        EXPECT_EQ(Value(s, "ComBoxVREF"), 0);
        EXPECT_EQ(s.Field("ComBoxDRST")->field->items[0], "0 ：P5.2 当复位脚使用");
        EXPECT_EQ(s.Field("ComBoxWDTE")->field->items[1],
            "1：WDT有效（但IC在执行IAP过程中WDT停止计数） \t");
        EXPECT_EQ(s.Field("ComBoxVREF")->field->items[3], "11：保留\t");
    });
    EXPECT_EQ(f.Byte(0), 0x5A);
    EXPECT_EQ(f.Byte(1), 0x96);
    EXPECT_EQ(f.Byte(2), 0x89);
    EXPECT_EQ(f.Byte(3), 0x10);
    EXPECT_TRUE(f.st.optionChanged);
    EXPECT_TRUE(f.st.shared.withOption);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    // The last three memo lines are a blank line, the read-protection message and the config word.
    // The word is bytes 3 and 2: 10 and 89 give 0x1089.
    const std::size_t n = f.ui.memo.size();
    EXPECT_EQ(f.ui.memo[n - 3], "");
    EXPECT_EQ(f.ui.memo[n - 2], "> 12:34:56 芯片没有设置加密（可读）！");
    EXPECT_EQ(f.ui.memo[n - 1], "> 12:34:56 Config Data Set is : 0x1089.");
    EXPECT_EQ(f.st.controls.CfgDataView.rowCount, 8u); // option view refreshed
}

TEST(SinOneEditor, ReadProtectionItemsAndEmptyItems)
{
    EditorFixture f;
    f.Select("SC92F848x"); // 5A 96 08 32
    // Byte 1 becomes 0x42, so ROP opens on item 1.
    f.st.images.OptionImage[1] = 0x42; // neither readable nor the editor's 0xFF
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(Value(s, "ComBoxROP"), 1);
        EXPECT_EQ(s.Field("ComBoxDRST")->field->items[1], "1 ：P1.1 当正常的I/O 管脚使用");
        // Item 4 of LDSZ is empty; choosing it leaves byte 3 at 32 while the ROP item still writes
        // FF to byte 1.
        Set(s, "ComBoxLDSZ", 4); // the empty fifth item
    });
    EXPECT_EQ(f.Byte(1), 0xFF);
    EXPECT_EQ(f.Byte(3), 0x32); // the LDROM bits stay as they were
    EXPECT_EQ(f.ui.memo[f.ui.memo.size() - 2], "> 12:34:56 芯片已设置加密（不可读）！");

    f.Edit([](OptionEditorSession& s) { Set(s, "ComBoxROP", 2); }); // empty third item
    EXPECT_EQ(f.Byte(1), 0xFF);
    f.Edit([](OptionEditorSession& s) {
        Set(s, "ComBoxROP", 0);
        // ROP item 0 restores 96 in byte 1, and LDSZ item 3 turns byte 3 from 32 into 33.
        Set(s, "ComBoxLDSZ", 3);
    });
    EXPECT_EQ(f.Byte(1), 0x96);
    EXPECT_EQ(f.Byte(3), 0x33);
}

TEST(SinOneEditor, AllClearIsNoChangeAndCancelKeepsTheFlag)
{
    EditorFixture f;
    f.Select("SC92F72xx");
    f.Edit([](OptionEditorSession& s) {
        for (FieldState& field : s.fields)
            field.value = 0;
    });
    // Clearing every SC92 field counts as no change and leaves withOption false.
    EXPECT_FALSE(f.st.optionChanged);
    EXPECT_FALSE(f.st.shared.withOption);
    f.st.optionChanged = true;
    // Cancel here keeps optionChanged and CheckBoxOpt as they were, unlike the four families in
    // OptionEditorCancel.
    f.Edit([](OptionEditorSession&) {}, false);
    EXPECT_TRUE(f.st.optionChanged);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
}

TEST(AbovEditor, SixteenKilobytePartUsesBytes32And33)
{
    EditorFixture f;
    // With optionSize 32 the editor reads and writes bytes 32 and 33; the 64-size part uses bytes
    // 64 and 65.
    f.Select("MC96F8316S"); // optionSize 32
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(s.caption, "Config Abov Chip Options");
        for (const FieldState& field : s.fields)
            EXPECT_EQ(field.value, 0);
    });
    EXPECT_FALSE(f.st.optionChanged);
    EXPECT_FALSE(f.st.controls.CheckBoxOpt);

    f.Edit([](OptionEditorSession& s) {
        Set(s, "ComBoxCRP", 1);
        Set(s, "ComBoxVAP", 1);
        Set(s, "ComBoxSAWP", 5);
        Set(s, "ComBoxSAEN", 1);
    });
    // Those four choices give 0x0D in byte 32 and 0x90 in byte 33, logged high byte first as
    // 0x900D; byte 64 stays 00.
    EXPECT_EQ(f.Byte(32), 0x0D);
    EXPECT_EQ(f.Byte(33), 0x90);
    EXPECT_EQ(f.Byte(64), 0x00);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    EXPECT_EQ(f.LastMemo(), "> 12:34:56 Config Data Set is : 0x900D.");

    f.Select("MC96F6432A"); // optionSize 64
    f.Edit([](OptionEditorSession& s) { Set(s, "ComBoxRSTP", 1); });
    EXPECT_EQ(f.Byte(65), 0x01);
    // After the 64-size part is selected, byte 33 reads 00 instead of the 0x90 written earlier.
    EXPECT_EQ(f.Byte(33), 0x00);
}

TEST(Z51fEditor, TicksOnlyWhenTheBytesChange)
{
    EditorFixture f;
    f.Select("Z51F6412ARX");
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(s.caption, "Z51Fxx Option Byte Set.");
        Set(s, "ComBoxROP", 1);
        Set(s, "ComBoxPASS", 2);
        Set(s, "ComBoxPAEN", 1);
    });
    EXPECT_EQ(f.Byte(62), 0x06);
    EXPECT_EQ(f.Byte(63), 0x80);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);

    // Reopen and confirm the same choices: unticked.
    f.Edit([](OptionEditorSession&) {});
    EXPECT_FALSE(f.st.optionChanged);
    EXPECT_FALSE(f.st.controls.CheckBoxOpt);

    // Bits above the three that the editor owns are dropped, and that counts
    // as a change.
    f.st.images.OptionImage[62] = 0xF5;
    f.Edit([](OptionEditorSession& s) {
        EXPECT_EQ(Value(s, "ComBoxPASS"), 1);
        EXPECT_EQ(Value(s, "ComBoxPAEN"), 1);
    });
    // Only the low three bits of byte 62 are kept: F5 = 1111 0101 becomes 0000 0101 = 05, and the
    // option code follows.
    EXPECT_EQ(f.Byte(62), 0x05);
    EXPECT_TRUE(f.st.controls.CheckBoxOpt);
    EXPECT_EQ(f.st.chip.optionCode0, 0x05);
    EXPECT_EQ(f.st.chip.optionCode1, 0x80);
}

} // namespace
} // namespace vk::chips
