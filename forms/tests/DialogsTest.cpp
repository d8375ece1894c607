// The dialogs on their own, each over a station with a recording Ui: what
// their controls show, and that OK hands the operator's input to the core
// exactly as the core's own dialog models take it.
#include "forms/ChipSelectXVS.h"
#include "forms/ConfigLog.h"
#include "forms/ConfigSN.h"
#include "forms/FileDialog.h"
#include "forms/OptionEditors.h"
#include "forms/SetOfsAddr.h"
#include "forms/SetRdAddr.h"
#include "forms/tests/WindowFixture.h"

#include "chips/ApplyChip.h"
#include "chips/ChipCatalogue.h"
#include "data/FileDialogs.h"
#include "data/LogFile.h"
#include "support/StationFixture.h"
#include "tools/ChipDescription.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace vk;
using namespace vk::formstest;

namespace {

// Looks a child up by object name and returns null if none exists. Before returning null it logs
// the widget class and the name, so a renamed control shows up in the test log by name.
template <typename T> T* Find(QWidget* parent, const QString& name)
{
    T* widget = parent->findChild<T*>(name);
    if (widget == nullptr)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return widget;
}

// The first catalogue model whose "Set Option Byte" opens `editor` (with
// the KF8 configuration class `kf8Class` when that is not -1).
std::string ModelWithEditor(chips::OptionEditor editor, int kf8Class = -1)
{
    // Walks every catalogue list in order and returns the first model name whose option editor is
    // `editor`. A `kf8Class` of -1 accepts any KF8 configuration class.
    for (chips::CatalogueList list : chips::kAllLists)
        for (std::string_view name : chips::CatalogueNames(list)) {
            // Each candidate gets a fresh fixture, so a chip selected for one name cannot carry
            // state into the check for the next.
            test::StationFixture f;
            chips::SelectChipByName(*f.station, name);
            if (chips::ChooseOptionEditor(*f.station) == editor
                && (kf8Class < 0 || f.station->chip.kf8OptionClass == kf8Class))
                return std::string(name);
        }
    // Returns an empty string when no model qualifies. Every caller turns that into a failure with
    // `QVERIFY(!model.empty())`.
    return {};
}

// Sets one field's control as the operator does.
void ChangeControl(QWidget* editor, const QString& control, int value)
{
    // The order of the lookups matters: a combo box takes `value` as its index, a spin box takes
    // it as its value, and otherwise `value` is appended to the name to find a radio button. For
    // example, "RadioGrpEncry" with 1 clicks "RadioGrpEncry1". A name that matches none of these
    // fails the test.
    if (auto* combo = editor->findChild<QComboBox*>(control))
        combo->setCurrentIndex(value);
    else if (auto* spin = editor->findChild<QSpinBox*>(control))
        spin->setValue(value);
    else if (auto* radio = editor->findChild<QRadioButton*>(control + QString::number(value)))
        radio->click();
    else
        QFAIL(qPrintable("no control " + control));
}

// Everything an option editor run can change on a station, gathered so that a run through the
// dialog and a run through the core can be compared in one expression.
struct OptionOutcome
{
    std::vector<std::uint8_t> image;
    std::uint8_t code0;
    std::uint8_t code1;
    bool changed;
    bool programOption;
    bool withOption;
    std::vector<std::string> memo;

    // The defaulted comparison is memberwise, so two outcomes are equal only if their memo lines
    // are identical as well.
    bool operator==(const OptionOutcome&) const = default;
};

// The aggregate initializer follows the field order. `programOption` comes from the "Program
// Option Byte" checkbox (`CheckBoxOpt`), and `memo` is copied from the recording Ui.
OptionOutcome Outcome(const core::Station& station, const test::RecordingUi& ui)
{
    return { station.images.OptionImage, station.chip.optionCode0, station.chip.optionCode1,
        station.optionChanged, station.controls.CheckBoxOpt, station.shared.withOption, ui.memo };
}

// A station with the chip selected, option data from a "file" in the
// image, and "Program Option Byte" ticked, as after a load.
void PrepareChip(core::Station& station, const std::string& model)
{
    // The model name is the failure message, so a catalogue name that no longer selects a chip is
    // named in the log.
    QVERIFY2(chips::SelectChipByName(station, model), model.c_str());
    chips::SetMCUNameEditText(station, model);
    // Both the dialog station and the core station start from this same state. Any difference
    // between their outcomes therefore comes from the editor run alone.
    station.controls.CheckBoxOpt = true;
    station.optionChanged = true;
}

} // namespace

// Each private slot is one test. A slot ending in `_data` supplies the rows for the slot of the
// same name without that suffix.
class DialogsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void optionEditorsGiveWhatTheCoreGives_data();
    void optionEditorsGiveWhatTheCoreGives();
    void optionEditorControlsHaveCaptions_data();
    void optionEditorControlsHaveCaptions();
    void chipSelectionGivesTheJobToolsDescriptor_data();
    void chipSelectionGivesTheJobToolsDescriptor();
    void chipSelectionNoKeepsTheChip_data();
    void chipSelectionNoKeepsTheChip();
    void chipSelectionSearchFindsAFragment();
    void chipSelectionArrowKeysMoveTheListFromTheSearch_data();
    void chipSelectionArrowKeysMoveTheListFromTheSearch();
    void configSnWritesOrKeepsTheDialogOpen_data();
    void configSnWritesOrKeepsTheDialogOpen();
    void configSnNamesTheJobsSeries();
    void configLogFollowsTheEnablingRules();
    void setOfsAddrConfirmsTheOffset();
    void fileDialogFilterNamesItsEntry_data();
    void fileDialogFilterNamesItsEntry();
    void setRdAddrTakesAddressAndLength_data();
    void setRdAddrTakesAddressAndLength();
};

