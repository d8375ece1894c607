#include "link/TComm.h"

#include "link/Framing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vk::link {

namespace {

// The kernel's terminal settings with a free baud rate. glibc's <termios.h>
// does not declare it and <asm/termbits.h> cannot be included next to it
// (both define struct termios), so the kernel layout is repeated here; the
// TCGETS2/TCSETS2 request codes refer to it by this name.
struct termios2
{
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
static_assert(sizeof(termios2) == 44, "kernel termios2 layout");

constexpr tcflag_t kBaudOther = 0010000; // the kernel's BOTHER: speed in c_ispeed/c_ospeed
constexpr int kInputBaudShift = 16; // the kernel's IBSHIFT: input speed bits above CBAUD

// The most bytes one OnReceiveData carries.
constexpr std::size_t kMaxReceiveBlock = 2048;
// How often the reader looks at the line-event counters while the line is idle.
constexpr int kLineEventPollMs = 100;
// While a frame is still arriving the reader sleeps until about this many of
// its bytes are left (a USB adapter's packet), and never longer than
// kLongestFrameSleepNs at a time.
constexpr std::size_t kLastPieceBytes = 64;
constexpr std::uint64_t kLongestFrameSleepNs = 25'000'000;

struct BaudCode
{
    std::uint32_t rate;
    speed_t code;
};

constexpr BaudCode kBaudCodes[] = {
    { 50, B50 },
    { 75, B75 },
    { 110, B110 },
    { 134, B134 },
    { 150, B150 },
    { 200, B200 },
    { 300, B300 },
    { 600, B600 },
    { 1200, B1200 },
    { 1800, B1800 },
    { 2400, B2400 },
    { 4800, B4800 },
    { 9600, B9600 },
    { 19200, B19200 },
    { 38400, B38400 },
    { 57600, B57600 },
    { 115200, B115200 },
    { 230400, B230400 },
    { 460800, B460800 },
    { 500000, B500000 },
    { 576000, B576000 },
    { 921600, B921600 },
    { 1000000, B1000000 },
    { 1152000, B1152000 },
    { 1500000, B1500000 },
    { 2000000, B2000000 },
    { 2500000, B2500000 },
    { 3000000, B3000000 },
    { 3500000, B3500000 },
    { 4000000, B4000000 },
};

const BaudCode* FindBaudByRate(std::uint32_t rate)
{
    const auto found = std::find_if(std::begin(kBaudCodes), std::end(kBaudCodes),
        [rate](const BaudCode& entry) { return entry.rate == rate; });
    return found == std::end(kBaudCodes) ? nullptr : found;
}

std::uint32_t RateOfBaudCode(speed_t code)
{
    const auto found = std::find_if(std::begin(kBaudCodes), std::end(kBaudCodes),
        [code](const BaudCode& entry) { return entry.code == code; });
    return found == std::end(kBaudCodes) ? 0 : found->rate;
}

tcflag_t DataBitsFlag(TByteSize size)
{
    switch (size) {
    case TByteSize::_5:
        return CS5;
    case TByteSize::_6:
        return CS6;
    case TByteSize::_7:
        return CS7;
    case TByteSize::_8:
        break;
    }
    return CS8;
}

// Nanoseconds one character takes on the line: start bit, data bits, parity
// bit and stop bits (1.5 runs as 2 here, as CSTOPB sends it). 0 when the rate
// is not known.
std::uint32_t CharacterTimeNs(const CommSettings& s, std::uint32_t rate)
{
    if (rate == 0)
        return 0;
    const std::uint64_t bits = 1 + (5 + static_cast<int>(s.ByteSize)) + (s.Parity == TParity::None ? 0 : 1)
        + (s.StopBits == TStopBits::_1 ? 1 : 2);
    return static_cast<std::uint32_t>(bits * 1'000'000'000 / rate);
}

tcflag_t ParityFlags(TParity parity)
{
    switch (parity) {
    case TParity::Odd:
        return PARENB | PARODD;
    case TParity::Even:
        return PARENB;
    case TParity::Mark:
        return PARENB | CMSPAR | PARODD;
    case TParity::Space:
        return PARENB | CMSPAR;
    case TParity::None:
        break;
    }
    return 0;
}

bool ReadLineEventCounts(int port, LineEventCounts& counts)
{
    serial_icounter_struct raw {};
    if (::ioctl(port, TIOCGICOUNT, &raw) != 0)
        return false;
    counts.bufferOverrun = static_cast<std::uint32_t>(raw.buf_overrun);
    counts.overrun = static_cast<std::uint32_t>(raw.overrun);
    counts.parity = static_cast<std::uint32_t>(raw.parity);
    counts.framing = static_cast<std::uint32_t>(raw.frame);
    counts.breaks = static_cast<std::uint32_t>(raw.brk);
    counts.carrierDetect = static_cast<std::uint32_t>(raw.dcd);
    counts.ring = static_cast<std::uint32_t>(raw.rng);
    return true;
}

// The speed the driver reports: TCGETS2 gives any rate, the termios speed
// code only the standard ones. 0 when neither can tell.
std::uint32_t ReadDriverSpeed(int port)
{
    termios2 current2 {};
    if (::ioctl(port, TCGETS2, &current2) == 0)
        return current2.c_ospeed;
    termios current {};
    if (::tcgetattr(port, &current) == 0)
        return RateOfBaudCode(::cfgetospeed(&current));
    return 0;
}

void Signal(int eventFd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(eventFd, &one, sizeof one);
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

bool LineSpeedMismatch(std::uint32_t requested, std::uint32_t measured)
{
    if (measured == 0)
        return false;
    const std::uint64_t difference = measured > requested ? measured - requested : requested - measured;
    return difference * 50 > requested;
}

bool EndsWithFrameDelimiter(std::span<const std::uint8_t> chunk)
{
    std::size_t fill = 0;
    while (fill < chunk.size() && chunk[chunk.size() - 1 - fill] == kFillByte) {
        if (++fill > kFillBytes)
            return false;
    }
    return fill < chunk.size() && chunk[chunk.size() - 1 - fill] == kFrameEnd;
}

std::uint32_t ReceiveErrorMask(const LineEventCounts& before, const LineEventCounts& after)
{
    std::uint32_t mask = 0;
    if (after.bufferOverrun != before.bufferOverrun)
        mask |= kCommErrorBufferOverrun;
    if (after.overrun != before.overrun)
        mask |= kCommErrorOverrun;
    if (after.parity != before.parity)
        mask |= kCommErrorParity;
    if (after.framing != before.framing)
        mask |= kCommErrorFraming;
    if (after.breaks != before.breaks)
        mask |= kCommErrorBreak;
    return mask;
}

std::uint32_t ModemChangeMask(const LineEventCounts& before, const LineEventCounts& after)
{
    std::uint32_t mask = 0;
    if (after.carrierDetect != before.carrierDetect)
        mask |= kModemCarrierDetect;
    if (after.ring != before.ring)
        mask |= kModemRing;
    return mask;
}

TComm::TComm(vk::core::EventSink& sink, CommSettings settings)
    : sink_(sink)
    , settings_(std::move(settings))
    , liveness_(std::make_shared<Liveness>(Liveness { this }))
{ }

TComm::~TComm()
{
    ClosePort();
}

bool TComm::IsTimeout(std::uint32_t CommSettings::*field)
{
    return field == &CommSettings::ReadIntervalTimeout
        || field == &CommSettings::ReadTotalTimeoutMultiplier
        || field == &CommSettings::ReadTotalTimeoutConstant
        || field == &CommSettings::WriteTotalTimeoutMultiplier
        || field == &CommSettings::WriteTotalTimeoutConstant;
}

void TComm::OpenPort()
{
    if (IsOpen())
        throw ECommsError("This serial port already opened");

    const std::string& name = settings_.CommName;
    const std::string path = name.find('/') != std::string::npos ? name : "/dev/" + name;
    port_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The lock is what keeps a second program (or channel) off the port:
    // TIOCEXCL below does not hold against root.
    if (port_ < 0 || ::flock(port_, LOCK_EX | LOCK_NB) != 0) {
        ReleasePort();
        throw ECommsError("Error opening serial port:" + name);
    }
    termios current {};
    if (!::isatty(port_) || ::tcgetattr(port_, &current) != 0) {
        ReleasePort();
        throw ECommsError("File handle is not a comm handle ");
    }
    // Also keeps ordinary users out; failure changes nothing. A flag that is
    // already set belongs to whoever set it, and stays when this closes.
    int excludedAlready = 0;
    if (::ioctl(port_, TIOCGEXCL, &excludedAlready) != 0)
        excludedAlready = 0;
    exclusiveSet_ = excludedAlready == 0 && ::ioctl(port_, TIOCEXCL) == 0;
    // Driver queue sizes are fixed on Linux: there is nothing to set up.
    ::tcflush(port_, TCIOFLUSH);

    sendDataEmpty_ = true;
    portLost_ = false;
    stopRequested_ = false;
    session_ = ++lastSession_;
    liveness_->liveSession = session_;
    ApplyTimeouts();
    ApplyLineSettings();
    frameProgress_.Reset();

    stopSignal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    dataSignal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopSignal_ < 0 || dataSignal_ < 0) {
        ReleasePort();
        throw ECommsError("Unable to create event");
    }
    try {
        reader_ = std::thread(&TComm::ReadLoop, this);
    } catch (const std::system_error&) {
        ReleasePort();
        throw ECommsError("Unable to create read thread");
    }
    try {
        {
            std::lock_guard lock(writeMutex_);
            writerEnded_ = false;
        }
        writer_ = std::thread(&TComm::WriteLoop, this);
    } catch (const std::system_error&) {
        SignalStop();
        reader_.join();
        ReleasePort();
        throw ECommsError("Unable to create write thread");
    }
}

void TComm::ClosePort()
{
    if (!IsOpen())
        return;
    SignalStop();
    reader_.join();
    writer_.join();
    ::tcflush(port_, TCIOFLUSH);
    ReleasePort();
}

void TComm::ReleasePort()
{
    liveness_->liveSession = 0;
    if (port_ >= 0) {
        // The flag outlives this descriptor on some drivers (a pty slave
        // keeps it while its master is open).
        if (exclusiveSet_)
            ::ioctl(port_, TIOCNXCL);
        ::flock(port_, LOCK_UN);
    }
    exclusiveSet_ = false;
    CloseIfOpen(port_);
    CloseIfOpen(stopSignal_);
    CloseIfOpen(dataSignal_);
    std::lock_guard lock(writeMutex_);
    writeQueue_.clear();
    writerEnded_ = true;
    sendDataEmpty_ = true;
}

void TComm::SignalStop()
{
    stopRequested_ = true;
    Signal(stopSignal_);
}

bool TComm::SendData(const std::uint8_t* bytes, std::uint16_t length)
{
    if (!IsOpen() || portLost_ || length == 0)
        return false;
    {
        std::lock_guard lock(writeMutex_);
        if (writerEnded_)
            return false;
        writeQueue_.emplace_back(bytes, bytes + length);
        sendDataEmpty_ = false;
    }
    Signal(dataSignal_);
    return true;
}

void TComm::ApplyTimeouts()
{
    // Only the interval time-out has a meaning here: it is the reader's
    // quiet interval. The total time-outs are stored and reported but have
    // no effect (reads and writes never block a caller).
    quietIntervalMs_ = std::min<std::uint32_t>(settings_.ReadIntervalTimeout, INT_MAX);
}

// How the settings map onto the terminal:
//   ByteSize, Parity (Mark/Space through CMSPAR), StopBits (1.5 and 2 both
//   give CSTOPB), ParityCheck (INPCK), Outx_CtsFlow or RtsHandshake
//   (CRTSCTS, which covers both directions), Outx_XonXoffFlow (IXON),
//   Inx_XonXoffFlow (IXOFF), XonChar/XoffChar (VSTART/VSTOP), BaudRate,
//   and DtrControl/RtsControl as the modem lines.
// No POSIX equivalent, stored and reported only: Outx_DsrFlow,
//   DsrSensitivity, TxContinueOnXoff, ReplaceWhenParityError, ReplacedChar
//   (the driver hands a byte with a parity error over as 0), IgnoreNullChar,
//   XonLimit, XoffLimit.
void TComm::ApplyLineSettings()
{
    const CommSettings& s = settings_;
    termios tio {};
    if (::tcgetattr(port_, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | DataBitsFlag(s.ByteSize) | ParityFlags(s.Parity);
    if (s.StopBits != TStopBits::_1)
        tio.c_cflag |= CSTOPB;
    if (s.Outx_CtsFlow || s.RtsControl == TRtsControl::RtsHandshake)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    if (s.ParityCheck)
        tio.c_iflag |= INPCK;
    if (s.Outx_XonXoffFlow)
        tio.c_iflag |= IXON;
    if (s.Inx_XonXoffFlow)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = s.XonChar;
    tio.c_cc[VSTOP] = s.XoffChar;
    // Reads never wait: the reader polls and times the quiet interval itself.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (const BaudCode* baud = FindBaudByRate(s.BaudRate)) {
        ::cfsetispeed(&tio, baud->code);
        ::cfsetospeed(&tio, baud->code);
        ::tcsetattr(port_, TCSANOW, &tio);
    } else {
        // No constant for this rate: hand the number itself to the driver.
        termios2 withRate {};
        if (::ioctl(port_, TCGETS2, &withRate) == 0) {
            withRate.c_iflag = tio.c_iflag;
            withRate.c_oflag = tio.c_oflag;
            withRate.c_lflag = tio.c_lflag;
            withRate.c_cflag = tio.c_cflag & ~(CBAUD | (CBAUD << kInputBaudShift));
            withRate.c_cflag |= kBaudOther | (kBaudOther << kInputBaudShift);
            std::copy_n(tio.c_cc, std::size(withRate.c_cc), withRate.c_cc);
            withRate.c_ispeed = s.BaudRate;
            withRate.c_ospeed = s.BaudRate;
            ::ioctl(port_, TCSETS2, &withRate);
        }
    }
    SetModemLines();
    actualBaudRate_ = speedReader_ ? speedReader_(port_) : ReadDriverSpeed(port_);
    characterTimeNs_ = CharacterTimeNs(s, actualBaudRate_ != 0 ? actualBaudRate_ : s.BaudRate);
    if (LineSpeedMismatch(s.BaudRate, actualBaudRate_)) {
        PostEvent([rate = actualBaudRate_](TComm& comm) {
            if (comm.OnLineSpeedMismatch)
                comm.OnLineSpeedMismatch(comm, rate);
        });
    }
}

void TComm::SetModemLines()
{
    // A pseudo-terminal has no modem lines and answers ENOTTY: nothing to do.
    // DtrHandshake (no DTR flow control on Linux) raises DTR like DtrEnable;
    // RtsTransmissionAvailable (RTS only while sending; RS-485 mode is driver
    // specific) raises RTS like RtsEnable. With RtsHandshake the driver
    // drives RTS itself.
    int dtr = TIOCM_DTR;
    ::ioctl(port_, settings_.DtrControl == TDtrControl::DtrDisable ? TIOCMBIC : TIOCMBIS, &dtr);
    if (settings_.RtsControl != TRtsControl::RtsHandshake) {
        int rts = TIOCM_RTS;
        ::ioctl(port_, settings_.RtsControl == TRtsControl::RtsDisable ? TIOCMBIC : TIOCMBIS, &rts);
    }
}

void TComm::PostEvent(std::function<void(TComm&)> deliver)
{
    sink_.Post([liveness = std::weak_ptr<Liveness>(liveness_), session = session_,
                   deliver = std::move(deliver)] {
        const auto alive = liveness.lock();
        if (alive && alive->liveSession == session)
            deliver(*alive->owner);
    });
}

void TComm::ReportPortLost()
{
    // Both threads may notice the loss; the owner hears of it once.
    if (!portLost_.exchange(true)) {
        PostEvent([](TComm& comm) {
            if (comm.OnRequestHangup)
                comm.OnRequestHangup(comm);
        });
    }
    SignalStop();
}

void TComm::ReadLoop()
{
    LineEventCounts counts;
    // Real UARTs and USB adapters count line errors and modem changes; a
    // pseudo-terminal does not, and then there is nothing to look at
    // between arrivals.
    const bool countsAvailable = ReadLineEventCounts(port_, counts);
    while (!stopRequested_) {
        pollfd fds[2] = { { port_, POLLIN, 0 }, { stopSignal_, POLLIN, 0 } };
        if (::poll(fds, 2, countsAvailable ? kLineEventPollMs : -1) < 0) {
            if (errno == EINTR)
                continue;
            ReportPortLost();
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (countsAvailable)
            PostLineEvents(counts);
        if (fds[0].revents & POLLIN) {
            if (!GatherAndPost())
                return;
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            ReportPortLost();
            return;
        }
    }
}

// Reads what has arrived and keeps reading until the bytes end a frame, the
// line has been quiet for the interval or a full block is gathered, then
// posts the bytes. An answer thus reaches the UI thread as soon as its
// closing delimiter is in, while a stream without delimiters still goes over
// in blocks, never byte by byte. Called when poll reported data, so a read
// of 0 bytes means the far end vanished. Returns false when the reader must
// end.
bool TComm::GatherAndPost()
{
    std::vector<std::uint8_t> bytes(kMaxReceiveBlock);
    std::size_t filled = 0;
    bool lost = false;
    for (;;) {
        const ssize_t count = ::read(port_, bytes.data() + filled, bytes.size() - filled);
        if (count > 0) {
            frameProgress_.Feed(std::span(bytes.data() + filled, static_cast<std::size_t>(count)));
            filled += static_cast<std::size_t>(count);
            if (filled == bytes.size() || EndsWithFrameDelimiter(std::span(bytes.data(), filled)))
                break;
            if (!SleepWhileFrameArrives(bytes.size() - filled))
                return false; // closing
        } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            lost = true;
            break;
        }
        // Read again only once poll announces something: a read without
        // data returns 0, the same as a vanished far end.
        pollfd fds[2] = { { port_, POLLIN, 0 }, { stopSignal_, POLLIN, 0 } };
        int ready;
        do
            ready = ::poll(fds, 2, static_cast<int>(quietIntervalMs_.load()));
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            break;
        if (ready < 0) {
            lost = true;
            break;
        }
        if (fds[1].revents != 0)
            return false; // closing: whatever was gathered is not wanted any more
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLIN)) {
            lost = true;
            break;
        }
    }
    if (filled > 0) {
        bytes.resize(filled);
        PostEvent([bytes = std::move(bytes)](TComm& comm) {
            if (comm.OnReceiveData)
                comm.OnReceiveData(comm, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
        });
    }
    if (lost)
        ReportPortLost();
    return !lost;
}

// Sleeps while the frame in progress is known to need more bytes than the
// last piece and none are waiting: they cannot arrive faster than the line
// carries them, so waking for each piece the adapter hands over would only
// cost time. The sleep ends about one piece before the frame (or the room
// left in the block) is due, so the frame's end is read as soon as it comes.
// Returns false when the channel is closing.
bool TComm::SleepWhileFrameArrives(std::size_t room)
{
    const std::size_t ahead = std::min(frameProgress_.BytesToFrameEnd(), room);
    const std::uint64_t characterNs = characterTimeNs_;
    if (ahead <= kLastPieceBytes || characterNs == 0)
        return true;
    int waiting = 0;
    if (::ioctl(port_, FIONREAD, &waiting) != 0 || waiting > 0)
        return true;
    const std::uint64_t sleepNs = std::min((ahead - kLastPieceBytes) * characterNs, kLongestFrameSleepNs);
    const timespec interval { 0, static_cast<long>(sleepNs) };
    pollfd stop { stopSignal_, POLLIN, 0 };
    return ::ppoll(&stop, 1, &interval, nullptr) <= 0 || stop.revents == 0;
}

void TComm::PostLineEvents(LineEventCounts& counts)
{
    LineEventCounts now;
    if (!ReadLineEventCounts(port_, now))
        return;
    const std::uint32_t errors = ReceiveErrorMask(counts, now);
    const std::uint32_t modem = ModemChangeMask(counts, now);
    counts = now;
    if (errors != 0) {
        PostEvent([errors](TComm& comm) {
            if (comm.OnReceiveError)
                comm.OnReceiveError(comm, errors);
        });
    }
    if (modem != 0) {
        PostEvent([modem](TComm& comm) {
            if (comm.OnModemStateChange)
                comm.OnModemStateChange(comm, modem);
        });
    }
}

void TComm::WriteLoop()
{
    WriteUntilEnd();
    // From here on nothing queued would be written: SendData refuses.
    std::lock_guard lock(writeMutex_);
    writerEnded_ = true;
    writeQueue_.clear();
    sendDataEmpty_ = true;
}

void TComm::WriteUntilEnd()
{
    while (!stopRequested_) {
        std::vector<std::uint8_t> block;
        {
            std::lock_guard lock(writeMutex_);
            if (!writeQueue_.empty()) {
                block = std::move(writeQueue_.front());
                writeQueue_.pop_front();
            }
        }
        if (block.empty()) {
            if (!WaitForData())
                return;
            continue;
        }
        switch (WriteBlock(block)) {
        case WriteResult::Written:
            break;
        case WriteResult::Stopped:
            return;
        case WriteResult::Lost:
            ReportPortLost();
            return;
        }
        bool ranEmpty = false;
        {
            std::lock_guard lock(writeMutex_);
            if (writeQueue_.empty()) {
                sendDataEmpty_ = true;
                ranEmpty = true;
            }
        }
        if (ranEmpty) {
            PostEvent([](TComm& comm) {
                if (comm.OnSendDataEmpty)
                    comm.OnSendDataEmpty(comm);
            });
        }
    }
}

// Sleeps until SendData queues something (true) or the threads must end
// (false). A wait that fails leaves the channel unable to write: the owner
// hears of it as a hang-up.
bool TComm::WaitForData()
{
    for (;;) {
        pollfd fds[2] = { { dataSignal_, POLLIN, 0 }, { stopSignal_, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ReportPortLost();
            return false;
        }
        if (fds[1].revents != 0)
            return false;
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            ReportPortLost();
            return false;
        }
        std::uint64_t pending = 0;
        [[maybe_unused]] const auto drained = ::read(dataSignal_, &pending, sizeof pending);
        return true;
    }
}

TComm::WriteResult TComm::WriteBlock(const std::vector<std::uint8_t>& block)
{
    std::size_t done = 0;
    while (done < block.size()) {
        const ssize_t count = ::write(port_, block.data() + done, block.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN)
            return WriteResult::Lost;
        // The driver's buffer is full: wait for room.
        pollfd fds[2] = { { port_, POLLOUT, 0 }, { stopSignal_, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return WriteResult::Lost;
        }
        if (fds[1].revents != 0)
            return WriteResult::Stopped;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return WriteResult::Lost;
    }
    return WriteResult::Written;
}

} // namespace vk::link
