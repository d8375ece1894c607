#pragma once

#include "core/Clock.h"
#include "core/Ui.h"

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vk::soak {

// The operator at the screen: keeps the memo and every box shown, and
// answers each box with one of its buttons drawn from the sequence's
// random source. A modal box keeps the event loop running while it is open,
// as the window's does.
class SoakUi : public core::Ui
{
public:
    explicit SoakUi(std::mt19937& random)
        : random_(random)
    { }

    void AppendMemoLine(const std::string& line) override { memo.push_back(line); }

    core::MessageAnswer ShowMessage(core::MessageKind, const std::string& text,
        core::MessageButtons buttons, std::optional<core::MessageAnswer>) override
    {
        boxes.push_back(text);
        if (whileOpen)
            whileOpen();
        using A = core::MessageAnswer;
        const auto pick = [this](A first, A second) { return random_() % 2 ? first : second; };
        switch (buttons) {
        case core::MessageButtons::Ok:
            return A::Ok;
        case core::MessageButtons::OkAbort:
            return pick(A::Ok, A::Abort);
        case core::MessageButtons::YesNo:
            return pick(A::Yes, A::No);
        case core::MessageButtons::OkCancel:
            return pick(A::Ok, A::Cancel);
            return pick(A::Yes, A::Abort);
        }
        return A::Ok;
    }

    void GaugeChanged(int, const core::Gauge&) override { }
    void SetStatusPanel(int, const std::string&) override { }

    std::vector<std::string> memo;
    std::vector<std::string> boxes;
    std::function<void()> whileOpen;

private:
    std::mt19937& random_;
};

// A clock whose texts stay the same, so a kept sequence's memo repeats.
class SoakClock : public core::Clock
{
public:
    std::string LongTimeText() override { return "12:00:00"; }
    std::string ShortDateText() override { return "2026/01/01"; }
};

} // namespace vk::soak
