// Builds the main window's controls: the button bar, the settings pages,
// the hex grids, the menu and the status bar.
#include "forms/GenMainXVS.h"

#include "app/SealedJobUnlock.h"
#include "app/StationApp.h"
#include "chips/ApplyChip.h"
#include "chips/OptionDisplays.h"
#include "core/CommandGate.h"
#include "data/AddressDialogs.h"
#include "data/SerialNumbers.h"
#include "forms/About.h"
#include "forms/ChipSelectXVS.h"
#include "forms/ConfigLog.h"
#include "forms/ConfigSN.h"
#include "forms/DialogKit.h"
#include "forms/ElidedLabel.h"
#include "forms/HexTableModel.h"
#include "forms/InfoMemo.h"
#include "forms/OptionEditors.h"
#include "forms/SlotGauge.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk::forms {

namespace {

// A spin box carrying its form name, with its range and step. Values outside the range are clamped
// by QSpinBox.
QSpinBox* SpinEdit(const char* name, int minimum, int maximum, int step)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(Q(name));
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    return spin;
}

QCheckBox* CheckBox(const char* name, const char* caption)
{
    auto* box = new QCheckBox(Q(caption));
    box->setObjectName(Q(name));
    return box;
}

// maxLength limits how many characters the operator can type, not what Bind may later set.
QLineEdit* Edit(const char* name, int maxLength)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(Q(name));
    edit->setMaxLength(maxLength);
    return edit;
}

// A radio group: a titled box of radio buttons laid out in `columns`
// columns; the button group (objectName name) numbers them from 0.
QGroupBox* RadioGroup(
    QWidget* owner, const char* name, const char* caption, std::initializer_list<const char*> items, int columns, QButtonGroup*& group)
{
    auto* box = new QGroupBox(Q(caption));
    box->setObjectName(Q(name));
    // Unlike MakeRadioGroup, the button group's parent is the given owner rather than the box, and
    // the grid uses tighter margins with no vertical spacing.
    group = new QButtonGroup(owner);
    group->setObjectName(Q(name) + QStringLiteral("Items"));
    auto* layout = new QGridLayout(box);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setVerticalSpacing(0);
    int id = 0;
    for (const char* item : items) {
        auto* radio = new QRadioButton(Q(item));
        radio->setObjectName(Q(name) + QString::number(id));
        group->addButton(radio, id);
        layout->addWidget(radio, id / columns, id % columns);
        ++id;
    }
    return box;
}

} // namespace

