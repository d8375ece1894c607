#pragma once

#include "core/EventSink.h"
#include "core/SlotChannel.h"
#include "link/CommSettings.h"
#include "link/FrameProgress.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vk::link {

// Thrown by TComm::OpenPort; what() is the text shown to the operator.
class ECommsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Bits of the OnReceiveError mask.
constexpr std::uint32_t kCommErrorBufferOverrun = 0x01; // the driver's receive buffer was full
constexpr std::uint32_t kCommErrorOverrun = 0x02; // the UART lost a character
constexpr std::uint32_t kCommErrorParity = 0x04;
constexpr std::uint32_t kCommErrorFraming = 0x08;
constexpr std::uint32_t kCommErrorBreak = 0x10;

// Bits of the OnModemStateChange mask.
constexpr std::uint32_t kModemRing = 0x04;
constexpr std::uint32_t kModemCarrierDetect = 0x08;

// The line-event counters a serial driver keeps (TIOCGICOUNT). Each only
// ever grows; a difference between two readings is an event.
struct LineEventCounts
{
    std::uint32_t bufferOverrun = 0;
    std::uint32_t overrun = 0;
    std::uint32_t parity = 0;
    std::uint32_t framing = 0;
    std::uint32_t breaks = 0;
    std::uint32_t carrierDetect = 0;
    std::uint32_t ring = 0;
};

// Whether a port runs too far from the speed it was asked for: the measured
// rate (0 when the driver cannot tell, which is not judged) is more than 2 %
// away from the requested one. Some USB bridges cannot run at 1,000,000 baud
// and settle on the nearest rate they can make.
bool LineSpeedMismatch(std::uint32_t requested, std::uint32_t measured);

// Whether a chunk of received bytes ends where a frame ends: its last frame
// delimiter is followed by nothing but fill bytes, at most as many as follow
// a frame. The reader hands such a chunk over at once instead of waiting for
// the line to go quiet. Opening and closing delimiters are the same byte;
// telling them apart would mean following every frame from the stream's
// start, and a reader that lost step (a port opened in the middle of a frame,
// line noise) would then wait on every frame. A chunk that happens to end on
// an opening delimiter costs one early, small event instead.
bool EndsWithFrameDelimiter(std::span<const std::uint8_t> chunk);

// The OnReceiveError bits for the counters that moved between two readings.
std::uint32_t ReceiveErrorMask(const LineEventCounts& before, const LineEventCounts& after);
// The OnModemStateChange bits for the counters that moved between two readings.
std::uint32_t ModemChangeMask(const LineEventCounts& before, const LineEventCounts& after);

// One serial port with a reader and a writer thread. Every method is called
// on the UI thread; the threads hand all events to the EventSink, so the
// handlers run on the UI thread too, in the order the threads posted them.
// An event still queued when ClosePort runs, or when the TComm is destroyed,
// is dropped. The only lock, writeMutex_, is shared by SendData and the
// writer thread.
//
// The open is exclusive: flock keeps other channels and programs off the
// port (also for root), TIOCEXCL keeps ordinary users' opens out. Only the
// channel that set TIOCEXCL clears it again, so a refused open or a port
// whose flag someone else set leaves the flag alone.
class TComm final : public vk::core::SlotChannel
{
public:
    explicit TComm(vk::core::EventSink& sink, CommSettings settings = {});
    ~TComm() override;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // Throws ECommsError; after a failure nothing is held.
    void OpenPort();
    // Stops both threads and releases the port; does nothing when closed.
    void ClosePort();

    bool SendData(const std::uint8_t* bytes, std::uint16_t length) override;
    bool IsOpen() const override { return port_ >= 0; }
    // True from the open until SendData queues bytes, and again once the
    // writer has written everything queued, has ended, or the port closed.
    bool SendDataEmpty() const { return sendDataEmpty_; }

    const CommSettings& Settings() const { return settings_; }
    // Stores a setting; on an open port a changed line setting or time-out
    // takes effect at once. The same value again does nothing.
    template <class T> void Set(T CommSettings::*field, std::type_identity_t<T> value);
    // Takes effect at the next OpenPort.
    void SetCommName(const std::string& name) { settings_.CommName = name; }

