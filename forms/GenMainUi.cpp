// What the station's logic shows through the window: memo lines, message
// boxes, the gauges, the status bar and the hex grids.
#include "forms/GenMainXVS.h"

#include "core/CommandGate.h"
#include "core/UnattendedAnswer.h"
#include "forms/DialogKit.h"
#include "forms/HexTableModel.h"
#include "forms/InfoMemo.h"
#include "forms/NoticeBar.h"
#include "forms/SlotGauge.h"

#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <iostream>

namespace vk::forms {

namespace {

core::MessageAnswer Answer(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Abort:
        return core::MessageAnswer::Abort;
    case QMessageBox::Yes:
        return core::MessageAnswer::Yes;
    case QMessageBox::No:
        return core::MessageAnswer::No;
    case QMessageBox::Cancel:
        return core::MessageAnswer::Cancel;
    default:
        return core::MessageAnswer::Ok;
    }
}

QMessageBox::StandardButton Button(core::MessageAnswer answer)
{
    switch (answer) {
    case core::MessageAnswer::Abort:
        return QMessageBox::Abort;
    case core::MessageAnswer::Yes:
        return QMessageBox::Yes;
    case core::MessageAnswer::No:
        return QMessageBox::No;
    case core::MessageAnswer::Cancel:
        return QMessageBox::Cancel;
    case core::MessageAnswer::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// The result a withdrawn box ends with: no button has that code.
constexpr int kWithdrawn = -2;

} // namespace

std::vector<std::string> GenMainXVS::MemoLines() const
{
    return infoMemo_->Lines();
}

void GenMainXVS::AppendMemoLine(const std::string& line)
{
    infoMemo_->AppendLine(Q(line));
}

namespace {

// A box's caption and icon by the kind of its message.
void SetKind(QMessageBox& box, core::MessageKind kind)
{
    switch (kind) {
    case core::MessageKind::Plain:
        box.setWindowTitle(Q(kProgramTitle));
        box.setIcon(QMessageBox::NoIcon);
        break;
    case core::MessageKind::Information:
        box.setWindowTitle(QStringLiteral("Information"));
        box.setIcon(QMessageBox::Information);
        break;
    case core::MessageKind::Warning:
        box.setWindowTitle(QStringLiteral("Warning"));
        box.setIcon(QMessageBox::Warning);
        break;
    case core::MessageKind::Error:
        box.setWindowTitle(QStringLiteral("Error"));
        box.setIcon(QMessageBox::Critical);
        break;
    }
}

} // namespace

core::MessageAnswer GenMainXVS::ShowMessage(core::MessageKind kind, const std::string& text,
    core::MessageButtons buttons, std::optional<core::MessageAnswer> defaultAnswer)
{
    if (app_ && app_->Unattended()) {
        // A batch run with "OFF": nobody is there to answer. The text goes
        // to the memo and stderr and the run goes on; where it cannot, the
        // station has ended the run itself.
        core::LogMessage(station_, text);
        std::cerr << "velkorgenkfx: " << text << std::endl;
        return core::UnattendedAnswer(buttons);
    }
    // One box at a time: a box asked for while another is open waits until
    // that one is answered, so a question (the close question naming the
    // running slots above all) never hides under a later box.
    // Should the program end meanwhile, the box is not shown.
    while (openBox_ != nullptr) {
        QEventLoop wait;
        connect(openBox_.data(), &QDialog::finished, &wait, &QEventLoop::quit);
        if (wait.exec() != 0)
            return core::UnattendedAnswer(buttons);
    }
    // The window closed while the box waited: nobody will see it.
    if (closed_)
        return core::UnattendedAnswer(buttons);
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setText(Q(text));
    SetKind(box, kind);
    switch (buttons) {
    case core::MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case core::MessageButtons::OkAbort:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Abort);
        break;
    case core::MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case core::MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    if (defaultAnswer)
        box.setDefaultButton(Button(*defaultAnswer));
    openBox_ = &box;
    connect(&box, &QDialog::finished, this, [this] { openBox_ = nullptr; });
    // The nested event loop keeps the other slots, the timers and the
    // serial data going while the box is open.
    if (box.exec() == kWithdrawn)
        return core::UnattendedAnswer(buttons);
    return Answer(box.standardButton(box.clickedButton()));
}

void GenMainXVS::WithdrawMessage()
{
    if (openBox_ != nullptr)
        openBox_->done(kWithdrawn);
}

// The notice returns at once (no nested event loop, so the caller's slot
// ends and the others go on) and leaves the keyboard to the main window:
// it is a band inside the window (NoticeBar), so Space and Enter still run
// 自动 while it is up. The slot's bar and the memo already say which slot
// failed and why; the band gathers the differences until the operator
// closes it.
void GenMainXVS::ShowNotice(core::MessageKind kind, const std::string& text)
{
    if (app_ && app_->Unattended()) {
        core::LogMessage(station_, text);
        std::cerr << "velkorgenkfx: " << text << std::endl;
        return;
    }
    notice_->Show(kind, Q(text));
}

bool GenMainXVS::NoticeOpen() const
{
    return !notice_->isHidden();
}

void GenMainXVS::GaugeChanged(int slot, const core::Gauge& gauge)
{
    if (slot >= 0 && slot < core::kMaxSlots)
        gauges_[slot]->Show(gauge);
    // A slot started or ended: the job's controls follow.
    if (core::JobLocked(station_) != jobLockShown_)
        ShowJobLock();
}

void GenMainXVS::SetStatusPanel(int panel, const std::string& text)
{
    if (panel >= 0 && panel < 3)
        statusPanels_[panel]->setText(Q(text));
}

void GenMainXVS::ImageViewChanged(core::ImageView view) { hexModels_[static_cast<int>(view)]->Refresh(); }

void GenMainXVS::ControlsChanged() { ShowControls(); }

std::optional<std::string> GenMainXVS::AskText(
    const std::string& title, const std::string& question, bool masked)
{
    // Nobody is at the screen to type in a batch run with "OFF".
    if (app_ && app_->Unattended())
        return std::nullopt;
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("TextQuestion"));
    dialog.setWindowTitle(Q(title));
    dialog.setLabelText(Q(question));
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

} // namespace vk::forms