// Builds the top row of tool buttons. Each click goes to a file loader, to RunCommand with a
// StationApp handler, or to Exit.
QWidget* GenMainXVS::BuildButtonBar()
{
    panelBtns_ = new QWidget;
    panelBtns_->setObjectName(QStringLiteral("PanelBtns"));
    // "校验" moves the focus here, away from any field.
    panelBtns_->setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QHBoxLayout(panelBtns_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto button = [&](const char* name, const char* caption, const std::function<void()>& click) {
        auto* speed = new QToolButton;
        speed->setObjectName(Q(name));
        speed->setText(Q(caption));
        speed->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The buttons never take the focus themselves, so a click leaves it where it was unless
        // the handler moves it.
        speed->setFocusPolicy(Qt::NoFocus);
        // The form's 64 pixels, wider where the caption needs it: the bar
        // never squeezes a caption ("写Option Byte") below its width.
        speed->setMinimumWidth(std::max(64, speed->sizeHint().width()));
        speed->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The std::function is copied into the connection, with this as the context, so the slot
        // goes away with the window.
        connect(speed, &QToolButton::clicked, this, click);
        layout->addWidget(speed);
        return speed;
    };
    spdBtnOpen_ = button("SpdBtnOpen", "&加载数据", [this] { LoadObjectFile(false); });
    spdBtnLoadMore_ = button("SpdBtnLoadMore", "加载更多数据", [this] { LoadObjectFile(true); });
    spdBtnLdPrj_ = button("SpdBtnLdPrj", "打开工程", [this] { LoadProject(); });
    spdBtnDownLoad_ = button("SpdBtnDownLoad", "下载", [this] { RunCommand(&app::StationApp::SpdBtnDownLoadClick); });
    autoSpdBtn_ = button("AutoSpdBtn", "自动", [this] { RunCommand(&app::StationApp::AutoSpdBtnClick); });
    spdBtnBlankChk_ = button("SpdBtnBlankChk", "查空", [this] { RunCommand(&app::StationApp::SpdBtnBlankChkClick); });
    spdBtnErase_ = button("SpdBtnErase", "擦除", [this] { RunCommand(&app::StationApp::SpdBtnEraseClick); });
    spdBtnProg_ = button("SpdBtnProg", "编程", [this] { RunCommand(&app::StationApp::SpdBtnProgClick); });
    spdBtnVerify_ = button("SpdBtnVerify", "校验", [this] {
        RunCommand(&app::StationApp::SpdBtnVerifyClick);
    });
    spdBtnWrtOpb_ = button("SpdBtnWrtOPB", "写Option Byte", [this] { RunCommand(&app::StationApp::SpdBtnWrtOPBClick); });
    readChipData_ = button("ReadChipData", "Read Chip Memory", [this] { RunCommand(&app::StationApp::ReadChipMemory1Click); });
    // Open, Load More, the project button and Read Chip Memory join jobWidgets_; the chip button,
    // the option button, the blank-fill box and the serial page join it later.
    jobWidgets_.insert(jobWidgets_.end(), { spdBtnOpen_, spdBtnLoadMore_, spdBtnLdPrj_, readChipData_ });
    // Each LockedInProduction call pairs a control with its member of core::Controls::JobInputs.
    LockedInProduction(spdBtnOpen_, &core::Controls::JobInputs::SpdBtnOpen);
    LockedInProduction(spdBtnLoadMore_, &core::Controls::JobInputs::SpdBtnLoadMore);
    LockedInProduction(readChipData_, &core::Controls::JobInputs::ReadChipMemory1);
    // The stretch pushes Exit to the far right, apart from the commands.
    layout->addStretch(1);
    spdBtnExit_ = button("SpdBtnExit", "退出", [this] { Exit(); });
    return panelBtns_;
}

// The chip-settings page. The left column holds the communication, chip and function groups, and
// the function group takes the spare height. The right column holds the info panel, the memo and
// one SlotGauge per possible slot.
QWidget* GenMainXVS::BuildChipSettingPage()
{
    chipSett_ = new QWidget;
    chipSett_->setObjectName(QStringLiteral("ChipSett"));
    auto* layout = new QHBoxLayout(chipSett_);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* left = new QVBoxLayout;
    left->addWidget(BuildCommunicationGroup());
    left->addWidget(BuildChipGroup());
    left->addWidget(BuildFunctionGroup(), 1);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    infoPanel_ = new QLabel;
    infoPanel_->setObjectName(QStringLiteral("InfoPanel"));
    infoPanel_->setFrameShape(QFrame::Panel);
    infoPanel_->setFrameShadow(QFrame::Sunken);
    infoPanel_->setAlignment(Qt::AlignCenter);
    right->addWidget(infoPanel_);

    infoMemo_ = new InfoMemo;
    // A custom context-menu policy replaces the edit's standard menu with the memo menu built
    // below.
    infoMemo_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* memoMenu = new QMenu(infoMemo_);
    memoMenu->setObjectName(QStringLiteral("PopupMenuMemo"));
    QAction* clear
        = memoMenu->addAction(QStringLiteral("Clear Information"), infoMemo_, &InfoMemo::Clear);
    clear->setObjectName(QStringLiteral("ClearInformation1"));
    QAction* copy = memoMenu->addAction(QStringLiteral("Copy Information"), infoMemo_, &QPlainTextEdit::copy);
    copy->setObjectName(QStringLiteral("CopyInformation1"));
    // For a scroll area such as the memo, the position reported by customContextMenuRequested is
    // in viewport coordinates, so it is mapped from the viewport.
    connect(infoMemo_, &QWidget::customContextMenuRequested, memoMenu,
        [this, memoMenu](const QPoint& at) { memoMenu->popup(infoMemo_->viewport()->mapToGlobal(at)); });
    // The memo takes the room the hidden bars leave.
    right->addWidget(infoMemo_, 1);

    // All kMaxSlots gauges are built here once, whatever the number of linked programmers.
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        gauges_[slot] = new SlotGauge(slot);
        right->addWidget(gauges_[slot]);
    }
    layout->addLayout(right, 1);
    return chipSett_;
}

