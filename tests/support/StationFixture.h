#pragma once

#include "core/Station.h"
#include "support/RecordingUi.h"

#include <memory>

namespace vk::test {

// A fresh station with a recording Ui and a fixed clock.
struct StationFixture
{
    RecordingUi ui;
    FixedClock clock;
    std::unique_ptr<core::Station> station = std::make_unique<core::Station>(ui, clock);
};

} // namespace vk::test
