/*
 * Runs the remote line protocol on the UI thread. Receive queues each line, and HandleQueued hands
 * the lines one at a time to Handle. Handle checks the text, looks the command up in the Commands
 * table, applies the authorisation, busy and project checks, and calls the handler. An operation
 * command clicks the window's button and collects the slots it starts from the operation watch. It
 * then answers #ACK, a #SLOT line per awaited slot as each ends, and #OK or #FAIL once none are
 * left. Connected and Disconnected reset the per-controller state: run_, queued_, collecting_ and
 * awaitingReservation_.
 */
#include "app/RemoteSession.h"

#include "app/SealedJobMode.h"

#include "app/ProjectCommands.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "core/Version.h"
#include "data/ProjectFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace vk::app {

namespace {

// Turns zero-based slots into the names the controller sees, for example {0, 2} becomes "C1,C3".
// An empty list gives an empty string.
std::string SlotList(const std::vector<int>& slots)
{
    std::string list;
    for (const int slot : slots)
        list += (list.empty() ? "C" : ",C") + std::to_string(slot + 1);
    return list;
}

} // namespace

RemoteSession::RemoteSession(
    StationApp& app, core::Station& station, RemoteReplies& replies, std::string token)
    : app_(app)
    , station_(station)
    , replies_(replies)
    , token_(std::move(token))
{
    // The three callbacks feed Started, Ended and ReservationDecided. The destructor installs
    // empty ones, so no callback reaches a destroyed session.
    app_.WatchOperations({ [this](int slot) { Started(slot); },
        [this](int slot, const records::TraceRecord& record) { Ended(slot, record); },
        [this] { ReservationDecided(); } });
}

RemoteSession::~RemoteSession()
{
    app_.WatchOperations({});
}

void RemoteSession::Connected(const std::string& peer)
{
    connected_ = true;
    // With no configured token, a controller is authorised as soon as it connects.
    authorised_ = token_.empty();
    // A new controller never inherits an earlier one's run, queued lines or pending reservation.
    run_.reset();
    queued_.clear();
    collecting_ = awaitingReservation_ = false;
    core::LogMessage(station_, "Remote controller connected from " + peer + ".");
}

void RemoteSession::Disconnected()
{
    // A second disconnect, or one after Quit, does nothing and logs nothing.
    if (!connected_)
        return;
    connected_ = false;
    authorised_ = false;
    run_.reset();
    queued_.clear();
    collecting_ = awaitingReservation_ = false;
    core::LogMessage(station_,
        core::JobLocked(station_) ? "Remote controller disconnected; the running operations go on."
                                  : "Remote controller disconnected.");
}

void RemoteSession::Receive(std::string line)
{
    if (!connected_)
        return;
    // Removes one trailing CR, so a line ending in CRLF reads the same as one ending in LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    queued_.push_back(std::move(line));
    HandleQueued();
}

void RemoteSession::HandleQueued()
{
    // A box shown by the command at hand runs the event loop, and a command
    // may wait for its serial numbers: the line waits until that command
    // has its first reply.
    if (handling_ || awaitingReservation_)
        return;
    // The loop also stops when a handler starts waiting for a reservation, or when Quit clears
    // connected_. The remaining lines stay queued for ReservationDecided or are dropped.
    while (connected_ && !awaitingReservation_ && !queued_.empty()) {
        const std::string next = std::move(queued_.front());
        queued_.pop_front();
        // handling_ stops a nested Receive, arriving while a box runs the event loop, from
        // starting a second command in the middle of this one.
        handling_ = true;
        Handle(next);
        handling_ = false;
    }
}

void RemoteSession::Say(const std::string& line)
{
    if (connected_)
        replies_.Reply(line);
}

void RemoteSession::Nack(const std::string& reason, const std::string& text)
{
    // For example Nack("BUSY", "C2 running: ...") sends "#NACK BUSY C2 running: ...".
    Say("#NACK " + reason + " " + text);
}