QWidget* GenMainXVS::BuildCommunicationGroup()
{
    auto* group = new QGroupBox(QStringLiteral("通讯配置"));
    group->setObjectName(QStringLiteral("GroupBoxCom"));
    auto* layout = new QHBoxLayout(group);
    comboBoxCom_ = new QComboBox;
    comboBoxCom_->setObjectName(QStringLiteral("ComboBoxCOM"));
    comboBoxCom_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboBoxCom_->setMinimumContentsLength(12);
    layout->addWidget(comboBoxCom_, 1);
    auto* find = new QPushButton(QStringLiteral("查找并连接设备"));
    find->setObjectName(QStringLiteral("BitBtnFindDev"));
    // The second argument is false, the same value that command() passes when given
    // showChipSetting = false.
    connect(find, &QPushButton::clicked, this, [this] { RunCommand(&app::StationApp::BitBtnFindDevClick, false); });
    layout->addWidget(find);
    return group;
}

QWidget* GenMainXVS::BuildChipGroup()
{
    auto* group = new QGroupBox(QStringLiteral("芯片设置"));
    group->setObjectName(QStringLiteral("GroupBoxChip"));
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);

    grid->addWidget(new QLabel(QStringLiteral("MCU 型号：")), 0, 0);
    mcuNameEdit_ = new QLineEdit;
    mcuNameEdit_->setObjectName(QStringLiteral("MCUNameEdit"));
    mcuNameEdit_->setReadOnly(true);
    grid->addWidget(mcuNameEdit_, 0, 1, 1, 2);
    auto* devButton = new QPushButton(QStringLiteral("..."));
    devButton->setObjectName(QStringLiteral("DevButton"));
    connect(devButton, &QPushButton::clicked, this, [this] {
        // The core gets a callback that runs the chip-selection dialog modally and reports whether
        // OK was pressed. Making the selection is left to the core.
        chips::DevButtonClick(station_, [this](chips::ChipSelectDialog& dialog) {
            ChipSelectXVS form(dialog, this);
            return form.exec() == QDialog::Accepted;
        });
        // ShowControls runs whether or not the dialog was accepted, so the window shows whatever
        // the core changed.
        ShowControls();
    });
    grid->addWidget(devButton, 0, 3);
    jobWidgets_.push_back(devButton);
    LockedInProduction(devButton, &core::Controls::JobInputs::DevButton);

    lbFlashSize_ = new QLabel;
    lbFlashSize_->setObjectName(QStringLiteral("lbFlashSize"));
    grid->addWidget(lbFlashSize_, 1, 0, 1, 2);
    productEdit_ = new QLineEdit;
    productEdit_->setObjectName(QStringLiteral("ProductEdit"));
    productEdit_->setReadOnly(true);
    grid->addWidget(productEdit_, 1, 2, 1, 2);

    btnOptionCfg_ = new QPushButton(QStringLiteral("Set Option Byte"));
    btnOptionCfg_->setObjectName(QStringLiteral("BtnOptionCfg"));
    connect(btnOptionCfg_, &QPushButton::clicked, this, [this] {
        // The same pattern as the chip button: the core drives the session, the option editor runs
        // inside the callback, and the controls are redrawn afterwards.
        chips::SetOptionByte(
            station_, [this](chips::OptionEditorSession& session) { return RunOptionEditor(session, this); });
        ShowControls();
    });
    grid->addWidget(btnOptionCfg_, 2, 0);
    jobWidgets_.push_back(btnOptionCfg_);
    LockedInProduction(btnOptionCfg_, &core::Controls::JobInputs::BtnOptionCfg);
    checkBoxOpt_ = CheckBox("CheckBoxOpt", "Program Option Byte");
    Bind(checkBoxOpt_, &core::Controls::CheckBoxOpt);
    grid->addWidget(checkBoxOpt_, 2, 1, 1, 2);
    chkBoxEep_ = CheckBox("ChkBoxEEP", "烧写EEP数据");
    Bind(chkBoxEep_, &core::Controls::ChkBoxEEP);
    grid->addWidget(chkBoxEep_, 2, 3);
    LockedInProduction(checkBoxOpt_, &core::Controls::JobInputs::CheckBoxOpt);
    LockedInProduction(chkBoxEep_, &core::Controls::JobInputs::ChkBoxEEP);

    QButtonGroup* blankFill = nullptr;
    // Id 0 is "fill with 00" and id 1 is "fill with FF", in the order the items are listed.
    QWidget* blankFillBox = RadioGroup(this, "RadioGrpBKF", "空白填充", { "空白填00", "空白填FF" }, 2, blankFill);
    grid->addWidget(blankFillBox, 3, 0, 1, 3);
    // The box is listed and locked, not the button group, because a QButtonGroup is not a widget.
    jobWidgets_.push_back(blankFillBox);
    LockedInProduction(blankFillBox, &core::Controls::JobInputs::RadioGrpBKF);
    Bind(blankFill, &core::Controls::RadioGrpBKF);
    auto* blankError = CheckBox("ChkBoxBlkEr", "非空报错退出");
    Bind(blankError, &core::Controls::ChkBoxBlkEr);
    grid->addWidget(blankError, 3, 3);
    LockedInProduction(blankError, &core::Controls::JobInputs::ChkBoxBlkEr);
    // Column 2 takes the spare width, so the read-only product edit and the name edit widen with
    // the group.
    grid->setColumnStretch(2, 1);
    return group;
}

