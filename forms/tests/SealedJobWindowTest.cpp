// Production mode in the window: the controls that change the job are
// disabled while a sealed job is locked and take input again after Unlock,
// the operation commands stay, the production panel shows the job, and
// Unlock asks for the password in a masked field.
#include "forms/tests/WindowFixture.h"

#include "app/SealedJobMode.h"
#include "core/CommandGate.h"
#include "seal/UnlockPassword.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace vk;
using namespace vk::formstest;

class SealedJobWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlsFollowProductionMode_data();
    void controlsFollowProductionMode();
    void panelAndUnlockThroughTheMenu();

private:
    // A sealed job as a verified open leaves it, locked.
    void Seal(forms::GenMainXVS& window);
    bool Enabled(forms::GenMainXVS& window, const QString& name);
    std::string hash_;
    // The log folder of the windows, whose ledger counts the wrong Unlock
    // passwords: the test's own, not the user's.
    QTemporaryDir state_;
};

void SealedJobWindowTest::initTestCase()
{
    QVERIFY(state_.isValid());
    qputenv("VKGEN_HOME", QByteArray());
    qputenv("XDG_STATE_HOME", state_.path().toUtf8());
    hash_ = seal::HashUnlockPassword("line 3 engineer");
    QVERIFY(!hash_.empty());
}

void SealedJobWindowTest::Seal(forms::GenMainXVS& window)
{
    core::Station& station = window.Station();
    core::SealedJob job;
    job.name = "motor-ctl.pmw";
    job.sealedBy = "line-3-engineer";
    job.keyName = "line-3-engineer";
    job.keyId = "0123456789abcdef";
    job.sealedAt = "2026-12-13T09:30:00";
    job.checksum = 0x00AB12CD;
    job.passwordHash = hash_;
    station.production = {};
    station.production.job = job;
    core::ShowSealedJobLock(station);
}

bool SealedJobWindowTest::Enabled(forms::GenMainXVS& window, const QString& name)
{
    if (auto* action = window.findChild<QAction*>(name))
        return action->isEnabled();
    auto* widget = window.findChild<QWidget*>(name);
    if (widget == nullptr)
        qFatal("no control %s", qPrintable(name));
    return widget->isEnabled();
}

void SealedJobWindowTest::controlsFollowProductionMode_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("locked");
    // What changes what is programmed: chip, loads, option editing, the
    // EEP and option switches, blank fill, serial numbers, count limit,
    // programming parameters, reads into the images.
    for (const char* name : { "DevButton", "SpdBtnOpen", "LoadObjectFile1", "SpdBtnLoadMore",
             "LoadMore1", "LoadEEPDataFile1", "BtnOptionCfg", "CheckBoxOpt", "ChkBoxEEP",
             "RadioGrpBKF", "RadioGrpBKF1", "ChkBoxBlkEr", "CheckBoxSN", "ChkBoxPCSN", "SNEdit1",
             "GainEdit", "AddrEdit", "SNOrderChk", "ButtonCfgSN", "ChkBoxSNDP", "CheckBoxCtrl",
             "SpinEditNum", "ChkBoxAuto", "SpinEditIn", "SpinEditOut", "RadioGpVolt", "RadioGrpRST",
             "RadioGrpSpdF", "ChkBoxVDD", "CheckBoxRun", "ChkBoxRunSHT", "SpinEditVddTim",
             "SpinEditPWDTim", "SpinEditRTM", "EditDevAdr", "ReadChipMemory1", "ReadChipData",
             "ReadEEPMemory1", "ReadOptionByte1", "ConfigLogFile1" })
        QTest::newRow(name) << QString::fromUtf8(name) << true;
    // The commands stay, and so do a new project, the reads that never
    // touch the images, and Unlock itself.
    for (const char* name : { "AutoSpdBtn", "SpdBtnDownLoad", "SpdBtnBlankChk", "SpdBtnErase",
             "SpdBtnProg", "SpdBtnVerify", "Download1", "AutoProgram1", "Programming1",
             "Verification1", "WriteEepDataMemory1", "BitBtnFindDev", "SpdBtnLdPrj",
             "LoadFromProjectFile1", "ReadChipCheckSum1", "ReadMG32xxChipID1", "ReadSpcAddress",
             "StartOfflineProgrm1", "Unlock1" })
        QTest::newRow(name) << QString::fromUtf8(name) << false;
}

