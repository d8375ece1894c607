#pragma once

#include "app/ProjectCommands.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace vk::forms {

// "Seal Project File" (FormSealJob), after the save dialog when its
// "sealed" box is ticked: the engineer's secret key file (typed or chosen
// with "..."), the unlock password twice, whether the operator must type
// the job's checksum before the first part, whether every part gets its
// own serial number ("允许联机序列号", ticked as the window has it) and the
// job's serial-number series (filled in with the job's). It only collects:
// the core decides whether the choices hold (app::SaveSealedProject).
class SealJobDialog final : public QDialog
{
    Q_OBJECT

public:
    // offered: the choices shown first (the serial-number switch and the
    // job's series); placeholder: the series an empty name stands for.
    explicit SealJobDialog(const app::SealChoice& offered, const QString& placeholder = {},
        QWidget* parent = nullptr);

    app::SealChoice Choice() const;

private:
    void ChooseKey();

    QLineEdit* key_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* passwordAgain_ = nullptr;
    QCheckBox* askChecksum_ = nullptr;
    QCheckBox* serialNumbers_ = nullptr;
    QLineEdit* series_ = nullptr;
};

// The dialog, modal, for one save, showing choice (placeholder for an
// empty series): Sealed with choice filled in, or Cancelled.
app::SealAnswer AskSealJob(
    QWidget* parent, app::SealChoice& choice, const std::string& placeholder = {});

} // namespace vk::forms