void RemoteSession::Handle(const std::string& line)
{
    // The checks run in this order: length, then UTF-8, then control bytes. Only then is an empty
    // line ignored without a reply.
    if (line.size() > kMaxLine) {
        core::LogMessage(station_,
            core::Format("Remote: a line longer than %u bytes refused.", unsigned { kMaxLine }));
        return Nack(
            "LINE_TOO_LONG", core::Format("lines end within %u bytes", unsigned { kMaxLine }));
    }
    if (!core::IsUtf8(line)) {
        core::LogMessage(station_, "Remote: a line that is not UTF-8 refused.");
        return Nack("NOT_UTF8", "lines are UTF-8 text");
    }
    // A control byte (a NUL, a CR inside the line, a TAB, DEL) is never part
    // of a command or its argument: a path cut at a NUL or a name that shows
    // other than it reads would reach the job under another name.
    if (const auto control = std::find_if(line.begin(), line.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
        control != line.end()) {
        // The position is reported from 1, so a TAB in "AB\tC" is at byte 3.
        const unsigned byte = static_cast<unsigned char>(*control);
        core::LogMessage(station_,
            core::Format("Remote: a line holding the control byte 0x%0.2x refused.", byte));
        return Nack("BAD_ARGUMENT",
            core::Format("lines hold no control bytes (0x%0.2x at byte %zu)", byte,
                static_cast<std::size_t>(control - line.begin()) + 1));
    }
    if (line.empty())
        return;
    // The command is the text up to the first space, in upper case. The argument is the rest with
    // outer spaces trimmed: "#load  a b " gives "#LOAD" and "a b".
    const auto blank = line.find(' ');
    std::string command = line.substr(0, blank);
    std::transform(command.begin(), command.end(), command.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    while (!argument.empty() && argument.front() == ' ')
        argument.erase(0, 1);
    while (!argument.empty() && argument.back() == ' ')
        argument.pop_back();
    const auto found = std::find_if(Commands().begin(), Commands().end(),
        [&](const Command& c) { return command == c.name; });
    const Command* known = found == Commands().end() ? nullptr : &*found;
    // The token stays out of the memo and the log file.
    core::LogMessage(station_,
        "Remote: " + (known && known->handler == &RemoteSession::Authorise ? command + " ..." : line));

    // Before #AUTH, an unknown command gets the same NOT_AUTHORISED answer as a known one that
    // needs authorisation.
    if (!authorised_ && (!known || known->needsAuthorisation))
        return Nack("NOT_AUTHORISED", "send #AUTH TOKEN first");
    if (!known)
        return Nack(
            "UNKNOWN_COMMAND", "\"" + command + "\" is no command (docs/remote.md lists them)");
    if (!known->argument && !argument.empty())
        return Nack("BAD_ARGUMENT", command + " takes no argument");
    // A command with a whenBusy text is refused while a remote run is open or any slot is busy.
    // The text tells the controller what to do instead.
    if (known->whenBusy) {
        if (const std::string busy = BusySlots(); run_ || !busy.empty())
            return Nack("BUSY", busy + " running: " + known->whenBusy);
    }
    const core::SharedState& shared = station_.shared;
    // Needs::Chip requires a confirmed chip, and Needs::ChipAndImage requires a loaded image as
    // well.
    if (known->needs != Needs::Nothing && !shared.chipConfirmed)
        return Nack("NO_PROJECT", "no chip selected: send #LOAD PATH with a project file");
    if (known->needs == Needs::ChipAndImage && !shared.imageLoaded)
        return Nack("NO_PROJECT", "no image loaded: send #LOAD PATH with a project file");
    (this->*known->handler)(argument);
}

// Each entry holds the name, the argument placeholder (null: none), whether it needs #AUTH, what
// project state it needs, the busy text (null: allowed while busy) and the handler. The operation
// entries are instances of Operation, one per window button, with a flag saying whether the
// operation programs parts.
std::span<const RemoteSession::Command> RemoteSession::Commands()
{
    constexpr bool afterAuth = true;
    constexpr bool beforeAuth = false;
    constexpr bool programs = true; // a sealed job's checksum must have been given
    constexpr bool programsNothing = false;
    constexpr const char* waitForTheRun = "wait for its #OK or #FAIL, or send #CANCEL";
    static constexpr Command kCommands[] = {
        { "#AUTO", nullptr, afterAuth, Needs::ChipAndImage, waitForTheRun,
            &RemoteSession::Operation<&StationApp::AutoSpdBtnClick, programs> },
        { "#PROGRAM", nullptr, afterAuth, Needs::ChipAndImage, waitForTheRun,
            &RemoteSession::Operation<&StationApp::SpdBtnProgClick, programs> },
        { "#VERIFY", nullptr, afterAuth, Needs::ChipAndImage, waitForTheRun,
            &RemoteSession::Operation<&StationApp::SpdBtnVerifyClick, programsNothing> },
        { "#ERASE", nullptr, afterAuth, Needs::Chip, waitForTheRun,
            &RemoteSession::Operation<&StationApp::SpdBtnEraseClick, programsNothing> },
        { "#BLANK", nullptr, afterAuth, Needs::Chip, waitForTheRun,
            &RemoteSession::Operation<&StationApp::SpdBtnBlankChkClick, programsNothing> },
        { "#OPTION", nullptr, afterAuth, Needs::Chip, waitForTheRun,
            &RemoteSession::Operation<&StationApp::SpdBtnWrtOPBClick, programs> },
        { "#DOWNLOAD", nullptr, afterAuth, Needs::ChipAndImage, waitForTheRun,
            &RemoteSession::Operation<&StationApp::SpdBtnDownLoadClick, programs> },
        { "#LOAD", "PATH", afterAuth, Needs::Nothing, "the job may change once every slot is idle",
            &RemoteSession::Load },
        { "#SLOTS", "1,3,5", afterAuth, Needs::Nothing, waitForTheRun, &RemoteSession::Slots },
        { "#SERIAL", "ON", afterAuth, Needs::Nothing, waitForTheRun, &RemoteSession::Serial },
        { "#CHECKSUM", "HEX", afterAuth, Needs::Nothing, nullptr, &RemoteSession::Checksum },
        { "#STATUS", nullptr, afterAuth, Needs::Nothing, nullptr, &RemoteSession::Status },
        { "#CANCEL", nullptr, afterAuth, Needs::Nothing, nullptr, &RemoteSession::Cancel },
        { "#VERSION", nullptr, afterAuth, Needs::Nothing, nullptr, &RemoteSession::Version },
        { "#AUTH", "TOKEN", beforeAuth, Needs::Nothing, nullptr, &RemoteSession::Authorise },
        { "#QUIT", nullptr, beforeAuth, Needs::Nothing, nullptr, &RemoteSession::Quit },
    };
    return kCommands;
}

void RemoteSession::Version(const std::string&)
{
    Say("#ACK");
    Say(std::string("#VERSION VelkorGenKFX ") + core::kVersion);
    Say("#OK");
}

// Clearing connected_ ends the HandleQueued loop and silences Say, so queued lines after #QUIT are
// never run.
void RemoteSession::Quit(const std::string&)
{
    Say("#ACK");
    Say("#OK");
    replies_.Hangup();
    connected_ = false;
    queued_.clear();
}

std::string RemoteSession::BusySlots() const
{
    std::vector<int> busy;
    for (int slot = 0; slot < station_.shared.slotCount; ++slot)
        if (station_.shared.slots[slot].busy)
            busy.push_back(slot);
    return SlotList(busy);
}

template <void (StationApp::*click)(), bool programs>
void RemoteSession::Operation(const std::string&)
{
    const core::SharedState& shared = station_.shared;
    // Nobody may be at the screen to type it: the controller gives it.
    if (programs && ChecksumNeeded(station_))
        return Nack("CHECKSUM_NEEDED",
            "the sealed job " + station_.production.job->name
                + " needs its checksum before the first part: send #CHECKSUM HEX from the work "
                  "order");
    std::vector<int> unlinked;
    bool anySelected = false;
    bool hungUp = false;
    // Only selected slots are checked. With none selected the command is refused outright, and any
    // unlinked selected slot refuses the whole command.
    for (int slot = 0; slot < shared.slotCount; ++slot) {
        if (!app_.Selected(slot))
            continue;
        anySelected = true;
        if (!shared.slots[slot].linked) {
            unlinked.push_back(slot);
            hungUp = hungUp || app_.HungUp(slot);
        }
    }
    if (!anySelected)
        return Nack("NOT_LINKED",
            "no programmer is listed: check ConfigVkg.ini or the USB serial adapters");
    if (!unlinked.empty()) {
        // The station stays linked between commands; a port that hung up is
        // the one reason to search again.
        std::string text = SlotList(unlinked) + " not linked";
        if (hungUp) {
            app_.BitBtnFindDevClick();
            text += ": a port hung up, the station searches again; send the command again once "
                    "#STATUS lists "
                    "every slot as linked";
        } else {
            text += ": connect the programmers, or leave the slots out with #SLOTS";
        }
        return Nack("NOT_LINKED", text);
    }

    // The click runs as the window's button would; the slots it starts are
    // collected from the operation watch, and whatever ends during the
    // click is said after the first reply.
    starting_.clear();
    early_.clear();
    collecting_ = true;
    (app_.*click)();
    station_.ui.ControlsChanged();
    // When the click left serial numbers waiting for a reservation, the reply is held back.
    // Further lines stay queued until ReservationDecided answers.
    if (connected_ && station_.shared.reservationPending) {
        awaitingReservation_ = true;
        return;
    }
    AnswerOperation();
}

void RemoteSession::ReservationDecided()
{
    if (!awaitingReservation_)
        return;
    awaitingReservation_ = false;
    AnswerOperation();
    HandleQueued();
}

// If no slot started, the controller gets REFUSED. Otherwise the started slots, sorted, become the
// awaited set and #ACK goes out. Early endings are then settled in the order they came, which can
// send #OK right after #ACK.
void RemoteSession::AnswerOperation()
{
    collecting_ = false;
    if (!connected_)
        return;
    if (starting_.empty()) {
        return Nack("REFUSED",
            "no programmer was started: the station refused the command (its memo says why)");
    }
    std::sort(starting_.begin(), starting_.end());
    run_ = Run { starting_, {} };
    Say("#ACK");
    std::vector<Early> early = std::move(early_);
    early_.clear();
    for (const Early& e : early)
        Settle(e.slot, e.line, e.ok);
}

// The order is: path present, regular file, readable, checks passed, replacement allowed, opened.
// The station's project name is updated only after the open succeeds.
void RemoteSession::Load(const std::string& path)
{
    if (path.empty())
        return Nack("BAD_ARGUMENT", "#LOAD takes the path of a project file");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return Nack("BAD_ARGUMENT", "no project file \"" + path + "\"");
    // The file is read and checked once; its fault is named here, the load
    // itself only logs it.
    const CheckedJob job = CheckJobFile(station_.policy, station_.shared.appDir, path);
    if (job.result == kProjectUnreadable)
        return Nack("BAD_ARGUMENT", "cannot read \"" + path + "\"");
    if (!job.Ok())
        return Nack("BAD_ARGUMENT",
            "\"" + path + "\": " + job.message + " (code " + std::to_string(job.result) + ")");
    if (!MayReplaceJobWith(station_, job))
        return Nack("LOCKED",
            "生产模式: only another sealed job replaces the sealed job; Unlock needs the "
            "engineer's password");
    if (!OpenCheckedJob(station_, job, ResultBox::MemoOnly))
        return Nack("BAD_ARGUMENT", "\"" + path + "\" could not be loaded (the memo says why)");
    app_.Project().Set(path);
    Say("#ACK");
    Say("#OK");
}

// ALL marks every one of kMaxSlots entries. Otherwise each item must be a plain decimal number:
// "1,3" passes, while "+1", "1x", "1,,3" and a trailing "1," are refused. The last case is caught
// by the back() test, because getline yields no empty final item. A number above the listed port
// count is refused with that count.
void RemoteSession::Slots(const std::string& list)
{
    const int listed = station_.shared.slotCount;
    std::array<bool, core::kMaxSlots> selected {};
    std::string upper = list;
    std::transform(upper.begin(), upper.end(), upper.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "ALL") {
        selected.fill(true);
    } else {
        std::stringstream items(list);
        std::string item;
        bool any = false;
        while (std::getline(items, item, ',')) {
            char* end = nullptr;
            const long slot = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>(item[0]))
                || slot < 1 || slot > core::kMaxSlots)
                return Nack("BAD_ARGUMENT",
                    "#SLOTS takes ALL or slot numbers from 1 to 10 separated by commas");
            if (slot > listed)
                return Nack("BAD_ARGUMENT",
                    core::Format("slot %ld is not listed (%d ports)", slot, listed));
            selected[slot - 1] = true;
            any = true;
        }
        if (!any || list.back() == ',')
            return Nack("BAD_ARGUMENT",
                "#SLOTS takes ALL or slot numbers from 1 to 10 separated by commas");
    }
    app_.SelectSlots(selected);
    Say("#ACK");
    Say("#OK");
}

