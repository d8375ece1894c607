/*
 * Creates a pseudo-terminal pair, keeps the master side non-blocking, and holds the slave side
 * open in raw mode. Open first releases anything held, then runs the POSIX steps in a fixed order.
 * Any failure closes both descriptors and reports the step together with the errno text. Moves
 * hand both descriptors over and leave the source at -1, so only one object ever closes them.
 */
#include "sim/PtyPort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace vk::sim {

PtyPort::~PtyPort()
{
    Close();
}

// The moved-from port keeps -1 in both descriptors, so its destructor's Close closes nothing.
PtyPort::PtyPort(PtyPort&& other) noexcept
    : master_(std::exchange(other.master_, -1))
    , heldSlave_(std::exchange(other.heldSlave_, -1))
    , path_(std::move(other.path_))
{ }

PtyPort& PtyPort::operator=(PtyPort&& other) noexcept
{
    // Without this check a self-move would have Close shut the very descriptors that are about to
    // be taken over.
    if (this != &other) {
        Close();
        master_ = std::exchange(other.master_, -1);
        heldSlave_ = std::exchange(other.heldSlave_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool PtyPort::Open(std::string& error)
{
    Close();
    // The message reads errno before Close runs, because close may change errno.
    auto fail = [&](const char* step) {
        error = std::string(step) + ": " + std::strerror(errno);
        Close();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return fail("posix_openpt");
    // grantpt and unlockpt must succeed before the slave name is fetched and opened; a locked
    // slave cannot be opened.
    if (grantpt(master_) != 0)
        return fail("grantpt");
    if (unlockpt(master_) != 0)
        return fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        return fail("ptsname");
    path_ = name;
    heldSlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (heldSlave_ < 0)
        return fail("open slave");
    // Raw before anything moves: a pty in cooked mode echoes and rewrites bytes.
    termios settings {};
    if (tcgetattr(heldSlave_, &settings) != 0)
        return fail("tcgetattr");
    cfmakeraw(&settings);
    if (tcsetattr(heldSlave_, TCSANOW, &settings) != 0)
        return fail("tcsetattr");
    // Only the master is made non-blocking; the held slave is never read here.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    return true;
}

void PtyPort::Close()
{
    if (heldSlave_ >= 0)
        ::close(heldSlave_);
    if (master_ >= 0)
        ::close(master_);
    // Resetting to -1 makes a second Close, or the Close at the start of Open, harmless.
    heldSlave_ = -1;
    master_ = -1;
}

} // namespace vk::sim