void SealedJobWindowTest::controlsFollowProductionMode()
{
    QFETCH(QString, control);
    QFETCH(bool, locked);
    forms::GenMainXVS window({});
    core::Station& station = window.Station();
    // Every edit its own rule would enable.
    station.controls.CheckBoxSN = station.controls.CheckBoxCtrl = station.controls.ChkBoxAuto
        = true;
    station.controls.ChkBoxCCXVisible = station.controls.EditDevAdrVisible = true;
    window.ControlsChanged();
    QVERIFY2(Enabled(window, control), "before a sealed job");
    Seal(window);
    QCOMPARE(Enabled(window, control), !locked);
    window.ControlsChanged(); // a refresh of the whole window keeps the lock
    QCOMPARE(Enabled(window, control), !locked);
    station.production.unlocked = true;
    core::ShowSealedJobLock(station);
    QVERIFY2(Enabled(window, control), "after Unlock");
}

void SealedJobWindowTest::panelAndUnlockThroughTheMenu()
{
    // Not shown: the start-up sequence (and its boxes) stays out of it.
    forms::GenMainXVS window({});
    auto* panel = window.findChild<QWidget*>(QStringLiteral("SealedJobBand"));
    QVERIFY(panel != nullptr);
    QVERIFY(panel->isHidden());
    Seal(window);
    QVERIFY(!panel->isHidden());
    auto* title = window.findChild<QLabel*>(QStringLiteral("ProductionTitle"));
    auto* details = window.findChild<QLabel*>(QStringLiteral("ProductionDetails"));
    QCOMPARE(title->text(), QStringLiteral("生产模式"));
    for (const char* fact : { "Job: motor-ctl.pmw", "Checksum: 0x00AB12CD",
             "Sealed by: line-3-engineer", "Sealed at: 2026-12-13T09:30:00" })
        QVERIFY2(details->text().contains(QString::fromUtf8(fact)), fact);
    QVERIFY2(title->font().pointSizeF() > 1.8 * window.font().pointSizeF(), "large letters");

    // Unlock: a masked question; a wrong password says so, the right one
    // ends production mode and the panel says so.
    ModalScript script;
    bool masked = false;
    auto type = [&](const QString& password) {
        return [&, password](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            QVERIFY(dialog != nullptr);
            masked = dialog->textEchoMode() == QLineEdit::Password;
            dialog->setTextValue(password);
            dialog->accept();
        };
    };
    QString warning;
    script.Then(type(QStringLiteral("guess")));
    script.Then([&](QWidget* modal) {
        warning = MessageText(modal);
        Click(modal, QMessageBox::Ok);
    });
    script.Then(type(QStringLiteral("line 3 engineer")));
    auto* unlock = window.findChild<QAction*>(QStringLiteral("Unlock1"));
    unlock->trigger();
    QVERIFY(masked);
    QVERIFY2(warning.contains(QStringLiteral("wrong password")), qPrintable(warning));
    QVERIFY(window.Station().production.Active());
    unlock->trigger();
    QVERIFY(script.Done());
    QVERIFY(script.unexpected.isEmpty());
    QVERIFY(!window.Station().production.Active());
    QVERIFY(!panel->isHidden());
    QCOMPARE(title->text(), QStringLiteral("生产模式: unlocked"));
    QVERIFY(Enabled(window, QStringLiteral("DevButton")));
}

QTEST_MAIN(SealedJobWindowTest)
#include "SealedJobWindowTest.moc"
