#pragma once

#include "core/Clock.h"
#include "core/Ui.h"

namespace vk::core {

// A user interface that shows nothing and answers OK to every question, for
// benchmarks and fuzzing, where no operator looks on.
class SilentUi : public Ui
{
public:
    void AppendMemoLine(const std::string&) override { }
    MessageAnswer ShowMessage(
        MessageKind, const std::string&, MessageButtons, std::optional<MessageAnswer>) override
    {
        return MessageAnswer::Ok;
    }
    void GaugeChanged(int, const Gauge&) override { }
    void SetStatusPanel(int, const std::string&) override { }
};

// A clock whose texts are empty.
class SilentClock : public Clock
{
public:
    std::string LongTimeText() override { return {}; }
    std::string ShortDateText() override { return {}; }
};

} // namespace vk::core
