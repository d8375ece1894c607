/*
 * Gathers one line per slot into a single error notice. Each Add rebuilds the whole text from
 * every stored line and shows it again, and a second Add for the same slot replaces that slot's
 * line. The sentence adapts to one or several chips.
 */
#include "engine/VerifyDifferences.h"

#include "engine/Results.h"

#include <vector>

namespace vk::engine {

void VerifyDifferences::Add(int slot, const std::string& line)
{
    if (!station_.ui.NoticeOpen())
        lines_.clear();
    lines_[slot] = line;
    station_.ui.ShowNotice(core::MessageKind::Error, Text());
}

std::string VerifyDifferences::Text() const
{
    std::vector<int> slots;
    std::string lines;
    for (const auto& [slot, line] : lines_) {
        slots.push_back(slot);
        lines += line + "\n";
    }
    const bool one = slots.size() == 1;
    return "Verify found data that differs from the buffer on " + core::SlotNames(slots) + ": "
        + (one ? "this chip has" : "these chips have") + " failed ("
        + ResultMessage(kResultVerifyMismatch) + ").\n\n" + lines
        + "\nThe other programmers go on. Set " + (one ? "this chip" : "these chips")
        + " aside or program " + (one ? "it" : "them") + " again.";
}

} // namespace vk::engine