// Each editor is identified by a chip family and a control to change. The editor is passed as an
// int so that the column needs no registered metatype.
void DialogsTest::optionEditorsGiveWhatTheCoreGives_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<int>("kf8Class");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    using E = chips::OptionEditor;
    // A `kf8Class` of -1 means any class. For radio groups, `control` is the group's name prefix,
    // which `ChangeControl` completes with `value`.
    const struct
    {
        const char* tag;
        E editor;
        int kf8Class;
        const char* form;
        const char* control;
        int value;
    } cases[] = {
        { "KF8 class 0 WDT", E::Kf8Fx, 0, "CfgKF8FxFRM", "ComBoxWDT", 0 },
        { "KF8 class 3 clock", E::Kf8Fx, 3, "CfgKF8FxFRM", "ComBoxFOSCX", 2 },
        { "KF8A100 LPOL", E::Kf8AxEx, -1, "KF8AxExFRM", "ComBoxLPOL", 0 },
        { "KF8 two words BOD", E::Kf8X2W, -1, "CfgKF8X2WFRM", "SpinEditBOD", 5 },
        { "KF32 protection A", E::Kf32, -1, "CfgKF32xxFrm", "RadioGrpEncry", 1 },
        { "KF32 same mode clicked", E::Kf32, -1, "CfgKF32xxFrm", "RadioGrpCpMod", 0 },
        { "SC95 read protection", E::Sc95, -1, "SC95XxOpbForm", "ComBoxROP", 1 },
        { "SC92 LVR voltage", E::Sc92, -1, "SC92XxOpbForm", "ComBoxLVRS", 3 },
        { "MC96F read protection", E::Abov, -1, "CfgAbovOpbF", "ComBoxCRP", 1 },
        { "Z51F hard lock", E::Z51F, -1, "Z51FxCfgOpbF", "ComBoxHLCK", 1 },
    };
    // Each case becomes two rows, one ending with OK and one with Cancel: 10 cases give 20 rows,
    // for example "KF32 protection A OK" and "KF32 protection A Cancel".
    for (const auto& c : cases)
        for (const bool ok : { true, false })
            QTest::addRow("%s %s", c.tag, ok ? "OK" : "Cancel")
                << static_cast<int>(c.editor) << c.kf8Class << QString::fromUtf8(c.form)
                << QString::fromUtf8(c.control) << c.value << ok;
}

// Through the dialog and through the core's own session, the same chip and
// the same choice give the same option image, codes and flags.
void DialogsTest::optionEditorsGiveWhatTheCoreGives()
{
    QFETCH(int, editor);
    QFETCH(int, kf8Class);
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(bool, ok);
    // The same model serves both stations below, so the two runs differ only in how the choice is
    // made.
    const std::string model = ModelWithEditor(static_cast<chips::OptionEditor>(editor), kf8Class);
    QVERIFY(!model.empty());

    test::StationFixture viaDialog;
    PrepareChip(*viaDialog.station, model);
    // This snapshot is taken before the editor runs. The Cancel rows check the image and both
    // codes against it.
    const OptionOutcome before = Outcome(*viaDialog.station, viaDialog.ui);
    ModalScript script;
    QString shownForm;
    // The script handler runs once the editor's modal dialog is open. It records the form's object
    // name and checks the title and each field's visibility against a session computed
    // independently. It then changes the one control and closes the dialog with OK or Cancel.
    script.Then([&](QWidget* modal) {
        shownForm = modal->objectName();
        // Every field has its control, shown as the session says.
        chips::OptionEditorSession expected
            = chips::ShowOptionEditor(*viaDialog.station, static_cast<chips::OptionEditor>(editor));
        // The expected session is built while the dialog is showing, from the same station. Its
        // caption must equal the window title.
        QCOMPARE(modal->windowTitle(), QString::fromStdString(expected.caption));
        for (const chips::FieldState& state : expected.fields) {
            auto* widget = modal->findChild<QWidget*>(QString::fromUtf8(
                state.field->control.data(), static_cast<qsizetype>(state.field->control.size())));
            QVERIFY(widget != nullptr);
            // `isVisibleTo(modal)` checks visibility relative to the dialog itself, which is what
            // the session's `visible` flag describes.
            QCOMPARE(widget->isVisibleTo(modal), state.visible);
        }
        ChangeControl(modal, control, value);
        Find<QPushButton>(modal, ok ? QStringLiteral("BitBtnOK") : QStringLiteral("BitBtnCancel"))
            ->click();
    });
    // `SetOptionByte` hands the editor session to the callback. Here the real form runs with no
    // parent, and the script intercepts it as the active modal.
    chips::SetOptionByte(*viaDialog.station, [](chips::OptionEditorSession& session) {
        return forms::RunOptionEditor(session, nullptr);
    });
    // `Done` confirms that the handler actually ran. Without it, a dialog that never opened would
    // pass the comparisons below trivially.
    QVERIFY(script.Done());
    QCOMPARE(shownForm, form);

    // The second station never creates a widget. The callback edits the session's field directly,
    // as the dialog would.
    test::StationFixture viaCore;
    PrepareChip(*viaCore.station, model);
    chips::SetOptionByte(*viaCore.station, [&](chips::OptionEditorSession& session) {
        // `Field` is looked up by the control's object name. When it finds nothing, the session is
        // left untouched and only OK or Cancel is reported.
        chips::FieldState* field = session.Field(control.toStdString());
        if (field != nullptr) {
            field->value = value;
            // Only a Choice field driven by a radio group counts as clicked, matching
            // `ChangeControl`'s `radio->click()`. The "KF32 same mode clicked" row sends value 0
            // through this path.
            session.choiceClicked
                = field->field->kind == chips::FieldKind::Choice && control.startsWith("RadioGrp");
        }
        // Returning `ok` stands in for the OK or Cancel button of the dialog path.
        return ok;
    });
    const OptionOutcome dialogOutcome = Outcome(*viaDialog.station, viaDialog.ui);
    // Every field must match, including the memo lines the core wrote while applying the choice.
    QVERIFY(dialogOutcome == Outcome(*viaCore.station, viaCore.ui));
    if (ok) {
        // After OK, either the changed flag is set or the option image differs from the snapshot.
        QVERIFY(dialogOutcome.changed || dialogOutcome.image != before.image);
    } else {
        // After Cancel, the image and both option codes must equal the snapshot.
        QVERIFY(dialogOutcome.image == before.image);
        QCOMPARE(dialogOutcome.code0, before.code0);
        QCOMPARE(dialogOutcome.code1, before.code1);
    }
}

