// "Save to Project File" with its "sealed" box in the real window: the
// engineer's key and the unlock password twice; choices that do not hold
// write nothing and say why, a sealed job opens in production mode, and an
// edited one is refused with the job that was open left as it was.
#include "forms/tests/WindowFixture.h"

#include "seal/SealKeys.h"
#include "seal/UnlockPassword.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace vk;
using namespace vk::formstest;

// One Qt test class whose only slot drives the whole sealed-save sequence; QTEST_MAIN at the end
// runs it.
class SealedSaveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sealedSaveAndOpen();
};

namespace {

// The save dialog with "sealed" ticked.
void ChooseSealedFile(QWidget* modal, const QString& path)
{
    // QVERIFY2 in a helper returns only from the helper, so the slot goes on; the modal's text is
    // printed to show which dialog came instead of the save dialog.
    auto* sealed = modal->findChild<QCheckBox*>(QStringLiteral("ChkBoxSealed"));
    QVERIFY2(sealed != nullptr, qPrintable(MessageText(modal)));
    sealed->setChecked(true);
    ChooseFile(modal, path);
}

// The checksum box ticked here is why the opened job later reports askChecksum.
void FillSeal(QWidget* modal, const QString& key, const QString& password, const QString& again)
{
    // Makes sure the modal after the file chooser is the seal dialog before its fields are looked
    // up by name.
    QCOMPARE(modal->objectName(), QStringLiteral("FormSealJob"));
    modal->findChild<QLineEdit*>(QStringLiteral("EditSealKey"))->setText(key);
    auto* first = modal->findChild<QLineEdit*>(QStringLiteral("EditSealPassword"));
    // The first password field must hide what is typed.
    QCOMPARE(first->echoMode(), QLineEdit::Password);
    first->setText(password);
    modal->findChild<QLineEdit*>(QStringLiteral("EditSealPassword2"))->setText(again);
    modal->findChild<QCheckBox*>(QStringLiteral("ChkBoxAskChecksum"))->setChecked(true);
    modal->findChild<QPushButton*>(QStringLiteral("BtnSealOk"))->click();
}

} // namespace

