#pragma once

#include "core/ProtocolKeys.h"
#include "sim/FirmwareReceiver.h"
#include "sim/Packets.h"
#include "sim/VirtualChip.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vk::sim {

// Fault: answer this command (and, when given, this parameter) with a fixed
// result code instead of carrying it out.
struct ResultOverride
{
    std::uint8_t command = 0;
    std::optional<std::uint16_t> param;
    std::uint8_t code = 0;
};

// How the programmer works on its own after OfflineStart.
struct StandaloneSetup
{
    // Chips placed in the socket, one after the other.
    std::uint32_t chips = 3;
    // Every failEvery-th chip fails its verify with failCode (0: none fails).
    std::uint32_t failEvery = 0;
    std::uint8_t failCode = result::VerifyError;
};

struct ModelSetup
{
    // The identity text of the probe answer: the name, a blank, the version.
    std::string identity = "VelkorGengX-KFX V1.06";
    ChipSetup chip;
    std::vector<ResultOverride> overrides;
    StandaloneSetup standalone;
    // How long a chip erase keeps the programmer busy before it answers.
    std::chrono::milliseconds eraseTime { 0 };
    // K1 and K2 unmask a DownloadConfig (M plays no part in serving).
    core::ProtocolKeys protocol;
};

// One answer packet, and how long the programmer works before sending it.
struct Answer
{
    Bytes packet;
    std::chrono::milliseconds workTime { 0 };
};

// The job a download leaves in the programmer's own memory.
struct JobMemory
{
    bool hasConfig = false;
    Bytes config = Bytes(kConfigBlockSize, 0);
    Bytes flash = Bytes(VirtualChip::kFlashSize, VirtualChip::kErasedValue);
    Bytes eep = Bytes(VirtualChip::kEepSize, VirtualChip::kErasedValue);
    std::uint32_t flashBlocks = 0;
    std::uint32_t eepBlocks = 0;

    OperationFields Operation() const
    {
        return OperationFields::Parse(config.data() + config::kOperationBlock);
    }
};

// A programmer in pure logic: one frame in, at most one answer out, and in
// stand-alone mode the status reports of each chip it programs by itself.
// It keeps its identity, its job memory and the chip in its socket, and
// knows nothing of the station's own state.
//
// Garbled requests get the answer a programmer gives a packet it cannot
// trust: result 0x20 ("packet error") for a frame that does not decode, a
// wrong check value, or a length that does not fit the command; 0x25 for a
// command or sub-function it does not know, and for a block position that
// starts outside the chip's flash or EEP as the request (or, for a download,
// the job) gives its size.
//
// Before a stand-alone run it checks its job as a programmer must: the
// flash (and, when the job programs EEP, the EEP) blocks are all there and
// their data has the checksums the configuration carries. A job that fails
// makes every chip of the run fail with 0x34 before the chip is touched.
class ProgrammerModel
{
public:
    explicit ProgrammerModel(ModelSetup setup);

    // frame: one frame as cut from the line, from its opening to its
    // closing delimiter. No answer to OfflineStart and FirmwareEnd.
    std::optional<Answer> OnFrame(std::span<const std::uint8_t> frame);

    // Stand-alone mode: the report packets of the next chip, or nothing when
    // the run is over (chips used up, count limit reached, mode left).
    bool StandaloneActive() const { return standaloneActive_; }
    std::vector<Bytes> ProgramNextChip();

    const std::string& Identity() const { return identity_; }
    const VirtualChip& Chip() const { return chip_; }
    const JobMemory& Job() const { return job_; }
    const FirmwareReceiver& Firmware() const { return firmware_; }
    std::uint32_t StandalonePasses() const { return passes_; }
    std::uint32_t StandaloneFails() const { return fails_; }

private:
    std::optional<Answer> Handle(const Request& request);
    std::uint8_t CheckRequestChip(const Request& request, const OperationFields& block) const;
    Answer DownloadConfig(const Request& request);
    Answer DownloadBlock(const Request& request);
    Answer RunOperation(const Request& request);
    Answer ProgramBlock(const Request& request);
    Answer ReadBlock(const Request& request);
    Answer WriteOption(const Request& request);
    Answer ReadAtAddress(const Request& request, const OperationFields& block);
    Answer ChipInformation(const Request& request, const OperationFields& block);
    std::optional<Answer> Overridden(const Request& request) const;
    void StartStandalone();
    std::uint8_t JobFault() const;
    // Programs the chip in the socket from the job; appends the reports of
    // its phases and returns its result (0 for success).
    std::uint8_t ProgramChip(const OperationFields& job, std::vector<Bytes>& reports);
    Bytes ExpectedFlash(const OperationFields& job) const;
    void LoadJobIntoChip(const OperationFields& job, const Bytes& flash);

    ModelSetup setup_;
    std::string identity_;
    VirtualChip chip_;
    JobMemory job_;
    FirmwareReceiver firmware_;
    Bytes packet_;

    bool standaloneActive_ = false;
    // What the check of the job at the start of the run found (0: none).
    std::uint8_t jobFault_ = 0;
    std::uint32_t chipsStarted_ = 0;
    std::uint32_t passes_ = 0;
    std::uint32_t fails_ = 0;
};

} // namespace vk::sim
