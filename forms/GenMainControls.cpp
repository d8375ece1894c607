// The window mirrors the controls model: each bound control shows its
// field and writes the operator's changes back.
#include "forms/GenMainXVS.h"

#include "core/CommandGate.h"
#include "forms/DialogKit.h"
#include "forms/SealedJobBand.h"
#include "forms/SlotGauge.h"
#include "link/PortList.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

namespace vk::forms {

// Each bound checkbox adds a closure that copies its field into the box on every ShowControls. An
// operator toggle writes the field and reruns ShowControls at once, so enabling rules that hang on
// a checkbox, such as ChkBoxAuto for the in and out spins, take effect without waiting for another
// command.
void GenMainXVS::Bind(QCheckBox* box, bool core::Controls::*field)
{
    showBindings_.push_back([this, box, field] { box->setChecked(station_.controls.*field); });
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        station_.controls.*field = on;
        ShowControls();
    });
}

void GenMainXVS::Bind(QSpinBox* spin, int core::Controls::*field)
{
    showBindings_.push_back([this, spin, field] { spin->setValue(station_.controls.*field); });
    // Spin changes only write the field; unlike the checkbox binding, they do not refresh the
    // window.
    connect(spin, &QSpinBox::valueChanged, this, [this, field](int value) { station_.controls.*field = value; });
}

void GenMainXVS::Bind(QLineEdit* edit, std::string core::Controls::*field)
{
    // setText is skipped when the text already matches, so a refresh does not move the cursor
    // while the operator is typing. textEdited fires only for user edits, never for setText.
    showBindings_.push_back([this, edit, field] {
        const QString text = Q(station_.controls.*field);
        if (edit->text() != text)
            edit->setText(text);
    });
    connect(edit, &QLineEdit::textEdited, this,
        [this, field](const QString& text) { station_.controls.*field = text.toStdString(); });
}

void GenMainXVS::Bind(QButtonGroup* group, int core::Controls::*field)
{
    // If no button in the group carries the stored id, nothing is checked and the previous button
    // stays checked.
    showBindings_.push_back([this, group, field] {
        if (QAbstractButton* button = group->button(station_.controls.*field))
            button->setChecked(true);
    });
    // idToggled fires for both the button going off and the one going on; only the one going on
    // writes its id.
    connect(group, &QButtonGroup::idToggled, this, [this, field](int id, bool on) {
        if (on)
            station_.controls.*field = id;
    });
}