// These rows match the option round-trip rows, except that the two-word KF8 editor is pinned to
// class 8 here.
void DialogsTest::optionEditorControlsHaveCaptions_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<int>("kf8Class");
    using E = chips::OptionEditor;
    const struct
    {
        const char* tag;
        E editor;
        int kf8Class;
    } cases[] = {
        { "KF8 class 0", E::Kf8Fx, 0 },
        { "KF8 class 3 with the clock", E::Kf8Fx, 3 },
        { "KF8A100", E::Kf8AxEx, -1 },
        { "KF8 two words", E::Kf8X2W, 8 },
        { "KF32", E::Kf32, -1 },
        { "SC95", E::Sc95, -1 },
        { "SC92", E::Sc92, -1 },
        { "MC96F", E::Abov, -1 },
        { "Z51F", E::Z51F, -1 },
    };
    for (const auto& c : cases)
        QTest::newRow(c.tag) << static_cast<int>(c.editor) << c.kf8Class;
}

// Every control an editor shows carries a caption beside it (a label that
// names it as its buddy) or a title of its own (a radio group), so an
// engineer sees which bits each control sets.
void DialogsTest::optionEditorControlsHaveCaptions()
{
    QFETCH(int, editor);
    QFETCH(int, kf8Class);
    const std::string model = ModelWithEditor(static_cast<chips::OptionEditor>(editor), kf8Class);
    QVERIFY(!model.empty());
    test::StationFixture f;
    PrepareChip(*f.station, model);
    chips::OptionEditorSession session
        = chips::ShowOptionEditor(*f.station, static_cast<chips::OptionEditor>(editor));
    // The form is built but not run, so no modal script is needed. The `unique_ptr` deletes it at
    // the end of the test.
    const std::unique_ptr<QDialog> form = forms::MakeOptionEditor(session, nullptr);
    // The form is shown so that `isVisible` reflects the layout; before showing, every widget
    // would count as hidden.
    form->show();
    int shown = 0;
    for (const chips::FieldState& state : session.fields) {
        const QString control = QString::fromUtf8(
            state.field->control.data(), static_cast<qsizetype>(state.field->control.size()));
        auto* widget = Find<QWidget>(form.get(), control);
        QVERIFY(widget != nullptr);
        // Hidden fields need no caption and are left out of the count of shown controls.
        if (!widget->isVisible())
            continue;
        ++shown;
        QString caption;
        // A group box's own title counts as a caption. A visible label naming the widget as its
        // buddy replaces it, and the last such label found wins.
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            caption = group->title();
        for (QLabel* label : form->findChildren<QLabel*>())
            if (label->buddy() == widget && label->isVisible())
                caption = label->text();
        // Trimming makes a caption of spaces alone count as missing.
        QVERIFY2(!caption.trimmed().isEmpty(), qPrintable(control + " has no caption"));
    }
    // This requires at least one checked control, so an editor with every control hidden cannot
    // pass without checking anything.
    QVERIFY(shown > 0);
}

