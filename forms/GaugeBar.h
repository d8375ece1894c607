#pragma once

#include "core/Gauge.h"

#include <QProgressBar>

namespace vk::forms {

// A slot's progress bar, drawn by itself: a grey frame, white ground, the
// coloured part (blue, or red after a failure) from the left, and the
// percentage in the middle. The percentage is drawn twice, clipped: white
// where the coloured part lies under it and black on the white rest, so
// every character stays readable at every value, also when the edge of
// the coloured part runs through the text.
class GaugeBar final : public QProgressBar
{
public:
    explicit GaugeBar(QWidget* parent = nullptr);

    void SetColour(core::GaugeColour colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    core::GaugeColour colour_ = core::GaugeColour::Blue;
};

} // namespace vk::forms