QWidget* GenMainXVS::BuildFunctionGroup()
{
    auto* group = new QGroupBox(QStringLiteral("烧写功能配置"));
    group->setObjectName(QStringLiteral("GroupBoxFunction"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 4, 4, 4);
    pageControlSet_ = new QTabWidget;
    pageControlSet_->setObjectName(QStringLiteral("PageControlSet"));
    // Page indices as the logic counts them: 0 is the chip-parameter page,
    // shown only for SinOne parts; 2 is the page shown at start.
    tabSheetCp_ = BuildChipParameterPage();
    pageControlSet_->addTab(tabSheetCp_, QStringLiteral("芯片参数配置"));
    pageControlSet_->addTab(BuildSerialNumberPage(), QStringLiteral("序列号设置"));
    pageControlSet_->addTab(BuildCountPage(), QStringLiteral("数量设置和芯片检测"));
    pageControlSet_->addTab(BuildSignalPage(), QStringLiteral("信号输出控制"));
    // The active page is written into the controls on every change of tab. The connection is made
    // after the tabs are added, so adding them writes nothing.
    connect(pageControlSet_, &QTabWidget::currentChanged, this,
        [this](int page) { station_.controls.PageControlSetActivePage = page; });
    layout->addWidget(pageControlSet_);
    return group;
}

QWidget* GenMainXVS::BuildChipParameterPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetCP"));
    auto* form = new QFormLayout(page);
    // The three values come from the chip (and a project) and go to the
    // programmers as they came: the page shows them and takes no input.
    auto spin = [&](const char* name, const char* caption, int core::Controls::*field) {
        // Range 1…255, read-only and without arrows. Bind still shows the bound value.
        QSpinBox* edit = SpinEdit(name, 1, 255, 1);
        edit->setReadOnly(true);
        edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
        Bind(edit, field);
        form->addRow(Q(caption), edit);
    };
    spin("SpinEditEST", "Erase Key Value: ", &core::Controls::SpinEditEST);
    spin("SpinEditPGTM1", "Programming Timming 1: ", &core::Controls::SpinEditPGTM1);
    spin("SpinEditPGTM2", "Programming Timming 2: ", &core::Controls::SpinEditPGTM2);
    return page;
}