void SealedSaveTest::sealedSaveAndOpen()
{
    SimulatedProgrammers programmers(Programmers(1));
    ModalScript script;
    auto window = StartWindow();
    QVERIFY2(WaitLinked(*window, 1), programmers.Log().c_str());
    core::Station& station = window->Station();
    SelectChip(*window, "KF8F4156QP");
    // The pattern wraps to a byte: i = 37 gives 259, stored as 3.
    for (int i = 0; i < 0x800; ++i)
        station.images.FlashImage[i] = static_cast<std::uint8_t>(i * 7);
    station.shared.imageLoaded = true;

    const std::string home = programmers.Home().toStdString();
    const std::optional<seal::SigningKey> key = seal::GenerateSigningKey("Wang Lei");
    QVERIFY(key);
    // WriteKeyPair returns an empty string when both halves were written under the "engineer" base
    // name.
    QCOMPARE(QString::fromStdString(seal::WriteKeyPair(home + "engineer", *key)), QString());
    QVERIFY(QDir(programmers.Home()).mkdir(QStringLiteral("trusted-keys")));
    // The public half also goes into trusted-keys, so the signer's key is present there when the
    // sealed job is opened later.
    QVERIFY(QFile::copy(programmers.Home() + QStringLiteral("engineer.pub"),
        programmers.Home() + QStringLiteral("trusted-keys/engineer.pub")));
    const QString keyPath = programmers.Home() + QStringLiteral("engineer");
    const QString sealedPath = programmers.Home() + QStringLiteral("sealed.pmw");

    // Choices that do not hold: nothing is written, the box says why.
    struct Refusal
    {
        QString key;
        QString password;
        QString again;
        QString why;
    };
    // Covers a password mismatch, an empty password (0 of the required 8 characters) and a key
    // path that does not exist.
    const Refusal refusals[] = {
        { keyPath, QStringLiteral("line-7-engineer"), QStringLiteral("line-8-engineer"),
            QStringLiteral("the two passwords differ") },
        { keyPath, QString(), QString(), QStringLiteral("the unlock password must have at least 8 characters (it has 0)") },
        { programmers.Home() + QStringLiteral("missing"), QStringLiteral("line-7-engineer"),
            QStringLiteral("line-7-engineer"), QStringLiteral("Cannot open file") },
    };
    // Each pass queues three modal steps (file chooser, seal dialog, message box) before the
    // action runs; the lambdas capture r and shown by reference, and both outlive the wait in the
    // same pass.
    for (const Refusal& r : refusals) {
        QString shown;
        script.Then([&](QWidget* modal) { ChooseSealedFile(modal, sealedPath); });
        script.Then([&](QWidget* modal) { FillSeal(modal, r.key, r.password, r.again); });
        script.Then([&](QWidget* modal) {
            shown = MessageText(modal);
            Click(modal, QMessageBox::Ok);
        });
        window->findChild<QAction*>(QStringLiteral("SavetoProjectFile1"))->trigger();
        QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
        QVERIFY2(
            shown.startsWith(QStringLiteral("Sealed project file not saved: ")), qPrintable(shown));
        QVERIFY2(shown.contains(r.why), qPrintable(shown));
        // Checked after every refusal, so each pass also starts with no file at the target path.
        QVERIFY(!QFile::exists(sealedPath));
    }

    // Cancelling the seal dialog writes nothing either.
    script.Then([&](QWidget* modal) { ChooseSealedFile(modal, sealedPath); });
    // Only two steps are queued: a cancelled seal dialog is expected to raise no message box.
    script.Then([&](QWidget* modal) {
        modal->findChild<QPushButton*>(QStringLiteral("BtnSealCancel"))->click();
    });
    window->findChild<QAction*>(QStringLiteral("SavetoProjectFile1"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QVERIFY(!QFile::exists(sealedPath));

    // The seal dialog offers "允许联机序列号" as the window has it.
    station.controls.CheckBoxSN = station.controls.ChkBoxPCSN = true;
    station.controls.AddrEdit = "0x00003F00";
    // Passes the changed controls to the window, so the seal dialog can start with its
    // serial-number box already ticked.
    window->ControlsChanged();
    QString created;
    bool offered = false;
    script.Then([&](QWidget* modal) { ChooseSealedFile(modal, sealedPath); });
    script.Then([&](QWidget* modal) {
        // Read before FillSeal clicks OK and the dialog closes.
        offered = modal->findChild<QCheckBox*>(QStringLiteral("ChkBoxSealPCSN"))->isChecked();
        FillSeal(modal, keyPath, QStringLiteral("line-7-engineer"), QStringLiteral("line-7-engineer"));
    });
    script.Then([&](QWidget* modal) {
        created = MessageText(modal);
        Click(modal, QMessageBox::Ok);
    });
    window->findChild<QAction*>(QStringLiteral("SavetoProjectFile1"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QVERIFY2(created.startsWith(QStringLiteral("Created Sealed Project File : ") + sealedPath),
        qPrintable(created));
    QVERIFY(offered);
    // Saving does not lock the engineer's own station.
    QVERIFY(!station.production.job);
    // Cleared so that the check after opening shows the switch came back from the sealed file and
    // was not simply left on.
    station.controls.ChkBoxPCSN = false;

    // Opened, the sealed job puts the station in production mode.
    script.Then([&](QWidget* modal) { ChooseFile(modal, sealedPath); });
    script.Then([&](QWidget* modal) { Click(modal, QMessageBox::Ok); });
    window->findChild<QAction*>(QStringLiteral("LoadFromProjectFile1"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QVERIFY(station.production.Active());
    // The job is named by its file name, not its full path.
    QCOMPARE(QString::fromStdString(station.production.job->name), QStringLiteral("sealed.pmw"));
    QVERIFY(station.production.job->askChecksum);
    QVERIFY(station.production.job->serialNumbers);
    QVERIFY2(station.controls.ChkBoxPCSN, "the switch as sealed");
    QVERIFY(seal::UnlockPasswordMatches(station.production.job->passwordHash, "line-7-engineer"));
    // Kept to show that a refused load leaves this job in place.
    const std::string signature = station.production.job->signature;

    // An edited copy is refused: an error box, and the open job stays.
    QFile::copy(sealedPath, programmers.Home() + QStringLiteral("edited.pmw"));
    {
        // Flips bit 0 of the byte at offset 3000, so the copy differs from the signed file by one
        // bit; the scope closes the file before it is opened.
        QFile edited(programmers.Home() + QStringLiteral("edited.pmw"));
        QVERIFY(edited.open(QIODevice::ReadWrite));
        edited.seek(3000);
        char byte = 0;
        edited.getChar(&byte);
        edited.seek(3000);
        edited.putChar(static_cast<char>(byte ^ 0x01));
    }
    // Recorded to show that the refused load does not touch the buffer.
    const std::uint8_t flash = station.images.FlashImage[0x10];
    QString refused;
    script.Then([&](QWidget* modal) {
        ChooseFile(modal, programmers.Home() + QStringLiteral("edited.pmw"));
    });
    script.Then([&](QWidget* modal) {
        refused = MessageText(modal);
        Click(modal, QMessageBox::Ok);
    });
    window->findChild<QAction*>(QStringLiteral("LoadFromProjectFile1"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return script.Done(); }, kPatienceMs));
    QVERIFY2(refused.startsWith(QStringLiteral("Sealed job refused: signature does not match")),
        qPrintable(refused));
    QCOMPARE(
        MemoLinesWith(*window, QStringLiteral("Sealed job refused: signature does not match")), 1);
    QVERIFY(station.production.Active());
    QCOMPARE(station.production.job->signature, signature);
    QCOMPARE(station.images.FlashImage[0x10], flash);
    // No modal came up that the script did not expect, across the whole sequence.
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(QLatin1Char('\n'))));
}

// QTEST_MAIN supplies main; the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(SealedSaveTest)
#include "SealedSaveTest.moc"