void RemoteSession::Serial(const std::string& setting)
{
    std::string upper = setting;
    std::transform(upper.begin(), upper.end(), upper.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper != "ON" && upper != "OFF")
        return Nack("BAD_ARGUMENT", "#SERIAL takes ON or OFF");
    const bool on = upper == "ON";
    // Asking for the value already set passes without the sealed-job check.
    if (on != station_.controls.ChkBoxPCSN && !core::MayChangeSealedJob(station_, "#SERIAL"))
        return Nack("LOCKED",
            "生产模式: the sealed job's serial-number settings are locked; Unlock needs the "
            "engineer's password");
    // "允许联机序列号": the project's serial numbers are written on-line.
    station_.controls.ChkBoxPCSN = on;
    station_.ui.ControlsChanged();
    Say("#ACK");
    Say("#OK");
}

void RemoteSession::Checksum(const std::string& given)
{
    // The checks run in order: a sealed job must be open, the text must parse, then the checksum
    // must match.
    if (!station_.production.job)
        return Nack(
            "BAD_ARGUMENT", "no sealed job is open: #CHECKSUM confirms a sealed job's checksum");
    if (!ParseChecksum(given))
        return Nack("BAD_ARGUMENT",
            "#CHECKSUM takes the 8 hex digits of the work order, with or without 0x");
    if (!ConfirmChecksum(station_, given))
        return Nack("CHECKSUM_MISMATCH",
            "\"" + given + "\" is not the checksum of the sealed job "
                + station_.production.job->name);
    Say("#ACK");
    Say("#OK");
}

