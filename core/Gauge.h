#pragma once

namespace vk::core {

enum class GaugeColour { Blue, Red };

// One slot's progress bar as the logic sees it. The value is always kept
// within 0..maxValue: setting a value clamps it, and lowering the maximum
// below the value pulls the value down with it (so the order in which value
// and maximum are set matters, as it does on screen).
struct Gauge
{
    int progress = 0;
    int maxValue = 100;
    GaugeColour colour = GaugeColour::Blue;
    bool visible = true;
    // The slot's programmer is not linked: it did not answer the search,
    // answered as another device, or its port hung up. The bar says so
    // until the next search or the off-line start.
    bool notLinked = false;

    void SetProgress(int value) { progress = value < 0 ? 0 : (value > maxValue ? maxValue : value); }
    void SetMaxValue(int value)
    {
        maxValue = value < 0 ? 0 : value;
        if (progress > maxValue)
            progress = maxValue;
    }
    void Advance(int by) { SetProgress(progress + by); }
};

} // namespace vk::core
