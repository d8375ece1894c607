#pragma once

#include "core/Gauge.h"

#include <QProgressBar>

namespace vk::forms {

// A slot's progress bar, drawn by itself: a grey frame, white ground, the
// coloured part (blue, or red after a failure) from the left, and the
// percentage in the middle. The percentage is drawn twice, clipped: white
// where the coloured part lies under it and black on the white rest, so
// every character stays readable at every value, also when the edge of
// the coloured part runs through the text. A slot whose programmer is not
// linked has a grey ground and says so instead of a percentage, so its bar
// stands out even from a distance.
class GaugeBar final : public QProgressBar
{
public:
    explicit GaugeBar(QWidget* parent = nullptr);

    void SetColour(core::GaugeColour colour);
    void SetNotLinked(bool notLinked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    core::GaugeColour colour_ = core::GaugeColour::Blue;
    bool notLinked_ = false;
};

} // namespace vk::forms