void GenMainXVS::ShowControls()
{
    const core::Controls& c = station_.controls;
    {
        // Showing the model must not write it back.
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        // Every child button, spin box, line edit, button group and pageControlSet_ is blocked
        // until the block ends after the page settings. Without this, a shown checkbox would fire
        // its toggled handler and call ShowControls again from inside itself. Objects that are
        // already blocked are left alone.
        for (QObject* object : findChildren<QObject*>())
            if (!object->signalsBlocked() && (qobject_cast<QAbstractButton*>(object) || qobject_cast<QSpinBox*>(object)
                                                 || qobject_cast<QLineEdit*>(object) || qobject_cast<QButtonGroup*>(object)
                                                 || object == pageControlSet_))
                blockers.push_back(std::make_unique<QSignalBlocker>(object));
        for (const auto& show : showBindings_)
            show();
        // Tab 0 is set visible before the active page is chosen, so a stored page index can refer
        // to it.
        pageControlSet_->setTabVisible(0, c.TabSheetCPVisible);
        pageControlSet_->setCurrentIndex(c.PageControlSetActivePage);
    }
    infoPanel_->setText(Q(c.InfoPanel));
    mcuNameEdit_->setText(Q(c.MCUNameEdit));
    productEdit_->setText(Q(c.ProductEdit));
    lbFlashSize_->setText(Q(c.lbFlashSize));

    // Each port under its short name, as on the gauges; the path is the
    // item's data and tip.
    comboBoxCom_->blockSignals(true);
    comboBoxCom_->clear();
    for (const std::string& port : c.ComboBoxCOMItems) {
        comboBoxCom_->addItem(Q(link::ShortPortName(port)), Q(port));
        comboBoxCom_->setItemData(comboBoxCom_->count() - 1, Q(port), Qt::ToolTipRole);
    }
    comboBoxCom_->setPlaceholderText(Q(c.ComboBoxCOMText));
    // The current item is the one whose data equals ComboBoxCOMText. For example, with items {"A",
    // "B"} and text "B", index 1 is chosen. When nothing matches, findData gives -1, nothing is
    // selected, and the placeholder shows the text.
    comboBoxCom_->setCurrentIndex(comboBoxCom_->findData(Q(c.ComboBoxCOMText)));
    comboBoxCom_->blockSignals(false);
    // Gauge i gets the i-th listed port. Any gauge from the list's length up to kMaxSlots gets an
    // empty port.
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        gauges_[slot]->SetPort(slot < static_cast<int>(c.ComboBoxCOMItems.size()) ? c.ComboBoxCOMItems[slot] : std::string());

    // Production mode's locks come last (ShowJobLock): first every locked
    // control is as its own rules have it.
    for (const auto& [widget, input] : productionWidgets_)
        widget->setEnabled(true);
    // The settings below come straight from the model, except spdBtnLdPrj_, which is always
    // hidden.
    btnOptionCfg_->setVisible(c.BtnOptionCfgVisible);
    checkBoxOpt_->setVisible(c.CheckBoxOptVisible);
    checkBoxOpt_->setEnabled(c.CheckBoxOptEnabled);
    autoSpdBtn_->setVisible(c.AutoSpdBtnVisible);
    spdBtnVerify_->setVisible(c.SpdBtnVerifyVisible);
    spdBtnWrtOpb_->setVisible(c.SpdBtnWrtOPBVisible);
    spdBtnErase_->setVisible(c.SpdBtnEraseVisible);
    spdBtnProg_->setVisible(c.SpdBtnProgVisible);
    spdBtnBlankChk_->setVisible(c.SpdBtnBlankChkVisible);
    spdBtnOpen_->setVisible(c.SpdBtnOpenVisible);
    spdBtnLoadMore_->setVisible(c.SpdBtnLoadMoreVisible);
    spdBtnLdPrj_->setVisible(false);
    readChipData_->setVisible(c.ReadChipDataVisible);
    readOptionByte1_->setVisible(c.ReadOptionByte1Visible);
    writeOptionByte1_->setVisible(c.WriteOptionByte1Visible);
    radioGpVolt_->setEnabled(c.RadioGpVoltEnabled);
    chkBoxEep_->setEnabled(c.ChkBoxEEPEnabled);
    // Each EEP menu entry gets the same visibility and enabled state. ShowJobLock later narrows
    // the job ones further.
    for (QAction* action : eepMenuEntries_) {
        action->setVisible(c.EepMenuEntriesVisible);
        action->setEnabled(c.EepMenuEntriesEnabled);
    }
    chkBoxCcx_->setVisible(c.ChkBoxCCXVisible);
    labelDeva_->setVisible(c.LabelDEVAVisible);
    editDevAdr_->setVisible(c.EditDevAdrVisible);

    // Tabs are looked up by widget, not by a fixed index.
    pageControl_->setTabVisible(pageControl_->indexOf(tabSheetEep_), c.TabSheetEEPVisible);
    const int cfg = pageControl_->indexOf(tabSheetCfg_);
    pageControl_->setTabVisible(cfg, c.TabSheetCfgVisible);
    pageControl_->setTabText(cfg, Q(c.TabSheetCfgCaption));

    // The enabling rules of the settings pages.
    spinEditIn_->setEnabled(c.ChkBoxAuto);
    spinEditOut_->setEnabled(c.ChkBoxAuto);
    spinEditNum_->setEnabled(c.CheckBoxCtrl);
    for (QWidget* widget : serialNumberEdits_)
        widget->setEnabled(c.CheckBoxSN);
    // ShowJobLock must come last, because it only disables controls. Run earlier, its locks would
    // be undone by the enabling above.
    ShowJobLock();
}

void GenMainXVS::ShowJobLock()
{
    // The lock state is kept in jobLockShown_ for later reference.
    jobLockShown_ = core::JobLocked(station_);
    const bool free = !jobLockShown_;
    for (QWidget* widget : jobWidgets_)
        widget->setEnabled(free);
    for (QAction* action : jobActions_)
        action->setEnabled(free);
    for (QAction* action : jobEepActions_)
        action->setEnabled(free && station_.controls.EepMenuEntriesEnabled);
    const core::Controls::JobInputs& inputs = station_.controls.jobInputs;
    // These loops never enable anything. They disable each registered widget or action whose
    // JobInputs flag is false. The widgets were reset to enabled in ShowControls; actions keep
    // whatever state the earlier steps gave them.
    for (const auto& [widget, input] : productionWidgets_)
        if (!(inputs.*input))
            widget->setEnabled(false);
    for (const auto& [action, input] : productionActions_)
        if (!(inputs.*input))
            action->setEnabled(false);
    // Production mode alone decides about the log settings; a running
    // operation does not hold them.
    configLogFile1_->setEnabled(inputs.ConfigLogFile1);
    productionPanel_->Show(app::SealedJobBandOf(station_));
}

void GenMainXVS::LockedInProduction(QWidget* widget, bool core::Controls::JobInputs::*input)
{
    // The pair is only recorded here; ShowControls and ShowJobLock apply it on every refresh.
    productionWidgets_.emplace_back(widget, input);
}

void GenMainXVS::LockedInProduction(QAction* action, bool core::Controls::JobInputs::*input)
{
    productionActions_.emplace_back(action, input);
}

} // namespace vk::forms
