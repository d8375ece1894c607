/*
 * The dialog's one edit starts with the text data::ShowBinOffsetDialog gives for the station.
 * accept hands the typed text to data::ConfirmBinOffsetDialog and closes only when that returns
 * true; otherwise the focus goes back to the edit.
 */
#include "forms/SetOfsAddr.h"

#include "data/AddressDialogs.h"
#include "forms/DialogKit.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk::forms {

SetOfsAddr::SetOfsAddr(core::Station& station, QWidget* parent)
    : QDialog(parent)
    , station_(station)
{
    SetUpDialog(*this, "FormOfsAddr", QStringLiteral("设置BIN文件偏移地址"));
    offset_ = new QLineEdit(Q(data::ShowBinOffsetDialog(station)));
    offset_->setObjectName(QStringLiteral("EditOfsAddr"));
    offset_->setMaxLength(10);
    auto* ok = MakeButton("BitBtn1", QStringLiteral("OK"));
    ok->setDefault(true);
    // OK is the default button and goes through the overridden accept, so Enter is checked the
    // same way.
    connect(ok, &QPushButton::clicked, this, &SetOfsAddr::accept);

    auto* form = new QFormLayout;
    form->addRow(Q(data::kFieldBinOffset) + QStringLiteral("："), offset_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({ ok }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SetOfsAddr::accept()
{
    if (data::ConfirmBinOffsetDialog(station_, offset_->text().toStdString()))
        QDialog::accept();
    else
        offset_->setFocus();
}

void RunSetOfsAddr(core::Station& station, QWidget* parent)
{
    SetOfsAddr dialog(station, parent);
    // There is no Cancel button, and the result of exec is not used.
    dialog.exec();
}

} // namespace vk::forms
