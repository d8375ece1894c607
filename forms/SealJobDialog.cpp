/*
 * Lays out the seal dialog and reads it back: a key file edit with a browse button, the unlock
 * password twice, the serial-number series and two check boxes. Only the serial-number box and the
 * series start from offered; the key, both passwords and the checksum box start empty every time.
 * Choice copies the widgets' current contents into an app::SealChoice, and AskSealJob runs the
 * dialog modally and overwrites the caller's choice only after OK.
 */
#include "forms/SealJobDialog.h"

#include "data/JobSettings.h"
#include "forms/DialogKit.h"
#include "forms/FileDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk::forms {

namespace {

constexpr const char* kKeyFileFilter = "All FIles(*.*)|*.*";

QLineEdit* PasswordEdit(const char* name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(Q(name));
    // Password echo keeps the typed password off the screen.
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

SealJobDialog::SealJobDialog(
    const app::SealChoice& offered, const QString& placeholder, QWidget* parent)
    : QDialog(parent)
{
    SetUpDialog(*this, "FormSealJob", QStringLiteral("Seal Project File"));
    key_ = new QLineEdit;
    key_->setObjectName(QStringLiteral("EditSealKey"));
    key_->setMinimumWidth(320);
    auto* browse = MakeButton("BtnSealKey", QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, &SealJobDialog::ChooseKey);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(key_);
    keyRow->addWidget(browse);
    password_ = PasswordEdit("EditSealPassword");
    passwordAgain_ = PasswordEdit("EditSealPassword2");
    askChecksum_ = new QCheckBox(
        QStringLiteral("Ask the operator to type the job's checksum before the first part"));
    askChecksum_->setObjectName(QStringLiteral("ChkBoxAskChecksum"));
    serialNumbers_ = new QCheckBox(
        QStringLiteral("允许联机序列号: every part gets its own serial number (kept while locked)"));
    serialNumbers_->setObjectName(QStringLiteral("ChkBoxSealPCSN"));
    serialNumbers_->setChecked(offered.serialNumbers);
    series_ = new QLineEdit(Q(offered.series));
    series_->setObjectName(QStringLiteral("EditSealSeries"));
    // The series is limited to data::kSeriesNameMaxLength characters; an offered series that is
    // longer is cut to that length when the limit is set.
    series_->setMaxLength(static_cast<int>(data::kSeriesNameMaxLength));
    // The placeholder shows only while the edit is empty and names the series that an empty name
    // stands for.
    series_->setPlaceholderText(placeholder);

    auto* ok = MakeButton("BtnSealOk", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = MakeButton("BtnSealCancel", QStringLiteral("Cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Secret key file:"), keyRow);
    form->addRow(QStringLiteral("Unlock password:"), password_);
    form->addRow(QStringLiteral("Unlock password again:"), passwordAgain_);
    form->addRow(QStringLiteral("Serial-number series:"), series_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(askChecksum_);
    layout->addWidget(serialNumbers_);
    layout->addLayout(ButtonRow({ ok, cancel }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SealJobDialog::ChooseKey()
{
    // A file dialog closed without a file leaves the typed key path as it was.
    if (const auto chosen
        = RunFileDialog(this, { "OpenDialogSealKey", FileDialogMode::Open, kKeyFileFilter }))
        key_->setText(Q(chosen->path));
}

app::SealChoice SealJobDialog::Choice() const
{
    // Both password fields are handed on as typed; comparing them is left to whoever reads the
    // choice.
    return { key_->text().toStdString(), password_->text().toStdString(),
        passwordAgain_->text().toStdString(), askChecksum_->isChecked(),
        serialNumbers_->isChecked(), series_->text().toStdString() };
}

app::SealAnswer AskSealJob(QWidget* parent, app::SealChoice& choice, const std::string& placeholder)
{
    SealJobDialog dialog(choice, Q(placeholder), parent);
    // A cancelled dialog leaves choice untouched.
    if (dialog.exec() != QDialog::Accepted)
        return app::SealAnswer::Cancelled;
    choice = dialog.Choice();
    return app::SealAnswer::Sealed;
}

} // namespace vk::forms