    // The speed the driver reports after the last line setting (0 when it
    // cannot tell); may differ from BaudRate where an adapter cannot run at
    // the asked speed. Each time the line settings are applied to an open
    // port and LineSpeedMismatch holds, OnLineSpeedMismatch is posted.
    std::uint32_t ActualBaudRate() const { return actualBaudRate_; }

    // How the speed is read back from the open port's descriptor; by
    // default from the driver (TCGETS2, else the termios speed code).
    // Replaceable to stand in for an adapter that runs at another speed.
    using SpeedReader = std::function<std::uint32_t(int port)>;
    void SetSpeedReader(SpeedReader reader) { speedReader_ = std::move(reader); }

    std::function<void(TComm&, const std::uint8_t* buffer, std::uint16_t length)> OnReceiveData;
    std::function<void(TComm&, std::uint32_t mask)> OnReceiveError;
    std::function<void(TComm&)> OnRequestHangup;
    std::function<void(TComm&, std::uint32_t mask)> OnModemStateChange;
    std::function<void(TComm&)> OnSendDataEmpty;
    // The port runs at actualRate instead of BaudRate (see ActualBaudRate).
    std::function<void(TComm&, std::uint32_t actualRate)> OnLineSpeedMismatch;

private:
    // Shared with every queued event: an event runs only while the TComm
    // exists and the open session that posted it is still the live one.
    // Read and written on the UI thread only.
    struct Liveness
    {
        TComm* owner;
        std::uint64_t liveSession = 0;
    };
    enum class WriteResult { Written, Stopped, Lost };

    static bool IsTimeout(std::uint32_t CommSettings::*field);
    template <class T> static bool IsTimeout(T CommSettings::*) { return false; }

    void ApplyLineSettings();
    void ApplyTimeouts();
    void SetModemLines();
    void ReleasePort();
    void SignalStop();

    // Worker threads.
    void ReadLoop();
    bool GatherAndPost();
    bool SleepWhileFrameArrives(std::size_t room);
    void PostLineEvents(LineEventCounts& counts);
    void WriteLoop();
    void WriteUntilEnd();
    bool WaitForData();
    WriteResult WriteBlock(const std::vector<std::uint8_t>& block);
    void ReportPortLost();
    void PostEvent(std::function<void(TComm&)> deliver);

    vk::core::EventSink& sink_;
    CommSettings settings_;
    std::uint32_t actualBaudRate_ = 0;
    SpeedReader speedReader_;
    std::shared_ptr<Liveness> liveness_;
    std::uint64_t lastSession_ = 0;
    std::uint64_t session_ = 0; // fixed while the threads run

    int port_ = -1;
    bool exclusiveSet_ = false; // this channel set TIOCEXCL on port_
    int stopSignal_ = -1; // eventfd: readable once the threads must end
    int dataSignal_ = -1; // eventfd: the writer's "new data queued"
    std::thread reader_;
    std::thread writer_;
    std::atomic<bool> stopRequested_ { false };
    std::atomic<bool> portLost_ { false };
    std::atomic<bool> sendDataEmpty_ { true };
    std::atomic<std::uint32_t> quietIntervalMs_ { 0 };
    std::atomic<std::uint32_t> characterTimeNs_ { 0 }; // one character on the line; 0: unknown
    FrameProgress frameProgress_; // the reader's alone while it runs

    std::mutex writeMutex_; //!< Protects writeQueue_, writerEnded_ and setting sendDataEmpty_ with them.
    std::deque<std::vector<std::uint8_t>> writeQueue_;
    bool writerEnded_ = true; // no writer thread takes from writeQueue_
};

template <class T> void TComm::Set(T CommSettings::*field, std::type_identity_t<T> value)
{
    static_assert(!std::is_same_v<T, std::string>, "use SetCommName");
    if (settings_.*field == value)
        return;
    settings_.*field = value;
    if (!IsOpen())
        return;
    if (IsTimeout(field))
        ApplyTimeouts();
    else
        ApplyLineSettings();
}

} // namespace vk::link
