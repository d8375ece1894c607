#pragma once

#include "core/Gauge.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace vk::forms {

// One slot's progress bar (Gauge1..Gauge10) with the slot number and the
// port it is bound to in front of it ("C3 ttyUSB2"; "C3 A50285BI", the
// adapter's serial, for a /dev/serial/by-id name), so the operator knows
// which programmer a bar belongs to; the label's tip holds the whole path. The bar's colour is blue
// while running and after success, red after a failure; a slot whose programmer is not linked says
// "未连接 (not linked)" on a grey bar.
class SlotGauge final : public QWidget
{
public:
    SlotGauge(int slot, QWidget* parent = nullptr);

    void Show(const core::Gauge& gauge);
    // The port bound to the slot (a device path such as /dev/ttyUSB2), or
    // empty when none is listed for it.
    void SetPort(const std::string& port);

    QProgressBar* Bar() const { return bar_; }

private:
    int slot_;
    QLabel* label_;
    QProgressBar* bar_;
    core::GaugeColour colour_ = core::GaugeColour::Blue;
    bool textOnChunk_ = false; // the bar's percentage lies on its coloured part
    bool notLinked_ = false;
};

} // namespace vk::forms
