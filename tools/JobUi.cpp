/*
 * Provides the tool's two core::Ui implementations. JobUi collects memo lines to be printed later
 * and turns message boxes into its failed and stopped flags. StreamUi writes memo lines straight
 * to a stream and answers boxes through core::UnattendedAnswer.
 */
#include "tools/JobUi.h"

#include "core/UnattendedAnswer.h"

#include <iostream>

namespace vk::tools {

void JobUi::AppendMemoLine(const std::string& line)
{
    lines_.push_back(line);
}

core::MessageAnswer JobUi::ShowMessage(core::MessageKind kind, const std::string& text,
    core::MessageButtons buttons, std::optional<core::MessageAnswer>)
{
    const bool error = kind == core::MessageKind::Error;
    std::cerr << "vkgen-job: " << (error ? "error: " : "warning: ") << text << '\n';
    if (error)
        failed_ = true;
    // OkAbort is the loaders' line-error question, and Abort stops only under the Abort policy. An
    // error answered Ok still sets failed, but not stopped.
    if (buttons == core::MessageButtons::OkAbort) {
        if (policy_ == LineErrorPolicy::Abort) {
            std::cerr
                << "vkgen-job: stopped reading the file (--on-line-error continue reads on)\n";
            stopped_ = true;
            return core::MessageAnswer::Abort;
        }
        return core::MessageAnswer::Ok;
    }
    // Any other error box stops further loading, and the questions below get their refusing
    // answer.
    if (error)
        stopped_ = true;
    if (buttons == core::MessageButtons::YesNo)
        return core::MessageAnswer::No;
    if (buttons == core::MessageButtons::OkCancel)
        return core::MessageAnswer::Cancel;
    return core::MessageAnswer::Ok;
}

std::vector<std::string> JobUi::TakeLines()
{
    std::vector<std::string> out;
    for (const std::string& line : lines_) {
        if (line.empty())
            continue;
        // Log lines are "> " + time + " " + text; the tool's clock has no
        // time, which leaves ">  " before the text.
        if (line.starts_with(">  "))
            out.push_back(line.substr(3));
        else if (line.starts_with("> "))
            out.push_back(line.substr(2));
        else
            out.push_back(line);
    }
    lines_.clear();
    return out;
}

void StreamUi::AppendMemoLine(const std::string& line)
{
    if (memo_)
        *memo_ << line << std::endl;
}

core::MessageAnswer StreamUi::ShowMessage(core::MessageKind, const std::string& text,
    core::MessageButtons buttons, std::optional<core::MessageAnswer>)
{
    std::cerr << "vkgen-job: " << text << '\n';
    lastMessage_ = text;
    return core::UnattendedAnswer(buttons);
}

} // namespace vk::tools
