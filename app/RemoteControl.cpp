/*
 * Joins the socket listener to the line-protocol session. Start chooses the address, builds the
 * session with this object as its reply channel, and builds the listener with handlers for
 * connect, line and disconnect. Only the connection recorded in connection_ is served. Replies and
 * hang-ups from the session go back through Reply and Hangup to that connection.
 */
#include "app/RemoteControl.h"

#include "data/FileResult.h"
#include "link/PortList.h"

namespace vk::app {

RemoteControl::RemoteControl(StationApp& app, core::Station& station, core::EventSink& events)
    : app_(app)
    , station_(station)
    , events_(events)
{ }

RemoteControl::~RemoteControl() = default;

std::string RemoteControl::Start(const std::string& listen)
{
    std::string text;
    const std::string settingsPath = station_.shared.appDir + "ConfigVkg.ini";
    // A missing file is no settings.
    data::ReadWholeFile(settingsPath, text);
    const link::RemoteSettings settings = link::ReadRemoteSettings(text);
    // An address given on the command line wins over the settings file's Listen= value. When both
    // are empty, the control stays off and nothing is logged.
    const std::string wanted = listen.empty() ? settings.listen : listen;
    if (wanted.empty())
        return {};
    std::string error;
    const std::optional<link::RemoteAddress> address = link::ParseRemoteAddress(wanted, error);
    // Logs why the control is off and returns the same text to the caller.
    auto refuse = [this](const std::string& why) {
        core::LogMessage(station_, "Remote control off: " + why + ".");
        return why;
    };
    if (!address)
        return refuse(error);
    // The session talks back through this object's Reply and Hangup, which send to the current
    // connection.
    RemoteReplies& replies = *this;
    session_ = std::make_unique<RemoteSession>(app_, station_, replies, settings.token);
    listener_ = std::make_unique<link::RemoteListener>(events_,
        link::RemoteListener::Handlers { [this](std::uint64_t connection, const std::string& peer) {
                                            // Each new connection becomes the current one and
                                            // resets the session. After that, lines from an
                                            // earlier connection are ignored by the line handler.
                                            connection_ = connection;
                                            session_->Connected(peer);
                                        },
            [this](std::uint64_t connection, std::string line) {
                if (connection == connection_)
                    session_->Receive(std::move(line));
            },
            [this](std::uint64_t connection) {
                // A disconnect from a connection that is no longer current leaves the session
                // alone.
                if (connection != connection_)
                    return;
                connection_ = 0;
                session_->Disconnected();
            } });
    // Listen is told whether no token is configured. A non-empty reason means it failed: the
    // listener and then the session are dropped, so Listening() reports false.
    if (const std::string why = listener_->Listen(*address, settings.token.empty()); !why.empty()) {
        listener_.reset();
        session_.reset();
        return refuse(why);
    }
    core::LogMessage(station_, "Remote control: " + listener_->Bound().Text());
    return {};
}

void RemoteControl::Reply(const std::string& line)
{
    // Before Start succeeds, or after it fails, there is no listener and replies go nowhere.
    if (listener_)
        listener_->Send(connection_, line);
}

void RemoteControl::Hangup()
{
    if (listener_)
        listener_->Close(connection_);
}

} // namespace vk::app