void RemoteSession::Status(const std::string&)
{
    const core::SharedState& shared = station_.shared;
    records::Json linked = records::Json::array();
    records::Json busy = records::Json::array();
    records::Json selected = records::Json::array();
    for (int slot = 0; slot < shared.slotCount; ++slot) {
        const core::ProgrammerSlot& state = shared.slots[slot];
        if (app_.Selected(slot))
            selected.push_back(slot + 1);
        if (state.linked)
            linked.push_back(
                { { "slot", slot + 1 }, { "port", app_.Channel(slot).Settings().CommName } });
        if (state.busy) {
            const core::Gauge& gauge = station_.gauges[slot];
            busy.push_back({ { "slot", slot + 1 },
                { "progress", gauge.maxValue > 0 ? gauge.progress * 100 / gauge.maxValue : 0 } });
        }
    }
    records::Json status;
    status["linked"] = std::move(linked);
    status["busy"] = std::move(busy);
    status["selected"] = std::move(selected);
    status["project"]
        = shared.imageLoaded ? records::Json(app_.Project().Name()) : records::Json(nullptr);
    status["chip"]
        = shared.chipConfirmed ? records::Json(station_.chip.modelName) : records::Json(nullptr);
    status["serialNumbers"] = station_.controls.ChkBoxPCSN;
    Say("#ACK");
    Say("#STATUS " + records::JsonText(status));
    Say("#OK");
}

