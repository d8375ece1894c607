// The programmer's stand-alone mode: after OfflineStart it programs chip
// after chip from its job memory and reports each step.

#include "sim/ProgrammerModel.h"

#include "data/Checksum.h"

#include <algorithm>

namespace vk::sim {

namespace {

// The blocks a download of a memory of this many bytes sends: one per 4 KB
// begun, and one for a memory of size 0.
std::uint32_t BlocksFor(std::uint32_t bytes)
{
    return std::max<std::uint32_t>(1, (bytes + kBlockSize - 1) / kBlockSize);
}

// True when the first `count` bytes of memory have the station's checksums.
bool ChecksumsAgree(
    const Bytes& memory, std::uint32_t count, std::uint16_t crc, std::uint16_t acc16)
{
    if (count == 0)
        return crc == 0 && acc16 == 0;
    return data::CrcChecksum(memory, 0, count - 1) == crc
        && static_cast<std::uint16_t>(data::AccChecksum(memory, 0, count - 1)) == acc16;
}

} // namespace

void ProgrammerModel::StartStandalone()
{
    // Without a downloaded job there is nothing to program.
    standaloneActive_ = job_.hasConfig;
    chipsStarted_ = 0;
    jobFault_ = job_.hasConfig ? JobFault() : 0;
}

std::uint8_t ProgrammerModel::JobFault() const
{
    const OperationFields job = job_.Operation();
    const std::uint32_t flashBytes = VirtualChip::FlashHeld(job.FlashBytes());
    if (job_.flashBlocks != BlocksFor(job.FlashBytes())
        || !ChecksumsAgree(job_.flash, flashBytes, job.flashCrc, job.flashAcc16)
        || core::GetU16(&job_.config[config::kFlashAcc16]) != job.flashAcc16)
        return result::JobChecksumWrong;
    if (job.WithEep()
        && (job_.eepBlocks != BlocksFor(job.eepSize)
            || !ChecksumsAgree(
                job_.eep, VirtualChip::EepHeld(job.eepSize), job.eepCrc, job.eepAcc)))
        return result::JobChecksumWrong;
    return result::Ok;
}

Bytes ProgrammerModel::ExpectedFlash(const OperationFields& job) const
{
    Bytes flash = job_.flash;
    const std::uint8_t flags = job_.config[config::kFlags];
    if (flags & config::kSerialOn) {
        // This chip's number: the slot's first number plus one step (already
        // multiplied by the number of programmers) per chip done before it.
        const std::uint32_t first = core::GetU32(&job_.config[config::kFirstSerial]);
        const std::uint16_t step = core::GetU16(&job_.config[config::kSerialStep]);
        const std::uint32_t number = first + passes_ * step;
        const std::uint32_t offset
            = core::GetU32(&job_.config[config::kSerialAddress]) - job.flashStart;
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint32_t at
                = (flags & config::kSerialBigEndian) ? offset + 3 - j : offset + j;
            flash[at % VirtualChip::kFlashSize] = static_cast<std::uint8_t>(number >> (8 * j));
        }
    }
    return flash;
}

void ProgrammerModel::LoadJobIntoChip(const OperationFields& job, const Bytes& flash)
{
    chip_.ProgramFlash(0, std::span(flash).first(VirtualChip::FlashHeld(job.FlashBytes())));
    if (job_.config[config::kFlags] & config::kSerialOn) {
        const std::uint32_t offset
            = core::GetU32(&job_.config[config::kSerialAddress]) - job.flashStart;
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint32_t at = (offset + j) % VirtualChip::kFlashSize;
            chip_.ProgramFlash(at, std::span(flash).subspan(at, 1));
        }
    }
    if (job.WithEep())
        chip_.ProgramEep(0, std::span(job_.eep).first(VirtualChip::EepHeld(job.eepSize)));
    if (job.WithOption()) {
        std::copy_n(&job_.config[config::kOptionLow], 128, chip_.option.begin());
        std::copy_n(&job_.config[config::kOptionHigh], 204, chip_.option.begin() + 128);
    }
}

