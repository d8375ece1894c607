#pragma once

#include "app/RemoteSession.h"
#include "app/StationApp.h"
#include "core/EventSink.h"
#include "core/Station.h"
#include "link/RemoteListener.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vk::app {

// The station's remote control, the same for the window and for
// vkgen-job serve: the socket on a thread of its own (link::RemoteListener)
// and the line protocol on the UI thread (RemoteSession).
class RemoteControl final : private RemoteReplies
{
public:
    RemoteControl(StationApp& app, core::Station& station, core::EventSink& events);
    ~RemoteControl() override;

    // Listens at listen (the command line's --listen) or, without it, at
    // "Listen=" of the [Remote] section of ConfigVkg.ini in appDir; with
    // neither the remote control stays off. An address reachable from
    // other machines needs "Token=" in that section. The memo says
    // "Remote control: ADDR", or why the station does not listen, which is
    // returned too (empty when it listens or stays off).
    std::string Start(const std::string& listen);
    bool Listening() const { return listener_ != nullptr; }
    // Where it listens (the port the system chose for port 0).
    const link::RemoteAddress& Address() const { return listener_->Bound(); }

private:
    void Reply(const std::string& line) override;
    void Hangup() override;

    StationApp& app_;
    core::Station& station_;
    core::EventSink& events_;
    std::unique_ptr<RemoteSession> session_;
    // Declared after the session: its thread stops, and its queued events
    // are dropped, before the session goes.
    std::unique_ptr<link::RemoteListener> listener_;
    std::uint64_t connection_ = 0; // the controller the session talks to; 0: none
};

} // namespace vk::app
