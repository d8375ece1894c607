/*
 * Queues the closure as a Qt queued invocation on context_'s thread.
 */
#include "forms/QtEventSink.h"

#include <QMetaObject>

namespace vk::forms {

void QtEventSink::Post(std::function<void()> task)
{
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

} // namespace vk::forms
