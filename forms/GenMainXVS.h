#pragma once

#include "app/CommandPage.h"
#include "app/RemoteControl.h"
#include "app/StationApp.h"
#include "core/Station.h"
#include "forms/QtEventSink.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QSpinBox;
class QTableView;
class QTabWidget;
class QToolButton;
class QWidget;

namespace vk::forms {

class HexTableModel;
class InfoMemo;
class NoticeBar;
class ShiftPage;
class SealedJobBand;
class SlotGauge;

// The station's main window (TGenMFrmXVS). It holds no rule of its own: it
// shows the controls model and the view models of the station, forwards
// the operator's input to StationApp and the core's commands, and is the
// core's Ui (memo, message boxes, gauges, status bar, file dialogs). Every
// control carries its form name as objectName.
class GenMainXVS final : public QMainWindow, public core::Ui
{
    Q_OBJECT

public:
    // args: the command line after the program name (a project file and
    // "OFF" start the batch mode).
    explicit GenMainXVS(QStringList args, QWidget* parent = nullptr);
    ~GenMainXVS() override;

    core::Station& Station() { return station_; }
    app::StationApp& App() { return *app_; }
    // Where the remote control listens (--listen); empty: Listen= of
    // ConfigVkg.ini, or off. Set before the window is shown.
    void ListenAt(std::string address) { listen_ = std::move(address); }
    app::RemoteControl* Remote() { return remote_.get(); }
    // The start-up sequence has run (it runs once, right after the first show).
    bool StartedUp() const { return startedUp_; }
    // The information memo's lines, as the log file gets them.
    std::vector<std::string> MemoLines() const;

    // core::Ui
    void AppendMemoLine(const std::string& line) override;
    using core::Ui::ShowMessage;
    core::MessageAnswer ShowMessage(core::MessageKind kind, const std::string& text,
        core::MessageButtons buttons, std::optional<core::MessageAnswer> defaultAnswer) override;
    void WithdrawMessage() override;
    void ShowNotice(core::MessageKind kind, const std::string& text) override;
    bool NoticeOpen() const override;
    void GaugeChanged(int slot, const core::Gauge& gauge) override;
    void SetStatusPanel(int panel, const std::string& text) override;
    void ImageViewChanged(core::ImageView view) override;
    void ControlsChanged() override;
    std::optional<std::string> AskText(
        const std::string& title, const std::string& question, bool masked) override;

Q_SIGNALS:
    void startUpFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building the window.
    QWidget* BuildButtonBar();
    QWidget* BuildChipSettingPage();
    QWidget* BuildCommunicationGroup();
    QWidget* BuildChipGroup();
    QWidget* BuildFunctionGroup();
    QWidget* BuildSerialNumberPage();
    QWidget* BuildCountPage();
    QWidget* BuildSignalPage();
    QWidget* BuildChipParameterPage();
    QTableView* BuildHexView(const char* name, core::ImageView view, int addressWidth);
    void BuildMenu();
    void BuildStatusBar();

    // Mirroring the controls model: each binding shows its field and
    // writes the operator's changes back.
    void Bind(QCheckBox* box, bool core::Controls::*field);
    void Bind(QSpinBox* spin, int core::Controls::*field);
    void Bind(QLineEdit* edit, std::string core::Controls::*field);
    void Bind(QButtonGroup* group, int core::Controls::*field);
    void ShowControls();
    // Enables the controls of the commands that change the job (loads,
    // chip selection, option editor, serial-number and blank-fill
    // settings, reads into the images) only while no slot is busy, and
    // disables those production mode locks (Controls::jobInputs).
    void ShowJobLock();
    // A control production mode locks, by its field in Controls::jobInputs.
    void LockedInProduction(QWidget* widget, bool core::Controls::JobInputs::*input);
    void LockedInProduction(QAction* action, bool core::Controls::JobInputs::*input);

    // Operator commands: the "Chip Setting" page first unless the page on
    // screen shows the command's result (app::PageForCommand), then the
    // command; the controls are shown again afterwards.
    void RunCommand(void (app::StationApp::*command)(), bool showChipSetting = true);
    // The page the operator has chosen.
    app::MainPage CurrentPage() const;
    void LoadObjectFile(bool more);
    void LoadEepDataFile();
    void SaveMemory();
    void SaveEepData();
    void SaveProject();
    void LoadProject();
    // "Save Shift Report": the PDF where the operator says, its CSV beside it.
    void SaveShiftReport();
    void Exit();
    void StartUpSequence();

