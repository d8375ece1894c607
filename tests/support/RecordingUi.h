#pragma once

#include "core/Clock.h"
#include "core/Ui.h"
#include "core/UnattendedAnswer.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::test {

// A Ui that records what the core shows and answers message boxes from a
// script (OK when the script has run out). A modal box keeps the event loop
// running: whileOpen, when set, runs inside each box before it is answered;
// a box withdrawn meanwhile takes no answer from the script.
class RecordingUi : public core::Ui
{
public:
    struct Message
    {
        core::MessageKind kind;
        std::string text;
        core::MessageButtons buttons;
        std::optional<core::MessageAnswer> defaultAnswer;
        // Its asker took it back before it was answered (WithdrawMessage).
        bool withdrawn = false;
    };

    void AppendMemoLine(const std::string& line) override { memo.push_back(line); }

    core::MessageAnswer ShowMessage(core::MessageKind kind, const std::string& text,
        core::MessageButtons buttons, std::optional<core::MessageAnswer> defaultAnswer) override
    {
        messages.push_back({ kind, text, buttons, defaultAnswer });
        const std::size_t index = messages.size() - 1;
        open_.push_back(index);
        if (whileOpen)
            whileOpen();
        open_.pop_back();
        if (messages[index].withdrawn)
            return core::UnattendedAnswer(buttons);
        if (answers.empty())
            return core::MessageAnswer::Ok;
        const core::MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // The innermost box still open is withdrawn.
    void WithdrawMessage() override
    {
        if (!open_.empty())
            messages[open_.back()].withdrawn = true;
    }

    // Each text a notice shows; it stays open until a test sets noticeOpen
    // to false (the operator closed it).
    void ShowNotice(core::MessageKind, const std::string& text) override
    {
        notices.push_back(text);
        noticeOpen = true;
    }
    bool NoticeOpen() const override { return noticeOpen; }

    void GaugeChanged(int slot, const core::Gauge& gauge) override { gauges.push_back({ slot, gauge }); }

    void SetStatusPanel(int panel, const std::string& text) override
    {
        if (panel >= 0 && panel < 3)
            statusPanels[panel] = text;
    }

    void ImageViewChanged(core::ImageView view) override { viewChanges.push_back(view); }

    // Each text question is recorded and answered from textAnswers (none,
    // as a cancel, when the script has run out or holds std::nullopt).
    std::optional<std::string> AskText(
        const std::string&, const std::string& question, bool masked) override
    {
        questions.push_back({ question, masked });
        if (textAnswers.empty())
            return std::nullopt;
        std::optional<std::string> answer = textAnswers.front();
        textAnswers.pop_front();
        return answer;
    }

    std::vector<std::string> memo;
    std::vector<Message> messages;
    std::deque<core::MessageAnswer> answers;
    struct Question
    {
        std::string text;
        bool masked;
    };
    std::vector<Question> questions;
    std::deque<std::optional<std::string>> textAnswers;
    std::vector<std::string> notices;
    bool noticeOpen = false;
    std::function<void()> whileOpen;
    std::vector<std::pair<int, core::Gauge>> gauges;
    std::string statusPanels[3];
    std::vector<core::ImageView> viewChanges;

private:
    // The boxes open now (their places in messages), innermost last.
    std::vector<std::size_t> open_;
};

// A clock that always shows the same moment.
class FixedClock : public core::Clock
{
public:
    std::string LongTimeText() override { return longTime; }
    std::string ShortDateText() override { return shortDate; }
    // Waits are recorded, not slept; whileSleeping, when set, sees each one.
    void Sleep(std::chrono::milliseconds duration) override
    {
        slept += duration;
        if (whileSleeping)
            whileSleeping(duration);
    }
    // The moment now; a test moves it on instead of waiting.
    std::chrono::system_clock::time_point Now() override { return now; }
    std::chrono::system_clock::time_point now { std::chrono::hours(24 * 20800) };
    std::chrono::milliseconds slept { 0 };
    std::function<void(std::chrono::milliseconds)> whileSleeping;
    std::string longTime = "12:34:56";
    std::string shortDate = "2026/12/12";
};

} // namespace vk::test
