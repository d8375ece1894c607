/*
 * Parses the batch command line and keeps the verdict of a batch download. Each slot's outcome is
 * moved by the download callbacks: None, then Running, then Holds or Failed, or LeftOut. Begin
 * sets how many leading slots the run covers, and Fail records a stop of the whole run. Over,
 * Succeeded and Shortfall read only the first slotCount_ outcomes together with failure_.
 */
#include "app/BatchRun.h"

#include "core/Format.h"

#include <algorithm>

namespace vk::app {

BatchArguments ReadBatchArguments(const std::vector<std::string>& args)
{
    BatchArguments batch;
    std::vector<std::string> positional;
    // "--checksum" takes the next argument as its value. When it is the last argument, only error
    // is set and parsing goes on.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--checksum") {
            // The rest of the line still counts: with OFF nobody is at the
            // screen, and the run must end by itself.
            if (i + 1 == args.size())
                batch.error = "--checksum needs the 8 hex digits of the work order";
            else
                batch.checksum = args[++i];
        } else if (arg.starts_with("--checksum=")) {
            // 11 is the length of "--checksum=", so "--checksum=ABCD1234" gives "ABCD1234". A bare
            // "--checksum=" gives an empty string, not an absent checksum.
            batch.checksum = arg.substr(11);
        } else {
            positional.push_back(arg);
        }
    }
    // With no project this error replaces any --checksum error set above.
    if (positional.empty()) {
        batch.error = "batch mode needs a project file: JOB.pmw [OFF] [--checksum HEX]";
        return batch;
    }
    batch.project = positional[0];
    // Only the second positional argument can be OFF, in any letter case; later positionals are
    // ignored.
    batch.off = positional.size() > 1 && core::UpperCase(positional[1]) == "OFF";
    return batch;
}

BatchRun::BatchRun(std::function<std::string(int slot)> portName)
    : portName_(std::move(portName))
{ }

void BatchRun::Reset()
{
    // Clears every one of the kMaxSlots outcomes, not only those of the last run.
    outcomes_.fill(Outcome::None);
    slotCount_ = 0;
    failure_.clear();
}

void BatchRun::Begin(int slotCount)
{
    // The clamp keeps outcomes_.begin() + slotCount_ inside the array. A count of 0 or less leaves
    // the run not begun.
    slotCount_ = std::clamp(slotCount, 0, core::kMaxSlots);
    for (int slot = 0; slot < slotCount_; ++slot)
        outcomes_[slot] = Outcome::None;
}

void BatchRun::DownloadStarted(int slot)
{
    // The slot must be below kMaxSlots, since the array is indexed directly. A new download on a
    // slot that held the job turns it back to Running until that download ends.
    outcomes_[slot] = Outcome::Running;
}

void BatchRun::DownloadSucceeded(int slot)
{
    outcomes_[slot] = Outcome::Holds;
}

void BatchRun::DownloadFailed(int slot)
{
    outcomes_[slot] = Outcome::Failed;
}

void BatchRun::LeftOut(int slot)
{
    outcomes_[slot] = Outcome::LeftOut;
}

void BatchRun::Fail(const std::string& reason)
{
    // Later reasons are dropped. An empty reason leaves the run not failed.
    if (failure_.empty())
        failure_ = reason;
}

int BatchRun::Holding() const
{
    // Counts over the whole array, so a slot beyond slotCount_ that holds the job counts too.
    return static_cast<int>(std::count(outcomes_.begin(), outcomes_.end(), Outcome::Holds));
}

bool BatchRun::Over() const
{
    // A run-wide failure ends the run even before Begin.
    if (!failure_.empty())
        return true;
    if (!Begun())
        return false;
    // A slot still None or Running keeps the run open.
    return std::all_of(outcomes_.begin(), outcomes_.begin() + slotCount_, [](Outcome outcome) {
        return outcome == Outcome::Holds || outcome == Outcome::Failed
            || outcome == Outcome::LeftOut;
    });
}

bool BatchRun::Succeeded() const
{
    // Holding() > 0 refuses a run whose slots were all left out. With outcomes LeftOut, Holds,
    // Holds the run succeeds; with all three LeftOut it does not.
    return failure_.empty() && Begun() && Holding() > 0
        && std::all_of(outcomes_.begin(), outcomes_.begin() + slotCount_, [](Outcome outcome) {
               return outcome == Outcome::Holds || outcome == Outcome::LeftOut;
           });
}

std::string BatchRun::SlotsWhere(const std::function<bool(Outcome)>& test) const
{
    std::string list;
    for (int slot = 0; slot < slotCount_; ++slot)
        if (test(outcomes_[slot]))
            list += (list.empty() ? "C" : ", C") + std::to_string(slot + 1) + " on "
                + portName_(slot);
    return list;
}

std::string BatchRun::Shortfall() const
{
    // The order matters: a failure wins over a run that never began, and that wins over the
    // slot-by-slot text.
    if (!failure_.empty())
        return failure_;
    if (!Begun())
        return "the batch download did not start";
    if (Succeeded())
        return {};
    int holding = 0;
    int downloaded = 0;
    for (int slot = 0; slot < slotCount_; ++slot) {
        holding += outcomes_[slot] == Outcome::Holds ? 1 : 0;
        // Every slot not left out counts as downloaded, even one still None or Running. For
        // example, Holds, Failed, LeftOut, Running gives "1 of 3 programmers succeeded; failed: C2
        // on …; not finished: C4 on …".
        downloaded += outcomes_[slot] == Outcome::LeftOut ? 0 : 1;
    }
    std::string text
        = std::to_string(holding) + " of " + std::to_string(downloaded) + " programmers succeeded";
    if (const std::string failed = SlotsWhere([](Outcome o) { return o == Outcome::Failed; });
        !failed.empty())
        text += "; failed: " + failed;
    // A slot whose download has not ended, or never started.
    const std::string unfinished
        = SlotsWhere([](Outcome o) { return o == Outcome::Running || o == Outcome::None; });
    if (!unfinished.empty())
        text += "; not finished: " + unfinished;
    return text;
}

} // namespace vk::app
