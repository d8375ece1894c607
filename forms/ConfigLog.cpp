/*
 * Edits the log-file settings through the core's dialog model. The constructor gets dialog_ from
 * ShowLogConfigDialog, and ShowModel redraws every control and its enabled state from that model.
 * The log box and the create group write the model, call the core's click rule and redraw. The
 * trace, mode and name controls only write their field. Browse hands a chosen path to the core and
 * redraws. OK closes only when LogConfigOkClick agrees, and done passes the model back to the core
 * with the caller's settings and appDir on every way out.
 */
#include "forms/ConfigLog.h"

#include "forms/DialogKit.h"
#include "forms/FileDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk::forms {

ConfigLog::ConfigLog(
    core::Station& station, std::string appDir, data::LogSettings& settings, QWidget* parent)
    : QDialog(parent)
    , station_(station)
    , appDir_(std::move(appDir))
    , settings_(settings)
    , dialog_(data::ShowLogConfigDialog(settings))
{
    SetUpDialog(*this, "LogCfgForm", QStringLiteral("Config Log File."));

    log_ = new QCheckBox(QStringLiteral("生成Logog文件"));
    log_->setObjectName(QStringLiteral("CheckBoxLog"));
    createBox_ = MakeRadioGroup("RadioGrpCreat", QStringLiteral("Log文件生成方式"),
        { QStringLiteral("系统自动生成Logo文件"), QStringLiteral("客户指定Log文件") }, 1, create_);
    modeBox_ = MakeRadioGroup("RadioGrpMod", QStringLiteral("客户Log文件配置"),
        { QStringLiteral("生成新的文件"), QStringLiteral("覆盖原文件"),
            QStringLiteral("追加到原文件尾部") },
        1, mode_);
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("EditLogName"));
    name_->setMinimumWidth(280);
    browse_ = MakeButton("SpeedButtonOP", QStringLiteral("浏览"));
    // The trace is not the memo's log file: it has its own switch, which no
    // other setting here greys out.
    trace_ = new QCheckBox(QStringLiteral("Trace every operation (trace-YYYY-MM-DD.jsonl)"));
    trace_->setObjectName(QStringLiteral("CheckBoxTrace"));

    // The new state goes into the model before CheckBoxLogClick runs, so the core sees it.
    // ShowModel then shows whatever enabling flags the core set, which greys or frees the create
    // group, name, browse button and mode group.
    connect(log_, &QCheckBox::clicked, this, [this](bool on) {
        dialog_.settings.CheckBoxLog = on;
        data::CheckBoxLogClick(dialog_);
        ShowModel();
    });
    // Unlike the log box, the click has no model write of its own here: RadioGrpCreatClick takes
    // the item and updates the model, and ShowModel shows the result.
    connect(create_, &QButtonGroup::idClicked, this, [this](int item) {
        data::RadioGrpCreatClick(dialog_, item);
        ShowModel();
    });
    // The trace, mode and name handlers write their field and call no core rule, so nothing is
    // redrawn and no other control changes with them.
    connect(trace_, &QCheckBox::clicked, this, [this](bool on) { dialog_.settings.traceOn = on; });
    connect(mode_, &QButtonGroup::idClicked, this,
        [this](int item) { dialog_.settings.RadioGrpMod = item; });
    // textEdited fires only for the operator's typing, not for setText in ShowModel, so redrawing
    // the name never writes back into the model.
    connect(name_, &QLineEdit::textEdited, this,
        [this](const QString& text) { dialog_.settings.EditLogName = text.toStdString(); });
    connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("指定Log文件名：       ")));
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(browse_);

    auto* ok = MakeButton("OK", QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ConfigLog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(log_);
    layout->addWidget(createBox_);
    layout->addLayout(nameRow);
    layout->addWidget(modeBox_);
    layout->addWidget(trace_);
    layout->addLayout(ButtonRow({ ok }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ShowModel();
}

void ConfigLog::ShowModel()
{
    const data::LogSettings& s = dialog_.settings;
    log_->setChecked(s.CheckBoxLog);
    trace_->setChecked(s.traceOn);
    // button() gives null for an id with no button, so a model value outside the group's ids
    // leaves the radio buttons as they were.
    if (QAbstractButton* item = create_->button(s.RadioGrpCreat))
        item->setChecked(true);
    if (QAbstractButton* item = mode_->button(s.RadioGrpMod))
        item->setChecked(true);
    // Comparing first means an unchanged name is not set again, so the cursor stays where the
    // operator left it when ShowModel runs after another click.
    if (name_->text() != Q(s.EditLogName))
        name_->setText(Q(s.EditLogName));
    createBox_->setEnabled(dialog_.RadioGrpCreatEnabled);
    modeBox_->setEnabled(dialog_.RadioGrpModEnabled);
    browse_->setEnabled(dialog_.SpeedButtonOPEnabled);
    name_->setEnabled(dialog_.EditLogNameEnabled);
}

void ConfigLog::Browse()
{
    // The operator may name a log file that does not exist yet.
    const auto chosen = RunFileDialog(this,
        { "OpenDialogLog", FileDialogMode::OpenOrCreate, data::kLogOpenFilter, 1,
            data::kLogDefaultExtension });
    // Cancelling the file dialog leaves the model and the controls untouched.
    if (!chosen)
        return;
    // The core takes the path, which may name a file that does not exist yet, and ShowModel then
    // shows the name it stored.
    data::SpeedButtonOPChosen(dialog_, chosen->path);
    ShowModel();
}

void ConfigLog::accept()
{
    // When the core refuses, the dialog stays open, and the core can ask through focusOnName for
    // the name edit to take the focus.
    if (data::LogConfigOkClick(station_, dialog_)) {
        QDialog::accept();
        return;
    }
    if (dialog_.focusOnName)
        name_->setFocus();
}

void ConfigLog::done(int result)
{
    // QDialog::done runs after a successful accept and also for Esc or the title-bar close, so the
    // core is handed the model on every exit path before exec() returns.
    data::LogConfigDialogClose(appDir_, dialog_, settings_);
    QDialog::done(result);
}

} // namespace vk::forms