std::vector<Bytes> ProgrammerModel::ProgramNextChip()
{
    if (!standaloneActive_)
        return {};
    const OperationFields job = job_.Operation();
    const std::uint8_t flags = job_.config[config::kFlags];
    const std::uint32_t countLimit = core::GetU32(&job_.config[config::kCountLimit]);
    auto limitReached = [&] { return (flags & config::kCountLimitOn) && passes_ >= countLimit; };
    if (chipsStarted_ >= setup_.standalone.chips || limitReached()) {
        standaloneActive_ = false;
        return {};
    }
    ++chipsStarted_;
    // Each run places a new chip in the socket, as it came from the factory.
    chip_ = VirtualChip(setup_.chip);

    std::vector<Bytes> reports;
    // A job that failed its check is not programmed into any chip.
    const std::uint8_t failure = jobFault_ != 0 ? jobFault_ : ProgramChip(job, reports);
    reports.push_back(
        MakeReport(phase::Completed, failure == 0 ? result::Acknowledge : failure, 0, 0));
    ++(failure == 0 ? passes_ : fails_);
    if (chipsStarted_ >= setup_.standalone.chips || limitReached())
        standaloneActive_ = false;
    return reports;
}

std::uint8_t ProgrammerModel::ProgramChip(const OperationFields& job, std::vector<Bytes>& reports)
{
    reports.push_back(MakeReport(phase::Interface, phase::InterfaceReady, 0, 0));
    reports.push_back(
        MakeReport(phase::Interface, phase::ChipIdRead, chip_.deviceId, chip_.revision));
    reports.push_back(MakeReport(phase::BlankCheck, 0, 0, 0));

    const std::uint32_t flashBytes = VirtualChip::FlashHeld(job.FlashBytes());
    if (chip_.protection != 0 || !chip_.IsBlank(flashBytes, job.BlankValue())) {
        if (job.StopWhenNotBlank())
            return chip_.protection != 0 ? chip_.protection : result::NotBlank;
        reports.push_back(MakeReport(phase::Erase, 0, 0, 0));
        chip_.Erase(job.BlankValue());
    }

    const Bytes expected = ExpectedFlash(job);
    LoadJobIntoChip(job, expected);
    const auto flashTotal = static_cast<std::uint16_t>(BlocksFor(job.FlashBytes()));
    for (std::uint16_t b = 0; b < flashTotal; ++b)
        reports.push_back(MakeReport(phase::FlashProgram, 0, b, flashTotal));
    if (job.WithEep()) {
        const auto eepTotal = static_cast<std::uint16_t>(BlocksFor(job.eepSize));
        for (std::uint16_t b = 0; b < eepTotal; ++b)
            reports.push_back(MakeReport(phase::EepProgram, 0, b, eepTotal));
    }

    // Verify against the job, with this chip's serial number in place.
    reports.push_back(MakeReport(phase::FlashVerify, 0, 0, 0));
    if (!std::equal(expected.begin(), expected.begin() + flashBytes, chip_.flash.begin()))
        return result::VerifyError;
    if (job.WithEep()) {
        reports.push_back(MakeReport(phase::EepVerify, 0, 0, 0));
        const std::uint32_t eepBytes = VirtualChip::EepHeld(job.eepSize);
        if (!std::equal(job_.eep.begin(), job_.eep.begin() + eepBytes, chip_.eep.begin()))
            return result::VerifyError;
    }
    if (job.WithOption())
        reports.push_back(MakeReport(phase::OptionProgram, 0, 0, 0));
    const std::uint32_t every = setup_.standalone.failEvery;
    if (every != 0 && chipsStarted_ % every == 0)
        return setup_.standalone.failCode;
    return result::Ok;
}

} // namespace vk::sim
