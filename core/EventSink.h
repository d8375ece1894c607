#pragma once

#include <functional>

namespace vk::core {

// The one door into the user-interface thread. Worker threads (the serial
// channel's reader and writer) hand everything over as a closure that owns
// its data; the closure then runs on the UI thread, after every closure
// posted before it, and never at the same time as any other UI work.
class EventSink
{
public:
    virtual ~EventSink() = default;
    // Callable from any thread.
    virtual void Post(std::function<void()> task) = 0;
};

} // namespace vk::core