// `vendor` is the vendor radio button to click. `kfx` selects "RadioGrpKFX0" or "RadioGrpKFX1",
// and -1 means that switch is not clicked.
void DialogsTest::chipSelectionGivesTheJobToolsDescriptor_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<int>("kfx");
    QTest::addColumn<QString>("model");
    QTest::newRow("KF8") << QStringLiteral("RadioGrpSelMF5") << 0 << QStringLiteral("KF8F4156QP");
    QTest::newRow("KF32") << QStringLiteral("RadioGrpSelMF5") << 1 << QStringLiteral("KF32A156MQW");
    QTest::newRow("SinOne") << QStringLiteral("RadioGrpSelMF1") << -1
                            << QStringLiteral("SC92F83xxB");
}

// Vendor group, switch and a click in the model list, then OK: the same
// descriptor as "vkgen-job chip NAME" prints.
void DialogsTest::chipSelectionGivesTheJobToolsDescriptor()
{
    QFETCH(QString, vendor);
    QFETCH(int, kfx);
    QFETCH(QString, model);
    test::StationFixture f;
    // `DevButtonClick` passes its dialog model to the callback, which wraps it in the real form.
    // The callback's return value tells whether the dialog was accepted.
    chips::DevButtonClick(*f.station, [&](chips::ChipSelectDialog& dialog) {
        forms::ChipSelectXVS form(dialog);
        form.show();
        Find<QRadioButton>(&form, vendor)->click();
        if (kfx >= 0)
            Find<QRadioButton>(&form, QStringLiteral("RadioGrpKFX%1").arg(kfx))->click();
        auto* list = Find<QListWidget>(&form, QStringLiteral("ListBoxCP"));
        const QList<QListWidgetItem*> items = list->findItems(model, Qt::MatchExactly);
        // A model missing from the list returns false before anything is chosen. The model-name
        // comparisons below then fail and show the expected name.
        if (items.isEmpty())
            return false;
        list->setCurrentItem(items.front());
        Find<QPushButton>(&form, QStringLiteral("BitBtnOK"))->click();
        // The form was shown without modality, so the OK click has already set the result by the
        // time it is read.
        return form.result() == QDialog::Accepted;
    });
    QCOMPARE(QString::fromStdString(f.station->chip.modelName), model);
    QCOMPARE(QString::fromStdString(f.station->controls.MCUNameEdit), model);

    QString described;
    // Builds one "name=value" line per descriptor entry in `DescribeChip` order. The whole text
    // must equal the job tool's standard output byte for byte after UTF-8 decoding.
    for (const auto& [name, value] : tools::DescribeChip(*f.station))
        described += QString::fromStdString(name + '=' + value + '\n');
    QProcess job;
    // `VKGEN_JOB_EXE` is a macro holding the path of the job tool, run with the arguments "chip"
    // and the model name.
    job.start(QStringLiteral(VKGEN_JOB_EXE), { QStringLiteral("chip"), model });
    // `waitForFinished` returns false if the tool has not finished within `kPatienceMs`.
    QVERIFY(job.waitForFinished(kPatienceMs));
    QCOMPARE(job.exitCode(), 0);
    QCOMPARE(described, QString::fromUtf8(job.readAllStandardOutput()));
}

void DialogsTest::chipSelectionNoKeepsTheChip_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("KF32") << QStringLiteral("KF32A150MNT");
    // A family other than the one the dialog starts at: No must not turn
    // the job into a ChipON job (another editor, another option layout).
    QTest::newRow("SC92") << QStringLiteral("SC92F83xxB");
    QTest::newRow("MC96F") << QStringLiteral("MC96F6432A");
}

void DialogsTest::chipSelectionNoKeepsTheChip()
{
    QFETCH(QString, model);
    test::StationFixture f;
    QVERIFY(chips::SelectChipByName(*f.station, model.toStdString()));
    chips::SetMCUNameEditText(*f.station, model.toStdString());
    // The chip record, option image and editor kind are captured before the dialog opens, to show
    // that No leaves all three as they were.
    const core::SelectedChip before = f.station->chip;
    const std::vector<std::uint8_t> optionsBefore = f.station->images.OptionImage;
    const chips::OptionEditor editorBefore = chips::ChooseOptionEditor(*f.station);
    chips::DevButtonClick(*f.station, [&](chips::ChipSelectDialog& dialog) {
        forms::ChipSelectXVS form(dialog);
        form.show();
        // Switches to vendor group 3 and highlights row 4, so a different model is pending when No
        // is pressed.
        Find<QRadioButton>(&form, QStringLiteral("RadioGrpSelMF3"))->click();
        Find<QListWidget>(&form, QStringLiteral("ListBoxCP"))->setCurrentRow(4);
        Find<QPushButton>(&form, QStringLiteral("BitBtnNO"))->click();
        return form.result() == QDialog::Accepted;
    });
    QCOMPARE(f.station->chip.modelName, before.modelName);
    QCOMPARE(f.station->chip.chipFamily, before.chipFamily);
    QCOMPARE(f.station->chip.chipVariant, before.chipVariant);
    QCOMPARE(f.station->chip.flashSizeKB, before.flashSizeKB);
    // The name edit must still show the model selected before, not the highlighted row.
    QCOMPARE(f.station->controls.MCUNameEdit, model.toStdString());
    QVERIFY(chips::ChooseOptionEditor(*f.station) == editorBefore);
    QVERIFY(f.station->images.OptionImage == optionsBefore);
}

