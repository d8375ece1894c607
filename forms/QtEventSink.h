#pragma once

#include "core/EventSink.h"

#include <QObject>

namespace vk::forms {

// The EventSink of the Qt station: a closure posted from any thread runs on
// the GUI thread as a queued invocation, after every closure posted before
// it. No lock and no polling: Qt's event queue does the handing over, and a
// modal box's nested event loop runs the closures too.
class QtEventSink final : public core::EventSink
{
public:
    // Closures run on the thread of context (the GUI thread); once context
    // is destroyed, closures still queued are dropped.
    explicit QtEventSink(QObject& context)
        : context_(context)
    { }

    void Post(std::function<void()> task) override;

private:
    QObject& context_;
};

} // namespace vk::forms
