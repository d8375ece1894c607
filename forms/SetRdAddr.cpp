/*
 * The dialog takes its starting address text, its length and the length limits from
 * data::ShowReadAddressDialog. accept hands the typed address and length to
 * data::ConfirmReadAddressDialog and closes with Accepted only when that returns true.
 */
#include "forms/SetRdAddr.h"

#include "data/AddressDialogs.h"
#include "forms/DialogKit.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vk::forms {

SetRdAddr::SetRdAddr(core::Station& station, QWidget* parent)
    : QDialog(parent)
    , station_(station)
{
    SetUpDialog(*this, "SetAddressForm", QStringLiteral("Specify Read Address"));
    const data::ReadAddressFields fields = data::ShowReadAddressDialog(station);
    address_ = new QLineEdit(Q(fields.EditAddr));
    address_->setObjectName(QStringLiteral("EditAddr"));
    address_->setMaxLength(10);
    length_ = new QSpinBox;
    length_->setObjectName(QStringLiteral("SpinEditRD"));
    // The range comes before the value: QSpinBox starts with a range of 0 to 99, so a length of
    // 256 set first would be clamped to 99.
    length_->setRange(fields.SpinEditRDMin, fields.SpinEditRDMax);
    length_->setSingleStep(fields.SpinEditRDIncrement);
    length_->setValue(fields.SpinEditRD);

    auto* ok = MakeButton("BitBtnOK", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = MakeButton("BitBtnCancel", QStringLiteral("Cancel"));
    connect(ok, &QPushButton::clicked, this, &SetRdAddr::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(Q(data::kFieldReadAddress) + QStringLiteral(":"), address_);
    form->addRow(QStringLiteral("Read Length (Bytes):"), length_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({ ok, cancel }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SetRdAddr::accept()
{
    // A length typed but not yet committed counts as the spin's value.
    length_->interpretText();
    // A refused entry keeps the dialog open and puts the focus back on the address.
    if (data::ConfirmReadAddressDialog(station_, address_->text().toStdString(), length_->value()))
        QDialog::accept();
    else
        address_->setFocus();
}

bool RunSetRdAddr(core::Station& station, QWidget* parent)
{
    SetRdAddr dialog(station, parent);
    // Cancel, or closing the window, gives false.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace vk::forms
