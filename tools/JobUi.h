#pragma once

#include "core/Clock.h"
#include "core/Ui.h"

#include <ostream>
#include <string>
#include <vector>

namespace vk::tools {

// How vkgen-job answers the loaders' line-error question.
enum class LineErrorPolicy { Abort, Continue };

// The Ui of the command-line tool: memo lines are collected for printing,
// message boxes go to stderr and are answered without asking. Any error box
// (an unreadable file, a line error) marks the run as failed.
class JobUi : public core::Ui
{
public:
    explicit JobUi(LineErrorPolicy policy)
        : policy_(policy)
    { }

    void AppendMemoLine(const std::string& line) override;
    core::MessageAnswer ShowMessage(core::MessageKind kind, const std::string& text,
        core::MessageButtons buttons, std::optional<core::MessageAnswer> defaultAnswer) override;
    void GaugeChanged(int, const core::Gauge&) override { }
    void SetStatusPanel(int, const std::string&) override { }

    // The memo lines collected so far, without their time stamps and
    // without empty lines; the collection is then emptied.
    std::vector<std::string> TakeLines();

    // An error box was shown (the run fails, even when it read on).
    bool failed() const { return failed_; }
    // A file could not be read, or a line error stopped the reading:
    // nothing further should be loaded.
    bool stopped() const { return stopped_; }

private:
    LineErrorPolicy policy_;
    std::vector<std::string> lines_;
    bool failed_ = false;
    bool stopped_ = false;
};

// The Ui of the tool's station runs: memo lines go to the stream at once
// (nowhere without one); message boxes go to stderr, answered with the
// button that changes the least.
class StreamUi final : public core::Ui
{
public:
    explicit StreamUi(std::ostream* memo)
        : memo_(memo)
    { }
    void AppendMemoLine(const std::string& line) override;
    core::MessageAnswer ShowMessage(core::MessageKind kind, const std::string& text,
        core::MessageButtons buttons, std::optional<core::MessageAnswer> defaultAnswer) override;
    void GaugeChanged(int, const core::Gauge&) override { }
    void SetStatusPanel(int, const std::string&) override { }

    // The text of the last box shown: why a command refused to start.
    const std::string& LastMessage() const { return lastMessage_; }

private:
    std::ostream* memo_;
    std::string lastMessage_;
};

// A clock without a time: the tool's output stays the same from run to run.
class NoClock : public core::Clock
{
public:
    std::string LongTimeText() override { return {}; }
    std::string ShortDateText() override { return {}; }
};

} // namespace vk::tools