QWidget* GenMainXVS::BuildSerialNumberPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetSN"));
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(3);
    auto* on = CheckBox("CheckBoxSN", "添加序列号功能");
    on->setToolTip(QStringLiteral("序列号只存储于Flash区域！"));
    Bind(on, &core::Controls::CheckBoxSN);
    grid->addWidget(on, 0, 0, 1, 2);
    auto* online = CheckBox("ChkBoxPCSN", "允许联机序列号");
    Bind(online, &core::Controls::ChkBoxPCSN);
    grid->addWidget(online, 0, 2, 1, 2);

    auto edit = [&](int row, int column, const char* name, const char* caption, int maxLength,
                    std::string core::Controls::*field) {
        QLineEdit* line = Edit(name, maxLength);
        Bind(line, field);
        grid->addWidget(new QLabel(Q(caption)), row, column);
        grid->addWidget(line, row, column + 1);
        // serialNumberEdits_ gets the start, step and address edits here, then the big-endian and
        // online boxes below. It never gets CheckBoxSN, the decimal box or the fixed-data button.
        serialNumberEdits_.push_back(line);
    };
    edit(1, 0, "SNEdit1", data::kFieldSerialFirst, 10, &core::Controls::SNEdit1);
    edit(1, 2, "GainEdit", data::kFieldSerialStep, 4, &core::Controls::GainEdit);
    edit(2, 0, "AddrEdit", data::kFieldSerialAddress, 10, &core::Controls::AddrEdit);

    auto* bigEndian = CheckBox("SNOrderChk", "大端模式(Big Endian)");
    Bind(bigEndian, &core::Controls::SNOrderChk);
    grid->addWidget(bigEndian, 2, 2, 1, 2);
    auto* decimal = CheckBox("ChkBoxSNDP", "序列号十进制显示");
    Bind(decimal, &core::Controls::ChkBoxSNDP);
    // The toggle rewrites the start value in the other base.
    connect(decimal, &QCheckBox::clicked, this, [this] { data::ChkBoxSNDPClick(station_); });
    grid->addWidget(decimal, 3, 0, 1, 2);
    auto* fixedData = new QPushButton(QStringLiteral("设置固定SN初始数据"));
    fixedData->setObjectName(QStringLiteral("ButtonCfgSN"));
    connect(fixedData, &QPushButton::clicked, this, [this] {
        // RunConfigSN may return without opening the dialog when the core's check fails; the
        // controls are redrawn either way.
        RunConfigSN(station_, this);
        ShowControls();
    });
    grid->addWidget(fixedData, 3, 2, 1, 2);
    serialNumberEdits_.push_back(bigEndian);
    serialNumberEdits_.push_back(online);
    // Row 4 takes the spare height, so the rows above sit at the top of the page.
    grid->setRowStretch(4, 1);
    // The page as a whole is the job widget and the locked unit, so each of its controls goes with
    // it.
    jobWidgets_.push_back(page);
    LockedInProduction(page, &core::Controls::JobInputs::TabSheetSN);
    return page;
}

QWidget* GenMainXVS::BuildCountPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetNum"));
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(3);
    auto* limit = CheckBox("CheckBoxCtrl", "限制烧写总数");
    Bind(limit, &core::Controls::CheckBoxCtrl);
    grid->addWidget(limit, 0, 0);
    // Range 0…999,999,999, which fits in int. The field is uint32_t, so the spin box gets its own
    // show binding and handler instead of Bind.
    spinEditNum_ = SpinEdit("SpinEditNum", 0, 999999999, 100);
    // setValue in this show binding emits valueChanged, and the handler below then writes the same
    // value back into the controls.
    showBindings_.push_back([this] { spinEditNum_->setValue(static_cast<int>(station_.controls.SpinEditNum)); });
    connect(spinEditNum_, &QSpinBox::valueChanged, this,
        [this](int value) { station_.controls.SpinEditNum = static_cast<std::uint32_t>(value); });
    grid->addWidget(spinEditNum_, 0, 1);

    auto* detect = CheckBox("ChkBoxAuto", "自动芯片检测");
    Bind(detect, &core::Controls::ChkBoxAuto);
    grid->addWidget(detect, 1, 0, 1, 2);
    // The in and out settling times, in ms, move in steps of 30 within 300…1500 and 300…2000.
    spinEditIn_ = SpinEdit("SpinEditIn", 300, 1500, 30);
    Bind(spinEditIn_, &core::Controls::SpinEditIn);
    grid->addWidget(new QLabel(QStringLiteral("芯片放入稳定时间(ms)")), 2, 0);
    grid->addWidget(spinEditIn_, 2, 1);
    spinEditOut_ = SpinEdit("SpinEditOut", 300, 2000, 30);
    Bind(spinEditOut_, &core::Controls::SpinEditOut);
    grid->addWidget(new QLabel(QStringLiteral("芯片取出稳定时间(ms)")), 3, 0);
    grid->addWidget(spinEditOut_, 3, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(2, 1);
    // This page is locked in production but is not in jobWidgets_.
    LockedInProduction(page, &core::Controls::JobInputs::TabSheetNum);
    return page;
}

