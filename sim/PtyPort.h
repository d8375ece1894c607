#pragma once

#include <string>

namespace vk::sim {

// One pseudo-terminal: the stand-in keeps the master side; the station opens
// the slave side by its path like any serial port. The stand-in also holds
// the slave open itself, so the master neither hangs up nor loses its line
// settings while the station closes and reopens the port between searches.
class PtyPort
{
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(PtyPort&& other) noexcept;
    PtyPort& operator=(PtyPort&& other) noexcept;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // Opens a new pty in raw mode with a non-blocking master. False with a
    // message naming the failing step.
    bool Open(std::string& error);
    // Closes both sides: whoever has the slave open sees a hang-up.
    void Close();

    bool IsOpen() const { return master_ >= 0; }
    int Master() const { return master_; }
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    int heldSlave_ = -1;
    std::string path_;
};

} // namespace vk::sim
