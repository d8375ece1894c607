/*
 * Edits a fixed serial-number constant and its series through the core's ConfigSNDialog. The
 * constructor fills the edits and groups once from the model that ShowConfigSNDialog returns. Only
 * a click in the area group goes to the core while the dialog is open, and the address it proposes
 * replaces the address edit. accept copies every control back into the model and lets
 * ConfirmConfigSNDialog decide whether the dialog closes. RunConfigSN opens the dialog only after
 * the core's ButtonCfgSNClick check passes.
 */
#include "forms/ConfigSN.h"

#include "app/JobSeries.h"
#include "data/AddressDialogs.h"
#include "data/JobSettings.h"
#include "forms/DialogKit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk::forms {

ConfigSN::ConfigSN(core::Station& station, QWidget* parent)
    : QDialog(parent)
    , station_(station)
    , dialog_(data::ShowConfigSNDialog(station))
{
    SetUpDialog(*this, "ConfigSNForm", QStringLiteral("Config S/N Constant"));

    address_ = new QLineEdit(Q(dialog_.AddrEditSN));
    address_->setObjectName(QStringLiteral("AddrEditSN"));
    address_->setMaxLength(10);
    data_ = new QLineEdit(Q(dialog_.EditDataSN));
    data_->setObjectName(QStringLiteral("EditDataSN"));
    data_->setMaxLength(255);
    data_->setMinimumWidth(320);
    // Upper-case input, as the form's edit takes it.
    connect(data_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // setText puts the cursor at the end, so the position is saved first and restored
        // afterwards. Typing in the middle of the data then stays in place.
        const int cursor = data_->cursorPosition();
        data_->setText(text.toUpper());
        data_->setCursorPosition(cursor);
    });

    // Empty: the series of the chip and its serial-number address, which
    // the edit shows greyed.
    series_ = new QLineEdit(Q(dialog_.EditSeries));
    series_->setObjectName(QStringLiteral("EditSeries"));
    series_->setMaxLength(static_cast<int>(data::kSeriesNameMaxLength));
    // The placeholder is computed once, from the job's series when the dialog opens.
    const records::SerialSeries series = app::JobSeries(station);
    series_->setPlaceholderText(Q(app::DefaultSeriesName(series.chip, series.address)));

    QGroupBox* area = MakeRadioGroup("RadioGrpSN", QStringLiteral(" SN地址区域 "),
        { QStringLiteral("主数据地址区"), QStringLiteral("EEP数据地址区") }, 2, area_);
    QGroupBox* format = MakeRadioGroup("RadioGroupFM", QStringLiteral("数据格式"),
        { QStringLiteral("字符串数据"), QStringLiteral("16进制数据") }, 2, format_);
    // Only the starting choice comes from the model here. Later changes to either group are read
    // back with checkedId in accept.
    area_->button(dialog_.RadioGrpSN)->setChecked(true);
    format_->button(dialog_.RadioGroupFM)->setChecked(true);
    // Choosing an area proposes its start address.
    connect(area_, &QButtonGroup::idClicked, this, [this](int item) {
        // RadioGrpSNClick writes its proposed start address into AddrEditSN. Only the address edit
        // is refreshed, so data and series typed so far stay as they are.
        data::RadioGrpSNClick(station_, dialog_, item);
        address_->setText(Q(dialog_.AddrEditSN));
    });

    auto* form = new QFormLayout;
    form->addRow(Q(data::kFieldConstantAddress) + QStringLiteral("：   "), address_);
    auto* choices = new QHBoxLayout;
    choices->addWidget(area);
    choices->addWidget(format);
    form->addRow(choices);
    form->addRow(QStringLiteral("数据内容(16进制格式以空格分隔）：   "), data_);
    form->addRow(QStringLiteral("序列号系列：   "), series_);

    auto* ok = MakeButton("BitBtnOK", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = MakeButton("BitBtnCancel", QStringLiteral("Cancel"));
    connect(ok, &QPushButton::clicked, this, &ConfigSN::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({ ok, cancel }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    data_->setFocus();
}

void ConfigSN::accept()
{
    // All five fields are copied before the core's check because, apart from the area click, no
    // control writes the model while the dialog is open.
    dialog_.AddrEditSN = address_->text().toStdString();
    dialog_.RadioGrpSN = area_->checkedId();
    dialog_.RadioGroupFM = format_->checkedId();
    dialog_.EditDataSN = data_->text().toStdString();
    dialog_.EditSeries = series_->text().toStdString();
    if (data::ConfirmConfigSNDialog(station_, dialog_)) {
        QDialog::accept();
        return;
    }
    // If the core sets both focus flags, the series edit ends up with the focus because it is set
    // last.
    if (dialog_.focusOnData)
        data_->setFocus();
    if (dialog_.focusOnSeries)
        series_->setFocus();
}

void RunConfigSN(core::Station& station, QWidget* parent)
{
    // Without the core's approval no dialog is built. Otherwise it is created for this one use and
    // destroyed when the function returns.
    if (!data::ButtonCfgSNClick(station))
        return;
    ConfigSN dialog(station, parent);
    dialog.exec();
}

} // namespace vk::forms
