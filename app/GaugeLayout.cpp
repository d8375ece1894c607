#include "app/GaugeLayout.h"

namespace vk::app {

GaugeLayout GaugeLayoutFor(int slotCount)
{
    constexpr std::array<int, 10> kTops = { 292, 312, 331, 350, 369, 389, 408, 427, 446, 466 };
    struct Row
    {
        int upTo, visible, memoHeight;
    };
    constexpr Row kRows[] = { { 1, 1, 436 }, { 4, 4, 376 }, { 8, 8, 300 }, { 10, 10, 262 } };
    for (const Row& row : kRows) {
        if (slotCount > row.upTo)
            continue;
        GaugeLayout layout { row.visible, {}, row.memoHeight };
        // The visible bars are the lowest ones of the stack, in slot order.
        for (int i = 0; i < row.visible; ++i)
            layout.tops[i] = kTops[10 - row.visible + i];
        return layout;
    }
    return GaugeLayoutFor(10);
}

} // namespace vk::app