void DialogsTest::chipSelectionSearchFindsAFragment()
{
    test::StationFixture f;
    chips::DevButtonClick(*f.station, [&](chips::ChipSelectDialog& dialog) {
        forms::ChipSelectXVS form(dialog);
        form.show();
        auto* search = Find<QLineEdit>(&form, QStringLiteral("EditSearch"));
        auto* list = Find<QListWidget>(&form, QStringLiteral("ListBoxCP"));
        auto* ok = Find<QPushButton>(&form, QStringLiteral("BitBtnOK"));
        // "zz9" matches no model: the list must be empty and OK disabled.
        QTest::keyClicks(search, QStringLiteral("zz9"));
        // QCOMPARE and QVERIFY expand to a bare `return;` on failure, which cannot compile inside
        // this bool-returning callback. An immediately invoked void lambda holds them instead; a
        // failure leaves only the inner lambda.
        [&] {
            QCOMPARE(list->count(), 0);
            QVERIFY(!ok->isEnabled());
        }();
        search->clear();
        // The lower-case fragment "l86" finds "SC92L86xx", so the search ignores case.
        QTest::keyClicks(search, QStringLiteral("l86"));
        [&] {
            QCOMPARE(list->count(), 1);
            QCOMPARE(list->item(0)->text(), QStringLiteral("SC92L86xx"));
            // The vendor group follows the found model.
            QVERIFY(Find<QRadioButton>(&form, QStringLiteral("RadioGrpSelMF1"))->isChecked());
            // The KF8/KF32 switch belongs only to its vendor group and is hidden while the SinOne
            // group is checked.
            QVERIFY(!Find<QGroupBox>(&form, QStringLiteral("RadioGrpKFX"))->isVisibleTo(&form));
        }();
        // Enter takes it.
        QTest::keyClick(search, Qt::Key_Return);
        return form.result() == QDialog::Accepted;
    });
    // Enter in the search field accepted the dialog, so the station now holds the single found
    // model and its SinOne family.
    QCOMPARE(f.station->chip.modelName, std::string("SC92L86xx"));
    QCOMPARE(f.station->chip.chipFamily, core::kFamilySinOne);
}

void DialogsTest::chipSelectionArrowKeysMoveTheListFromTheSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("rows");
    // `rows` gives the list's current row expected after each key in `keys`, in order: Down, Down,
    // Up give 1, 2, 1.
    const QList<int> arrows { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up };
    QTest::newRow("the whole list") << QString() << arrows << QList<int> { 1, 2, 1 };
    QTest::newRow("matches of a search")
        << QStringLiteral("4156") << arrows << QList<int> { 1, 2, 1 };
    QTest::newRow("pages through the matches")
        << QStringLiteral("4156") << QList<int> { Qt::Key_PageDown, Qt::Key_PageUp }
        << QList<int> { 2, 0 };
}

// With the focus in "查找", Up and Down (and the page keys) move the
// selection in the model list at once, no Tab first; the text stays as
// typed and OK selects the highlighted model.
void DialogsTest::chipSelectionArrowKeysMoveTheListFromTheSearch()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, rows);
    test::StationFixture f;
    QString highlighted;
    chips::DevButtonClick(*f.station, [&](chips::ChipSelectDialog& dialog) {
        forms::ChipSelectXVS form(dialog);
        form.show();
        auto* search = Find<QLineEdit>(&form, QStringLiteral("EditSearch"));
        auto* list = Find<QListWidget>(&form, QStringLiteral("ListBoxCP"));
        QTest::keyClicks(search, typed);
        // QVERIFY cannot be used in this bool-returning callback. A mismatch is therefore logged
        // with `qWarning` and the callback returns false, so no chip is chosen and the final
        // checks fail.
        for (qsizetype step = 0; step < keys.size(); ++step) {
            QTest::keyClick(search, static_cast<Qt::Key>(keys[step]));
            if (list->currentRow() != rows[step]) {
                qWarning("key %lld: row %d, expected %d", static_cast<long long>(step),
                    list->currentRow(), rows[step]);
                return false;
            }
        }
        // Moving through the list must not write the highlighted model's name into the search
        // text.
        if (search->text() != typed)
            return false;
        // One more Down gives a definite highlighted row, whose text is recorded before Enter
        // takes it.
        QTest::keyClick(search, Qt::Key_Down);
        highlighted = list->currentItem()->text();
        QTest::keyClick(search, Qt::Key_Return);
        return form.result() == QDialog::Accepted;
    });
    // An empty `highlighted` means the callback returned early, before reaching the recording
    // step.
    QVERIFY(!highlighted.isEmpty());
    QCOMPARE(QString::fromStdString(f.station->chip.modelName), highlighted);
}

