#pragma once

#include "forms/GenMainXVS.h"
#include "sim/SimServer.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace vk::formstest {

// Generous: a pty round trip can stall 100 ms on a busy machine.
constexpr int kPatienceMs = 30000;

// N programmers as vkgen-sim makes them.
sim::ServerSetup Programmers(int count);

// Simulated programmers on pseudo-terminals, served by a thread of this
// process, and a program directory (VKGEN_HOME) with a ConfigVkg.ini that
// lists them and a firmware file of the programmers' own version, so no
// programmer is upgraded and no "not found" box appears.
class SimulatedProgrammers
{
public:
    explicit SimulatedProgrammers(sim::ServerSetup setup);
    ~SimulatedProgrammers();

    QString Home() const { return home_.path() + QLatin1Char('/'); }
    sim::SimServer& Server() { return *server_; }
    std::string Log() const { return log_.str(); }

private:
    QTemporaryDir home_;
    std::ostringstream log_;
    std::unique_ptr<sim::SimServer> server_;
    std::thread thread_;
};

// Answers the modal dialogs that open, one handler each, in order. A modal
// dialog that no handler expects is closed and recorded, so a test never
// hangs on a box it did not foresee.
class ModalScript : public QObject
{
public:
    ModalScript();
    void Then(std::function<void(QWidget*)> handler) { handlers_.push_back(std::move(handler)); }
    bool Done() const { return handlers_.empty(); }
    QStringList unexpected;

private:
    void Poll();
    QTimer timer_;
    QPointer<QWidget> handled_;
    std::deque<std::function<void(QWidget*)>> handlers_;
    bool busy_ = false;
};

// What handlers do with a modal widget.
QString MessageText(QWidget* modal);
void Click(QWidget* modal, QMessageBox::StandardButton button);
void ChooseFile(QWidget* modal, const QString& path, int filterIndex = 0);

// The window, shown, after its start-up sequence.
std::unique_ptr<forms::GenMainXVS> StartWindow(const QStringList& args = {});
bool WaitLinked(forms::GenMainXVS& window, int count);
bool WaitIdle(forms::GenMainXVS& window);

// Selects a chip through the core, as the selection dialog will.
void SelectChip(forms::GenMainXVS& window, const char* model);

// An Intel HEX file of `size` random bytes from address 0.
QString WriteHexFile(const QString& path, int size, unsigned seed);

// The memo lines that hold a text.
int MemoLinesWith(forms::GenMainXVS& window, const QString& text);

} // namespace vk::formstest
