#pragma once

#include <string>

namespace vk::core {

// The job's settings that the project file has no field for, kept in the
// job settings trailer after the project's bytes (data/JobSettings).
// The station holds them from the project it opened (or the dialogs that
// set them) until another project is opened, and writes them back with
// every save of the job.
struct JobSettings
{
    // The serial-number series the engineer named; empty: the chip model
    // and the serial-number address name it (app::JobSeries).
    std::string series;
    // The trailer's fields this station does not know, as the text of one
    // JSON object ("" for none): a save writes them back unchanged, so a
    // newer station's settings survive an older station's save.
    std::string otherFields;

    bool Empty() const { return series.empty() && (otherFields.empty() || otherFields == "{}"); }
};

} // namespace vk::core