// `format` picks radio "RadioGroupFM0" for text or "RadioGroupFM1" for hex tokens. An empty
// `message` means the dialog should close and write `written` from flash address 0x100.
void DialogsTest::configSnWritesOrKeepsTheDialogOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("text") << QStringLiteral("0x100") << 0 << QStringLiteral("ab1") << QString()
                          << QByteArray("AB1");
    // Space-separated hex tokens each give one byte, and a single digit is a whole byte: "12 34 5
    // " writes 0x12, 0x34, 0x05.
    QTest::newRow("hex tokens") << QStringLiteral("0x100") << 1 << QStringLiteral("12 34 5 ")
                                << QString() << QByteArray("\x12\x34\x05", 3);
    QTest::newRow("empty data") << QStringLiteral("0x100") << 0 << QString()
                                << QStringLiteral("请输入有效的序列号数据!") << QByteArray();
    QTest::newRow("address no number")
        << QStringLiteral("0x1G") << 0 << QStringLiteral("AB")
        << QStringLiteral("数据存储首地址: '0x1G' is not a valid integer value. Type a decimal "
                          "number, or a hexadecimal one after 0x.")
        << QByteArray();
}

void DialogsTest::configSnWritesOrKeepsTheDialogOpen()
{
    QFETCH(QString, address);
    QFETCH(int, format);
    QFETCH(QString, data);
    QFETCH(QString, message);
    QFETCH(QByteArray, written);
    test::StationFixture f;
    core::Station& station = *f.station;
    QVERIFY(chips::SelectChipByName(station, "KF8F4156QP"));
    // A loaded image is part of the setup. Only the bytes at the typed address may differ from the
    // copy taken next.
    station.shared.imageLoaded = true;
    const std::vector<std::uint8_t> before = station.images.FlashImage;

    forms::ConfigSN dialog(station);
    dialog.show();
    // A fresh dialog shows the address as eight hex digits, starting at 0x00000000.
    QCOMPARE(Find<QLineEdit>(&dialog, QStringLiteral("AddrEditSN"))->text(),
        QStringLiteral("0x00000000"));
    Find<QLineEdit>(&dialog, QStringLiteral("AddrEditSN"))->setText(address);
    Find<QRadioButton>(&dialog, QStringLiteral("RadioGroupFM%1").arg(format))->click();
    auto* edit = Find<QLineEdit>(&dialog, QStringLiteral("EditDataSN"));
    QTest::keyClicks(edit, data);
    // The data edit shows typed text in upper case: "ab1" reads "AB1", which is also what is
    // written.
    QCOMPARE(edit->text(), data.toUpper());
    // Focus is moved off the data edit before OK, so the empty-data row can show that the dialog
    // returns focus to it.
    Find<QLineEdit>(&dialog, QStringLiteral("AddrEditSN"))->setFocus();
    Find<QPushButton>(&dialog, QStringLiteral("BitBtnOK"))->click();

    if (message.isEmpty()) {
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(f.ui.messages.empty());
        for (int i = 0; i < written.size(); ++i)
            QCOMPARE(station.images.FlashImage[0x100 + i], static_cast<std::uint8_t>(written[i]));
        // The byte just after the data is unchanged: for "AB1", flash 0x103 keeps its earlier
        // value.
        QCOMPARE(station.images.FlashImage[0x100 + written.size()], before[0x100 + written.size()]);
    } else {
        // On a rejected entry, the dialog stays open with exactly one message and the flash image
        // is untouched.
        QVERIFY(dialog.isVisible());
        QCOMPARE(f.ui.messages.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(f.ui.messages.front().text), message);
        if (data.isEmpty())
            QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(edit));
        QVERIFY(station.images.FlashImage == before);
    }
}

// "序列号系列" names the series the job's serial numbers belong to: typed
// alone it closes the dialog without writing data, a name that names none
// keeps the dialog open with the focus on it, and emptied it gives the
// job back to the series of its chip and address, which the edit shows.
void DialogsTest::configSnNamesTheJobsSeries()
{
    test::StationFixture f;
    core::Station& station = *f.station;
    QVERIFY(chips::SelectChipByName(station, "KF8F4156QP"));
    station.shared.imageLoaded = true;
    // The series placeholder is built from the chip name, "@", and this address, giving
    // "KF8F4156QP@0x00003F00".
    station.controls.AddrEdit = "0x00003F00";
    const std::vector<std::uint8_t> before = station.images.FlashImage;
    struct Case
    {
        const char* typed;
        bool closes;
        std::string series; // the job's afterwards
    };
    // The cases run in order on the same station, and each starts from the series the previous one
    // left. "LOT-8 " names no series, so "LOT-7" stays. The empty entry then clears the series.
    const Case cases[] = {
        { "LOT-7", true, "LOT-7" },
        { "LOT-8 ", false, "LOT-7" },
        { "", true, "" },
    };
    for (const Case& c : cases) {
        f.ui.messages.clear();
        forms::ConfigSN dialog(station);
        dialog.show();
        auto* series = Find<QLineEdit>(&dialog, QStringLiteral("EditSeries"));
        // Each new dialog opens showing the job's current series.
        QCOMPARE(series->text(), QString::fromStdString(station.job.series));
        QCOMPARE(series->placeholderText(), QStringLiteral("KF8F4156QP@0x00003F00"));
        series->setText(QString::fromUtf8(c.typed));
        Find<QPushButton>(&dialog, QStringLiteral("BitBtnOK"))->click();
        QCOMPARE(dialog.isVisible(), !c.closes);
        QCOMPARE(station.job.series, c.series);
        QCOMPARE(f.ui.messages.size(), std::size_t(c.closes ? 0 : 1));
        if (!c.closes)
            QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(series));
    }
    // No case writes serial data, so the flash image ends exactly as it began.
    QVERIFY(station.images.FlashImage == before);
}

