#pragma once

#include "core/Station.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk::app {

// The batch mode's command line: "JOB.pmw [OFF] [--checksum HEX]" (the
// option anywhere, also as --checksum=HEX). error says what is wrong with
// it; the run then fails before anything is downloaded.
struct BatchArguments
{
    std::string project;
    bool off = false;
    // The sealed job's checksum from the work order.
    std::optional<std::string> checksum;
    std::string error;
};
BatchArguments ReadBatchArguments(const std::vector<std::string>& args);

// The verdict of a batch download, decided here and nowhere else: the run
// succeeds only when every programmer it downloads into holds the job, and
// nothing stopped the run as a whole. A slot holds the job from the end of
// its successful download until a new download starts on it; counting
// successes instead would let one programmer that succeeded twice stand in
// for another that failed. The window and vkgen-job both ask this object.
class BatchRun
{
public:
    // Names the port of a slot in the verdict's text.
    explicit BatchRun(std::function<std::string(int slot)> portName);

    // A new start of the station: no run, no slot holds the job.
    void Reset();

    // The batch download starts on the listed slots 0 .. slotCount - 1; each
    // of them must end up holding the job.
    void Begin(int slotCount);
    bool Begun() const { return slotCount_ > 0; }

    // A download starts, succeeds or fails on the slot (the operator's
    // "下载" as well as the batch's own).
    void DownloadStarted(int slot);
    void DownloadSucceeded(int slot);
    void DownloadFailed(int slot);
    // The slot gets no share of the sealed job's count: it is not
    // downloaded, and the verdict is that of the other slots.
    void LeftOut(int slot);

    // Something stopped the whole run (no project, an upgrade that failed,
    // the result file): the run cannot succeed. The first reason stays.
    void Fail(const std::string& reason);
    const std::string& Failure() const { return failure_; }

    // The slots that hold the job now (downloadOkCount).
    int Holding() const;
    // The run has stopped, or every slot of it has succeeded or failed.
    bool Over() const;
    // Every slot of the run holds the job and nothing stopped the run.
    bool Succeeded() const;
    // Why the run has not succeeded, in one line that names every slot
    // without the job and its port; empty when it succeeded.
    std::string Shortfall() const;

private:
    enum class Outcome { None, Running, Holds, Failed, LeftOut };
    // "C2 on /dev/ttyUSB1, C4 on /dev/ttyUSB3": the run's slots whose outcome passes.
    std::string SlotsWhere(const std::function<bool(Outcome)>& test) const;

    std::function<std::string(int slot)> portName_;
    std::array<Outcome, core::kMaxSlots> outcomes_ {};
    int slotCount_ = 0;
    std::string failure_;
};

} // namespace vk::app
