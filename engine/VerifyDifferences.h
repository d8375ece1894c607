#pragma once

#include "core/Station.h"

#include <map>
#include <string>

namespace vk::engine {

// The verify differences of every slot in one notice. A slot whose chip
// differs has already failed when its line is added, so the notice waits
// for nobody: the other slots go on, and an unattended run ends by itself.
// Lines are added while the operator has not closed the notice yet; the
// first difference after it was closed starts a new one.
class VerifyDifferences
{
public:
    explicit VerifyDifferences(core::Station& station)
        : station_(station)
    { }

    // The slot's first differing byte, as "Chip %d: Address=...".
    void Add(int slot, const std::string& line);

private:
    std::string Text() const;

    core::Station& station_;
    std::map<int, std::string> lines_; // by slot, so the notice lists them in order
};

} // namespace vk::engine