void DialogsTest::configLogFollowsTheEnablingRules()
{
    // A temporary folder stands in for the application folder, where the log configuration file is
    // looked for.
    QTemporaryDir appDir;
    const std::string dir = appDir.path().toStdString() + "/";
    test::StationFixture f;
    data::LogSettings settings;
    forms::ConfigLog dialog(*f.station, dir, settings);
    // Shown without its modality, so the only modal widget the script sees
    // is the browse button's file dialog.
    dialog.setModal(false);
    dialog.show();
    auto* log = Find<QCheckBox>(&dialog, QStringLiteral("CheckBoxLog"));
    auto* name = Find<QLineEdit>(&dialog, QStringLiteral("EditLogName"));
    auto* browse = Find<QPushButton>(&dialog, QStringLiteral("SpeedButtonOP"));
    auto* mode = Find<QGroupBox>(&dialog, QStringLiteral("RadioGrpMod"));
    auto* create = Find<QGroupBox>(&dialog, QStringLiteral("RadioGrpCreat"));
    QVERIFY(log->isChecked());
    QCOMPARE(name->text(), QStringLiteral("ZedAVu2021.log"));
    // The initial state has the log ticked, the create group enabled, and mode, browse and name
    // disabled.
    QVERIFY(
        create->isEnabled() && !mode->isEnabled() && !browse->isEnabled() && !name->isEnabled());

    // Create option 1 enables the mode group, the browse button and the name edit.
    Find<QRadioButton>(&dialog, QStringLiteral("RadioGrpCreat1"))->click();
    QVERIFY(mode->isEnabled() && browse->isEnabled() && name->isEnabled());
    // Unticking the log disables all four, including the create group.
    log->click();
    QVERIFY(
        !create->isEnabled() && !mode->isEnabled() && !browse->isEnabled() && !name->isEnabled());
    log->click();
    Find<QRadioButton>(&dialog, QStringLiteral("RadioGrpMod2"))->click();

    // The browse button's file dialog puts the chosen path into the edit.
    const QString chosen = appDir.path() + QStringLiteral("/line7.log");
    // The file exists beforehand, so the open dialog can accept it by name.
    QFile existing(chosen);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    ModalScript script;
    script.Then([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        QVERIFY(files != nullptr && files->objectName() == QStringLiteral("OpenDialogLog"));
        // The operator goes to the folder and types the file's name.
        files->setDirectory(appDir.path());
        auto* typed = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(typed != nullptr);
        typed->setText(QStringLiteral("line7.log"));
        // `QFileDialog::accept` is protected, so it is called through the public `QDialog`
        // interface, which dispatches to the file dialog's override.
        static_cast<QDialog*>(files)->accept();
        // If the accept did not close the dialog, it is rejected so the script cannot leave the
        // test waiting.
        if (files->isVisible())
            files->reject();
    });
    browse->click();
    QVERIFY(script.Done());
    QCOMPARE(name->text(), chosen);

    // An empty name: the message, the focus on the name, the dialog open.
    name->clear();
    // The name is left empty through key events, as an operator would leave it.
    QTest::keyClicks(name, QStringLiteral("x"));
    QTest::keyClick(name, Qt::Key_Backspace);
    // Focus is put elsewhere so the check below shows OK moving it back to the name.
    log->setFocus();
    Find<QPushButton>(&dialog, QStringLiteral("OK"))->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(f.ui.messages.size(), std::size_t(1));
    QCOMPARE(f.ui.messages.front().text, std::string("请输入有效的Log文件名称！"));
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(name));
    // A rejected OK writes no log configuration file into the application folder.
    QVERIFY(!QFile::exists(appDir.filePath(QString::fromUtf8(data::kLogConfigFile))));

    QTest::keyClicks(name, QStringLiteral("/tmp/station.log"));
    // The trace switch is the operator's whatever the log settings are.
    auto* trace = Find<QCheckBox>(&dialog, QStringLiteral("CheckBoxTrace"));
    // The trace box starts ticked and enabled.
    QVERIFY(trace->isChecked() && trace->isEnabled());
    trace->click();
    Find<QPushButton>(&dialog, QStringLiteral("OK"))->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(!settings.traceOn);
    // The unticked trace is both in the settings object and in the file read back from the folder.
    QVERIFY(!data::ReadLogConfig(dir).traceOn);
    QCOMPARE(settings.RadioGrpCreat, 1);
    QCOMPARE(settings.RadioGrpMod, 2);
    QCOMPARE(settings.EditLogName, std::string("/tmp/station.log"));
    // Reading the file again gives the same name and mode as the settings object the dialog
    // filled.
    const data::LogSettings reread = data::ReadLogConfig(dir);
    QCOMPARE(reread.EditLogName, settings.EditLogName);
    QCOMPARE(reread.RadioGrpMod, 2);
}