    QStringList args_;
    core::SystemClock clock_;
    core::Station station_;
    QtEventSink events_;
    std::unique_ptr<app::StationApp> app_;
    std::string listen_;
    std::unique_ptr<app::RemoteControl> remote_;
    QTimer* timer1_ = nullptr; // 10 ms: watchdogs, timed bars, the end of a batch run
    QTimer* timer2_ = nullptr; // 100 ms: device search, batch download, search after upgrades
    // The message box on screen (ShowMessage), if any: one at a time, so a
    // box asked for meanwhile waits until this one is answered.
    QPointer<QMessageBox> openBox_;
    NoticeBar* notice_ = nullptr; // the band of ShowNotice, shown while open
    bool startUpQueued_ = false;
    bool startedUp_ = false;
    bool closed_ = false;

    std::vector<std::function<void()>> showBindings_;
    QWidget* panelBtns_ = nullptr;
    QTabWidget* pageControl_ = nullptr;
    QWidget* chipSett_ = nullptr;
    ShiftPage* productionPage_ = nullptr;
    QWidget* tabSheetEep_ = nullptr;
    QWidget* tabSheetCfg_ = nullptr;
    QTabWidget* pageControlSet_ = nullptr;
    QWidget* tabSheetCp_ = nullptr;
    InfoMemo* infoMemo_ = nullptr;
    SealedJobBand* productionPanel_ = nullptr;
    QLabel* infoPanel_ = nullptr;
    std::array<SlotGauge*, core::kMaxSlots> gauges_ {};
    std::array<HexTableModel*, 3> hexModels_ {};
    std::array<QLabel*, 3> statusPanels_ {};
    QComboBox* comboBoxCom_ = nullptr;
    QLineEdit* mcuNameEdit_ = nullptr;
    QLineEdit* productEdit_ = nullptr;
    QLabel* lbFlashSize_ = nullptr;
    QPushButton* btnOptionCfg_ = nullptr;
    QCheckBox* checkBoxOpt_ = nullptr;
    QCheckBox* chkBoxEep_ = nullptr;
    QWidget* radioGpVolt_ = nullptr;
    QCheckBox* chkBoxCcx_ = nullptr;
    QLabel* labelDeva_ = nullptr;
    QLineEdit* editDevAdr_ = nullptr;
    QSpinBox* spinEditIn_ = nullptr;
    QSpinBox* spinEditOut_ = nullptr;
    QSpinBox* spinEditNum_ = nullptr;
    std::vector<QWidget*> serialNumberEdits_;

    QToolButton* spdBtnOpen_ = nullptr;
    QToolButton* spdBtnLoadMore_ = nullptr;
    QToolButton* spdBtnLdPrj_ = nullptr;
    QToolButton* spdBtnDownLoad_ = nullptr;
    QToolButton* autoSpdBtn_ = nullptr;
    QToolButton* spdBtnBlankChk_ = nullptr;
    QToolButton* spdBtnErase_ = nullptr;
    QToolButton* spdBtnProg_ = nullptr;
    QToolButton* spdBtnVerify_ = nullptr;
    QToolButton* spdBtnWrtOpb_ = nullptr;
    QToolButton* readChipData_ = nullptr;
    QToolButton* spdBtnExit_ = nullptr;

    QAction* readOptionByte1_ = nullptr;
    QAction* configLogFile1_ = nullptr; // "Config Log File", locked in production mode
    QAction* writeOptionByte1_ = nullptr;
    std::vector<QAction*> eepMenuEntries_;
    // The controls ShowJobLock disables; the EEP ones also follow the
    // chip's EEP menu state.
    std::vector<QWidget*> jobWidgets_;
    std::vector<QAction*> jobActions_;
    std::vector<QAction*> jobEepActions_;
    bool jobLockShown_ = false;
    std::vector<std::pair<QWidget*, bool core::Controls::JobInputs::*>> productionWidgets_;
    std::vector<std::pair<QAction*, bool core::Controls::JobInputs::*>> productionActions_;
};

// The program's title: the window caption and the application name.
inline constexpr const char* kProgramTitle = "VelkorGenKFX Flash MCU Programmer";

} // namespace vk::forms
