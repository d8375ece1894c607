#pragma once

#include "app/StationApp.h"
#include "core/Station.h"
#include "records/Trace.h"

#include <array>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vk::app {

// Where a remote session's replies go: one line each, without its line end.
class RemoteReplies
{
public:
    virtual ~RemoteReplies() = default;
    virtual void Reply(const std::string& line) = 0;
    // Ends the connection once the replies so far have gone out.
    virtual void Hangup() = 0;
};

// The remote control's line protocol for one controller at a time, fed a
// line at a time (docs/remote.md). It runs the window's own commands
// through StationApp exactly as a click does. Every command gets one first
// reply, #ACK or #NACK REASON text; an accepted command ends with #OK or
// #FAIL. An operation sends, per slot it started, "#SLOT " and the slot's
// trace record, and ends with #OK only when every one of those records
// says ok. Runs on the UI thread; no socket here.
class RemoteSession
{
public:
    // The longest line taken, without its line end.
    static constexpr std::size_t kMaxLine = 4096;

    // What a command needs of the loaded job before it runs.
    enum class Needs { Nothing, Chip, ChipAndImage };
    // One command of the protocol: everything Handle checks before it
    // calls the handler, which does the rest.
    struct Command
    {
        const char* name; // "#LOAD"
        // What the command takes, as docs/remote.md writes it ("PATH");
        // null: no argument.
        const char* argument;
        // False: answered before #AUTH has authorised the connection.
        bool needsAuthorisation;
        Needs needs;
        // The advice of the BUSY refusal while an operation runs; null: the
        // command is taken meanwhile.
        const char* whenBusy;
        void (RemoteSession::*handler)(const std::string& argument);
    };
    // Every command, in the order docs/remote.md lists them.
    static std::span<const Command> Commands();

    // token: what #AUTH must give before anything else; empty: no #AUTH
    // needed.
    RemoteSession(
        StationApp& app, core::Station& station, RemoteReplies& replies, std::string token = {});
    ~RemoteSession();
    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    // A controller connected (peer names it in the memo).
    void Connected(const std::string& peer);
    // One line without its LF; a CR before it is dropped here too.
    void Receive(std::string line);
    // The controller went away. Running operations go on; nothing more is
    // said about them.
    void Disconnected();

private:
    // The operation a command started: the slots whose end is awaited and
    // those that failed, in slot order.
    struct Run
    {
        std::vector<int> awaited;
        std::vector<int> failed;
    };
    // Handles the queued lines in order, unless a command is at hand.
    void HandleQueued();
    void Handle(const std::string& line);
    void Say(const std::string& line);
    void Nack(const std::string& reason, const std::string& text);
    // The command handlers. An operation runs click as the window's button
    // does; one that programs parts needs a sealed job's checksum first.
    template <void (StationApp::*click)(), bool programs> void Operation(const std::string&);
    void Load(const std::string& path);
    void Slots(const std::string& list);
    void Serial(const std::string& setting);
    // #CHECKSUM: the sealed job's checksum, given before its first part.
    void Checksum(const std::string& given);
    void Status(const std::string&);
    void Cancel(const std::string&);
    void Version(const std::string&);
    void Authorise(const std::string& token);
    void Quit(const std::string&);
    // The selected listed slots that are busy, as "C1,C3"; empty if none.
    std::string BusySlots() const;
    // The first reply to an operation command, once the slots it starts
    // are known.
    void AnswerOperation();
    // Operation watch: a slot's operation started or ended, or a command's
    // serial numbers came from the ledger server (or did not).
    void ReservationDecided();
    void Started(int slot);
    void Ended(int slot, const records::TraceRecord& record);
    // The slot's operation ended with its record's line: said when the run
    // awaits the slot.
    void Settle(int slot, const std::string& line, bool ok);
    // Sends #OK or #FAIL once every awaited slot has ended.
    void EndRunWhenDone();

    StationApp& app_;
    core::Station& station_;
    RemoteReplies& replies_;
    std::string token_;
    bool connected_ = false;
    bool authorised_ = false;
    // A command is being handled: a box it shows runs the event loop, and
    // lines arriving meanwhile wait their turn in queued_.
    bool handling_ = false;
    std::deque<std::string> queued_;
    // While an operation command's click runs: the slots it starts, and
    // the operations that end before its first reply is said.
    bool collecting_ = false;
    // The click waits for the ledger server's serial numbers: its slots
    // start (or it is refused) when they come; lines wait meanwhile.
    bool awaitingReservation_ = false;
    std::vector<int> starting_;
    struct Early
    {
        int slot;
        std::string line;
        bool ok;
    };
    std::vector<Early> early_;
    std::optional<Run> run_;
};

} // namespace vk::app