void DialogsTest::setOfsAddrConfirmsTheOffset()
{
    test::StationFixture f;
    f.station->chip.flashStart = 0x8000;
    f.station->chip.flashEnd = 0xFFFF;
    f.station->images.BinLoadOffset = 0x40;
    forms::SetOfsAddr dialog(*f.station);
    dialog.show();
    auto* edit = Find<QLineEdit>(&dialog, QStringLiteral("EditOfsAddr"));
    auto* ok = Find<QPushButton>(&dialog, QStringLiteral("BitBtn1"));
    // The edit shows the flash start address 0x00008000, not the current offset 0x40.
    QCOMPARE(edit->text(), QStringLiteral("0x00008000"));
    // An address outside the flash keeps the dialog open with its message.
    edit->setText(QStringLiteral("0x10000"));
    ok->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(f.ui.messages.size(), std::size_t { 1 });
    // The typed address is what the binary's offset becomes.
    edit->setText(QStringLiteral("0x8400"));
    ok->click();
    // The offset is the typed address minus the flash start: 0x8400 − 0x8000 = 0x400.
    QCOMPARE(f.station->images.BinLoadOffset, 0x400u);
    QVERIFY(!dialog.isVisible());
}

void DialogsTest::fileDialogFilterNamesItsEntry_data()
{
    // `entry` is the 1-based position in the save filter of the entry matching `selected`, or 0
    // when none matches.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("entry");
    // Qt reports the whole filter or, showing labels only, the label.
    QTest::newRow("whole filter") << QStringLiteral("Intel Hex Files(*.HEX) (*.HEX)") << 2;
    QTest::newRow("label") << QStringLiteral("Intel Hex Files(*.HEX)") << 2;
    QTest::newRow("label, spaces around")
        << QStringLiteral(" Motorola S-record Files(*.mot) ") << 3;
    QTest::newRow("first entry") << QStringLiteral("All Binary Files(*.BIN)") << 1;
    // The patterns without a label, an empty string, and a filter that is not in the list all give
    // 0.
    QTest::newRow("patterns alone") << QStringLiteral("(*.HEX)") << 0;
    QTest::newRow("nothing") << QString() << 0;
    QTest::newRow("another dialog's") << QStringLiteral("All Files (*.*)") << 0;
}

void DialogsTest::fileDialogFilterNamesItsEntry()
{
    QFETCH(QString, selected);
    QFETCH(int, entry);
    QCOMPARE(forms::FilterEntry(data::kSaveFileFilter, selected), entry);
}

void DialogsTest::setRdAddrTakesAddressAndLength_data()
{
    // `chipSeries` decides the rounding and the length limits. Each row sets the address text and
    // length, then gives the stored values expected and whether OK closes the dialog.
    QTest::addColumn<int>("chipSeries");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("wantAddress");
    QTest::addColumn<int>("wantLength");
    QTest::addColumn<bool>("accepted");
    // In series 4 the address rounds down to a multiple of 16: 0x1234F becomes 0x12340.
    QTest::newRow("hex, rounded down")
        << 4 << QStringLiteral("0x1234F") << 512 << 0x12340 << 512 << true;
    // A decimal address rounds down the same way: 100 becomes 96.
    QTest::newRow("decimal") << 0 << QStringLiteral("100") << 48 << 96 << 48 << true;
    // In series 0 the length 5000 ends as 256, and in series 4 the length 3 ends as 16.
    QTest::newRow("above the maximum") << 0 << QStringLiteral("0") << 5000 << 0 << 256 << true;
    QTest::newRow("below the minimum") << 4 << QStringLiteral("0") << 3 << 0 << 16 << true;
    // "12a" is not a number, so the dialog stays open with a message and the station keeps its
    // earlier 0x4440 and 64.
    QTest::newRow("no number") << 4 << QStringLiteral("12a") << 32 << 0x4440 << 64 << false;
}

void DialogsTest::setRdAddrTakesAddressAndLength()
{
    QFETCH(int, chipSeries);
    QFETCH(QString, address);
    QFETCH(int, length);
    QFETCH(int, wantAddress);
    QFETCH(int, wantLength);
    QFETCH(bool, accepted);
    test::StationFixture f;
    core::Station& station = *f.station;
    station.chip.chipSeries = static_cast<std::uint8_t>(chipSeries);
    // These are the values the dialog must show on opening and must leave unchanged after a
    // rejected entry.
    station.shared.ReadAddress = 0x4440;
    station.shared.ReadLength = 64;
    forms::SetRdAddr dialog(station);
    dialog.show();
    auto* edit = Find<QLineEdit>(&dialog, QStringLiteral("EditAddr"));
    auto* spin = Find<QSpinBox>(&dialog, QStringLiteral("SpinEditRD"));
    QCOMPARE(edit->text(), QStringLiteral("0x00004440"));
    QCOMPARE(spin->value(), 64);
    // The length spin box steps by 16 bytes.
    QCOMPARE(spin->singleStep(), 16);
    edit->setText(address);
    spin->setValue(length);
    Find<QPushButton>(&dialog, QStringLiteral("BitBtnOK"))->click();
    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(station.shared.ReadAddress, wantAddress);
    QCOMPARE(int(station.shared.ReadLength), wantLength);
    // There is a message exactly when OK was refused.
    QCOMPARE(f.ui.messages.empty(), accepted);
}

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