QWidget* GenMainXVS::BuildSignalPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetSignal"));
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(2);

    QButtonGroup* level = nullptr;
    // The voltage box is kept in a member; the speed and reset boxes are not.
    radioGpVolt_ = RadioGroup(this, "RadioGpVolt", " 接口电平 ", { "3.3V", "5.0V" }, 2, level);
    Bind(level, &core::Controls::RadioGpVolt);
    grid->addWidget(radioGpVolt_, 0, 0);
    QButtonGroup* speed = nullptr;
    grid->addWidget(RadioGroup(this, "RadioGrpSpdF", " 编程速度 ", { "Slow SWCLK", "Fast SWCLK" }, 2, speed), 0, 1, 1, 2);
    Bind(speed, &core::Controls::RadioGrpSpdF);
    QButtonGroup* reset = nullptr;
    // Three columns put the three reset choices on one row across the page.
    grid->addWidget(RadioGroup(this, "RadioGrpRST", "复位信号（RESET）", { "输出常低电平", "关闭输出(高阻)", "输出复位后关闭" }, 3, reset),
        1, 0, 1, 3);
    Bind(reset, &core::Controls::RadioGrpRST);

    auto check = [&](int row, int column, const char* name, const char* caption, bool core::Controls::*field) {
        QCheckBox* box = CheckBox(name, caption);
        Bind(box, field);
        grid->addWidget(box, row, column);
        return box;
    };
    check(2, 0, "ChkBoxVDD", "编程完成后关闭电源输出", &core::Controls::ChkBoxVDD);
    check(2, 1, "CheckBoxRun", "编程完成后启动芯片", &core::Controls::CheckBoxRun);
    check(3, 0, "ChkBoxRunSHT", "Run and then Shut", &core::Controls::ChkBoxRunSHT);
    // Only the CC1/CC2 box is kept in a member; the other three checks are reached through their
    // bindings alone.
    chkBoxCcx_ = check(3, 1, "ChkBoxCCX", "Use CC1/CC2 as I2C", &core::Controls::ChkBoxCCX);

    auto spin = [&](int row, int column, const char* name, const char* caption, int minimum, int maximum,
                    int core::Controls::*field) {
        // All three timing spins step by 10 within their own ranges.
        QSpinBox* edit = SpinEdit(name, minimum, maximum, 10);
        Bind(edit, field);
        auto* pair = new QHBoxLayout;
        pair->addWidget(new QLabel(Q(caption)));
        pair->addWidget(edit, 1);
        grid->addLayout(pair, row, column);
    };
    spin(4, 0, "SpinEditVddTim", "上电稳定(ms)", 10, 2000, &core::Controls::SpinEditVddTim);
    spin(4, 1, "SpinEditPWDTim", "复位稳定(ms)", 10, 2000, &core::Controls::SpinEditPWDTim);
    spin(5, 0, "SpinEditRTM", "运行时间(ms)", 100, 2000, &core::Controls::SpinEditRTM);
    auto* address = new QHBoxLayout;
    // The device-address label and edit are kept in members, and Bind ties the edit to EditDevAdr.
    labelDeva_ = new QLabel(Q(data::kFieldDeviceAddress) + QStringLiteral("："));
    labelDeva_->setObjectName(QStringLiteral("LabelDEVA"));
    editDevAdr_ = Edit("EditDevAdr", 4);
    Bind(editDevAdr_, &core::Controls::EditDevAdr);
    address->addWidget(labelDeva_);
    address->addWidget(editDevAdr_, 1);
    grid->addLayout(address, 5, 1);
    grid->setRowStretch(6, 1);
    LockedInProduction(page, &core::Controls::JobInputs::TabSheetSignal);
    return page;
}

QTableView* GenMainXVS::BuildHexView(const char* name, core::ImageView view, int addressWidth)
{
    auto* table = new QTableView;
    table->setObjectName(Q(name));
    // The model's parent is the table, so it is destroyed with the view. It is also stored in
    // hexModels_ under its ImageView index.
    auto* model = new HexTableModel(station_, view, table);
    hexModels_[static_cast<int>(view)] = model;
    table->setModel(model);
    table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    table->verticalHeader()->hide();
    // Fixed row heights: the view then never measures the 131,072 rows of
    // a 2 MiB flash.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 4 pixels, and the Fixed mode means it is never
    // measured per row.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setHighlightSections(false);
    const QFontMetrics metrics(table->font());
    // The byte width is the width of "FF" plus 12 pixels of padding. Columns 1…16 all get it.
    const int cell = metrics.horizontalAdvance(QStringLiteral("FF")) + 12;
    table->horizontalHeader()->setMinimumSectionSize(cell);
    for (int column = 1; column <= 16; ++column)
        table->setColumnWidth(column, cell);
    // The form's widths, wider where the font needs it.
    table->setColumnWidth(HexTableModel::kAddressColumn,
        std::max(addressWidth, metrics.horizontalAdvance(QStringLiteral("0x00000000")) + 12));
    table->setColumnWidth(HexTableModel::kTextColumn,
        std::max(130, metrics.horizontalAdvance(QStringLiteral("0123456789ABCDEF")) + 12));
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view is read-only and allows a single selection.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    return table;
}