void RemoteSession::Cancel(const std::string&)
{
    // #ACK goes out before anything ends. Every busy slot among all kMaxSlots is added to the
    // awaited set, even with no remote run open. If none is busy, EndRunWhenDone sends #OK at
    // once.
    Say("#ACK");
    // Slots the window started are ended too, and named, so the controller
    // hears of every operation the cancel ends.
    if (!run_)
        run_ = Run {};
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        if (station_.shared.slots[slot].busy
            && std::find(run_->awaited.begin(), run_->awaited.end(), slot) == run_->awaited.end())
            run_->awaited.push_back(slot);
    std::sort(run_->awaited.begin(), run_->awaited.end());
    app_.CancelRunning("Remote #CANCEL");
    EndRunWhenDone();
}

void RemoteSession::Authorise(const std::string& token)
{
    // Compared in full whatever the first difference, so the time taken
    // tells nothing about where a guess goes wrong.
    std::size_t difference = token.size() ^ token_.size();
    for (std::size_t i = 0; i < std::min(token.size(), token_.size()); ++i)
        difference |= static_cast<unsigned char>(token[i] ^ token_[i]);
    if (!token_.empty() && difference != 0)
        return Nack("NOT_AUTHORISED", "wrong token");
    authorised_ = true;
    Say("#ACK");
    Say("#OK");
}

void RemoteSession::Started(int slot)
{
    if (collecting_)
        starting_.push_back(slot);
}

void RemoteSession::Ended(int slot, const records::TraceRecord& record)
{
    // During a click, the ending is kept and replayed by AnswerOperation after the #ACK.
    if (collecting_)
        return early_.push_back({ slot, RecordLine(record), record.ok });
    Settle(slot, RecordLine(record), record.ok);
}

void RemoteSession::Settle(int slot, const std::string& line, bool ok)
{
    // Slots that are not awaited, such as ones the window started outside a remote run, produce no
    // #SLOT line. Failed slots are inserted in order: with failed {0, 4}, slot 2 gives {0, 2, 4}.
    if (!run_)
        return;
    const auto awaited = std::find(run_->awaited.begin(), run_->awaited.end(), slot);
    if (awaited == run_->awaited.end())
        return;
    run_->awaited.erase(awaited);
    if (!ok)
        run_->failed.insert(std::upper_bound(run_->failed.begin(), run_->failed.end(), slot), slot);
    Say("#SLOT " + line);
    EndRunWhenDone();
}

void RemoteSession::EndRunWhenDone()
{
    if (!run_ || !run_->awaited.empty())
        return;
    // For example, with slots 0 and 2 failed this sends "#FAIL C1,C3". Resetting run_ lets the
    // next busy-checked command through.
    Say(run_->failed.empty() ? "#OK" : "#FAIL " + SlotList(run_->failed));
    run_.reset();
}

} // namespace vk::app
