/*
 * Builds the station's main window and runs its life. The constructor wires the station's hooks
 * into a StationApp, lays out the button bar, the job band, the tab pages with their three hex
 * grids and the notice band, and sets up two timers that call into the app. The first show queues
 * the start-up sequence once; it starts the 10 ms timer, runs the app's start-up with the command
 * line, starts the remote control and only then the 100 ms timer. Closing asks the app once for
 * leave, and the destructor drops the remote control before the app.
 */
#include "forms/GenMainXVS.h"

#include "app/StationHooks.h"
#include "forms/DialogKit.h"
#include "forms/NoticeBar.h"
#include "forms/ShiftPage.h"
#include "forms/SealedJobBand.h"
#include "forms/SetRdAddr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace vk::forms {

GenMainXVS::GenMainXVS(QStringList args, QWidget* parent)
    : QMainWindow(parent)
    , args_(std::move(args))
    , station_(*this, clock_)
    , events_(*this)
{
    setObjectName(QStringLiteral("GenMFrmXVS"));
    setWindowTitle(Q(kProgramTitle));
    // The same picture as the desktop menu's entry (packaging/), built in.
    setWindowIcon(QIcon(QStringLiteral(":/velkorgenkfx.svg")));

    // The station's default hooks, with two replaced: the batch run's end closes this window, and
    // the read-address question opens the SetRdAddr dialog over it.
    app::AppHooks hooks = app::StationHooks(station_);
    // The end of a download-and-exit batch run.
    hooks.closeMainWindow = [this] { close(); };
    hooks.showReadAddressDialog = [this] { return RunSetRdAddr(station_, this); };
    // The app exists before the pages are built, since the Production page and its shift watch
    // below read app_->Shift().
    app_ = std::make_unique<app::StationApp>(station_, events_, std::move(hooks));

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(BuildButtonBar());
    productionPanel_ = new SealedJobBand;
    layout->addWidget(productionPanel_);

    pageControl_ = new QTabWidget;
    pageControl_->setObjectName(QStringLiteral("PageControl"));
    pageControl_->addTab(BuildChipSettingPage(), QStringLiteral("Chip Setting"));
    // The shift's counts, shown again at every record the trace gets.
    productionPage_ = new ShiftPage(app_->Shift());
    pageControl_->addTab(productionPage_, QStringLiteral("Production"));
    // Each change of the shift's counts refreshes the Production page.
    app_->Shift().WatchShift([this] { productionPage_->CountsChanged(); });
    // Each hex grid on a tab sheet of its own.
    auto sheet = [this](const char* name, QTableView* grid) {
        auto* page = new QWidget;
        page->setObjectName(Q(name));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(grid);
        return page;
    };
    pageControl_->addTab(sheet("TabSheetFlash", BuildHexView("HexViewer", core::ImageView::Flash, 70)),
        QStringLiteral("Main Flash"));
    // The EEP and option sheets are kept in tabSheetEep_ and tabSheetCfg_; the flash sheet is only
    // added.
    tabSheetEep_ = sheet("TabSheetEEP", BuildHexView("EEPDataView", core::ImageView::Eep, 73));
    pageControl_->addTab(tabSheetEep_, QStringLiteral("EEP Data"));
    tabSheetCfg_ = sheet("TabSheetCfg", BuildHexView("CfgDataView", core::ImageView::Option, 70));
    pageControl_->addTab(tabSheetCfg_, QStringLiteral("Option Data"));
    // Stretch factor 1: the tabs take whatever height the bars above and the notice band below
    // leave over.
    layout->addWidget(pageControl_, 1);
    notice_ = new NoticeBar;
    layout->addWidget(notice_);
    setCentralWidget(central);

    BuildMenu();
    BuildStatusBar();
    // The controls are shown from the model once before start-up; StartUpSequence shows them again
    // after the app's start-up.
    ShowControls();

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // Neither timer starts here; StartUpSequence starts them, timer1 before the app's start-up and
    // timer2 after it.
    timer1_->setTimerType(Qt::PreciseTimer);
    timer1_->setInterval(10);
    connect(timer1_, &QTimer::timeout, this, [this] { app_->OnTimer1(); });
    timer2_ = new QTimer(this);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(100);
    // The timer keeps firing, but the 100 ms work runs only while the app reports Timer2 enabled.
    connect(timer2_, &QTimer::timeout, this, [this] {
        if (app_->Timer2Enabled())
            app_->OnTimer2();
    });

    // Key preview: Space and Enter run "自动" wherever the focus is.
    qApp->installEventFilter(this);

    // The client area of the form, grown where the fonts need more room.
    const QSize wanted(917, 589 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    // Example: with a 22-pixel menu bar and a 20-pixel status bar the wanted size is 917 by 631;
    // expandedTo raises either side to the minimum size hint where that is larger, and the window
    // is then centred on the primary screen's available area.
    resize(wanted.expandedTo(minimumSizeHint()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

GenMainXVS::~GenMainXVS()
{
    // The timers stop before app_ goes, since their slots call into app_.
    qApp->removeEventFilter(this);
    timer1_->stop();
    timer2_->stop();
    // The socket's and the channels' threads end before the window they
    // post to.
    remote_.reset();
    app_.reset();
}


void GenMainXVS::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A later show, after a hide or minimize, does not queue the start-up again.
    if (startUpQueued_)
        return;
    startUpQueued_ = true;
    // Right after the first show, so the window is on screen when the
    // start-up's message boxes appear.
    QMetaObject::invokeMethod(this, [this] { StartUpSequence(); }, Qt::QueuedConnection);
}

// startedUp_ turns true and startUpFinished is emitted only after the app's start-up, the remote
// control and timer2 are all in place.
void GenMainXVS::StartUpSequence()
{
    std::vector<std::string> args;
    for (const QString& arg : args_)
        args.push_back(arg.toStdString());
    timer1_->start();
    app_->StartUp(args);
    remote_ = std::make_unique<app::RemoteControl>(*app_, station_, events_);
    remote_->Start(listen_);
    ShowControls();
    timer2_->start();
    startedUp_ = true;
    Q_EMIT startUpFinished();
}

void GenMainXVS::closeEvent(QCloseEvent* event)
{
    // The question is asked only once: after a confirmed close, closed_ keeps later close events
    // from asking again or handing the memo lines over a second time, and ShowMessage checks it to
    // drop boxes still waiting.
    if (!closed_) {
        if (!app_->ConfirmClose()) {
            event->ignore();
            return;
        }
        closed_ = true;
        timer1_->stop();
        timer2_->stop();
        app_->MainWindowClosed(MemoLines());
    }
    event->accept();
}

bool GenMainXVS::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, so every object's events pass here; only key presses are
    // looked at.
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool autoKey = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Only a fresh (not auto-repeated) Space, Return or Enter aimed at a widget of this window,
    // with no modal dialog or popup active, becomes the AutoSpdBtnClick command and is swallowed;
    // everything else goes on unchanged.
    if (!autoKey || key->isAutoRepeat() || widget == nullptr || widget->window() != this
        || QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr)
        return QMainWindow::eventFilter(watched, event);
    RunCommand(&app::StationApp::AutoSpdBtnClick);
    return true;
}

} // namespace vk::forms
