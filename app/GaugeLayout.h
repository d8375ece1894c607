#pragma once

#include <array>

namespace vk::app {

// How the progress bars stack on the "Chip Setting" page for a slot count:
// how many are visible, their tops in pixels, and the memo's height.
struct GaugeLayout
{
    int visible;
    std::array<int, 10> tops;
    int memoHeight;
};

GaugeLayout GaugeLayoutFor(int slotCount);

} // namespace vk::app