void GenMainXVS::BuildMenu()
{
    QMenuBar* bar = menuBar();
    // The entry helper adds the action with its form name, a shortcut only when the key sequence
    // is not empty, and a handler only when one is given. An empty handler leaves the action
    // unconnected.
    auto entry = [this](QMenu* menu, const char* name, const char* caption, const QKeySequence& key,
                     const std::function<void()>& run) {
        QAction* action = menu->addAction(Q(caption));
        action->setObjectName(Q(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        if (run)
            connect(action, &QAction::triggered, this, run);
        return action;
    };
    // command() wraps a StationApp handler in a slot that runs it through RunCommand with the
    // given showChipSetting.
    auto command = [this](void (app::StationApp::*handler)(), bool showChipSetting = true) {
        return [this, handler, showChipSetting] { RunCommand(handler, showChipSetting); };
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->setToolTipsVisible(true);
    QAction* loadObject = entry(file, "LoadObjectFile1", "Load Object File", Qt::Key_F3, [this] { LoadObjectFile(false); });
    QAction* loadMore = entry(file, "LoadMore1", "Load More", {}, [this] { LoadObjectFile(true); });
    QAction* loadEep = entry(file, "LoadEEPDataFile1", "Load EEP Data File", {}, [this] { LoadEepDataFile(); });
    file->addSeparator();
    entry(file, "SaveFile1", "&Save Memory to File", Qt::Key_F2, [this] { SaveMemory(); });
    QAction* saveEep = entry(file, "SaveEepDatatoFile1", "Save EEP Data to File", {}, [this] { SaveEepData(); });
    file->addSeparator();
    entry(file, "SavetoProjectFile1", "Save to Project File", QKeySequence(Qt::CTRL | Qt::Key_F2), [this] { SaveProject(); });
    QAction* loadProject = entry(file, "LoadFromProjectFile1", "Load From Project File", QKeySequence(Qt::CTRL | Qt::Key_F3), [this] { LoadProject(); });
    entry(file, "SaveShiftReport1", "Save Shift Report", {}, [this] { SaveShiftReport(); });
    file->addSeparator();
    configLogFile1_ = entry(file, "ConfigLogFile1", "Config Log File", {}, [this] {
        // The dialog opens only when MayChangeSealedJob allows it; the caption is passed for the
        // core's use.
        if (!core::MayChangeSealedJob(station_, "Config Log File"))
            return;
        // ConfigLog gets appDir and the app's live log configuration by reference. Its done hands
        // them to the core when the dialog closes.
        ConfigLog dialog(station_, station_.shared.appDir, app_->LogConfiguration(), this);
        dialog.exec();
    });
    entry(file, "ShowOptionData1", "Show Option Data", {}, [this] {
        chips::ShowOptionData(station_);
        ShowControls();
    });
    file->addSeparator();
    // The counts of the "Production" page start again; the trace keeps every record.
    entry(file, "NewShift1", "New Shift", {}, [this] { app_->Shift().NewShift(); });
    // Production mode ends with the engineer's password.
    entry(file, "Unlock1", "Unlock", {}, [this] { app::Unlock(station_, app_->Ledger()); });
    file->addSeparator();
    // Ctrl+Q, not the cut key Ctrl+X: a stray cut must not end a run.
    entry(file, "Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { Exit(); });

    QMenu* commands = bar->addMenu(QStringLiteral("&Command"));
    commands->setObjectName(QStringLiteral("Command1"));
    entry(commands, "Download1", "&Download", Qt::Key_F4, command(&app::StationApp::SpdBtnDownLoadClick));
    entry(commands, "AutoProgram1", "&Auto Program", Qt::Key_F5, command(&app::StationApp::AutoSpdBtnClick));
    entry(commands, "BlankCheck1", "&Blank Check", Qt::Key_F7, command(&app::StationApp::SpdBtnBlankChkClick));
    entry(commands, "EraseChip1", "&Erase Chip", Qt::Key_F8, command(&app::StationApp::SpdBtnEraseClick));
    entry(commands, "Programming1", "&Programming", Qt::Key_F9, command(&app::StationApp::SpdBtnProgClick));
    // F10 clicks the Verify button rather than calling RunCommand itself, so the menu and the
    // button take one path.
    entry(commands, "Verification1", "&Verification", Qt::Key_F10, [this] { spdBtnVerify_->click(); });
    writeOptionByte1_ = entry(commands, "WriteOptionByte1", "Write &Option Byte", Qt::Key_F11,
        command(&app::StationApp::SpdBtnWrtOPBClick));
    QAction* writeEep = entry(commands, "WriteEepDataMemory1", "Write EEP Memory", {},
        command(&app::StationApp::WriteEepDataMemory1Click));
    entry(commands, "DoFirmwareUpgrade1", "Do Firmware Upgrade", {},
        command(&app::StationApp::DoFirmwareUpgrade1Click, false));

    QMenu* read = bar->addMenu(QStringLiteral("Read"));
    read->setObjectName(QStringLiteral("Read1"));
    read->setToolTipsVisible(true);
    QAction* readMain = entry(read, "ReadChipMemory1", "Read Main Memory", Qt::Key_F12, command(&app::StationApp::ReadChipMemory1Click));
    QAction* readEep = entry(read, "ReadEEPMemory1", "Read EEP Data Memory", {},
        command(&app::StationApp::ReadEEPMemory1Click, false));
    readOptionByte1_ = entry(read, "ReadOptionByte1", "Read Chip Option Setting", QKeySequence(Qt::CTRL | Qt::Key_O),
        command(&app::StationApp::ReadOptionByte1Click));
    entry(read, "ReadChipCheckSum1", "Read Chip CheckSum", {}, command(&app::StationApp::ReadChipCheckSum1Click));
    entry(read, "ReadMG32xxChipID1", "&Read Chip Information", QKeySequence(Qt::CTRL | Qt::Key_I),
        command(&app::StationApp::ReadMG32xxChipID1Click));
    QAction* readAddress = entry(read, "ReadSpcAddress", "Read Specific Address", {}, command(&app::StationApp::ReadSpcAddressClick));

    // This action sits directly on the menu bar, with no menu of its own.
    QAction* offline = bar->addAction(QStringLiteral("Start Off-line Progrm"));
    offline->setObjectName(QStringLiteral("StartOfflineProgrm1"));
    connect(offline, &QAction::triggered, this, command(&app::StationApp::StartOfflineProgrm1Click));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->setToolTipsVisible(true);
    entry(help, "About1", "About", Qt::Key_F1, [this] {
        About about(this);
        about.exec();
    });

    // eepMenuEntries_ holds the four EEP actions, and jobEepActions_ holds two of them.
    // readOptionByte1_ is both a member and one of the job actions.
    eepMenuEntries_ = { readEep, loadEep, writeEep, saveEep };
    jobActions_ = { loadObject, loadMore, loadProject, readMain, readOptionByte1_, readAddress };
    jobEepActions_ = { readEep, loadEep };
    LockedInProduction(loadObject, &core::Controls::JobInputs::SpdBtnOpen);
    LockedInProduction(loadMore, &core::Controls::JobInputs::SpdBtnLoadMore);
    LockedInProduction(loadEep, &core::Controls::JobInputs::LoadEEPDataFile1);
    LockedInProduction(readMain, &core::Controls::JobInputs::ReadChipMemory1);
    LockedInProduction(readEep, &core::Controls::JobInputs::ReadEEPMemory1);
    LockedInProduction(readOptionByte1_, &core::Controls::JobInputs::ReadOptionByte1);
}

void GenMainXVS::BuildStatusBar()
{
    // Three panels: two checksum captions, then an empty one that later shows the file path.
    const char* const captions[] = { "文件校验和：", "芯片校验和：", "" };
    for (int panel = 0; panel < 3; ++panel) {
        // The file's path shortens itself in the middle rather than lose
        // its file name off the window's edge.
        statusPanels_[panel] = panel < 2 ? new QLabel : new ElidedLabel;
        statusPanels_[panel]->setText(Q(captions[panel]));
        statusPanels_[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        // The two checksum panels keep at least 200 pixels, and the path panel has no minimum of
        // its own.
        statusPanels_[panel]->setMinimumWidth(panel < 2 ? 200 : 0);
        // Stretch 1 gives the path panel the remaining width. ElidedLabel's small minimum size
        // keeps a long path from widening the window.
        statusBar()->addWidget(statusPanels_[panel], panel < 2 ? 0 : 1);
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
}

} // namespace vk::forms
