// The programmer's stand-alone mode: after OfflineStart it programs chip
// after chip from its job memory and reports each step.

#include "sim/ProgrammerModel.h"

#include <algorithm>

namespace vk::sim {

void ProgrammerModel::StartStandalone()
{
    // Without a downloaded job there is nothing to program.
    standaloneActive_ = job_.hasConfig;
    chipsStarted_ = 0;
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
    chip_.ProgramFlash(
        0, std::span(flash).first(std::min(job.FlashBytes(), VirtualChip::kFlashSize)));
    if (job_.config[config::kFlags] & config::kSerialOn) {
        const std::uint32_t offset
            = core::GetU32(&job_.config[config::kSerialAddress]) - job.flashStart;
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint32_t at = (offset + j) % VirtualChip::kFlashSize;
            chip_.ProgramFlash(at, std::span(flash).subspan(at, 1));
        }
    }
    if (job.WithEep())
        chip_.ProgramEep(0,
            std::span(job_.eep).first(std::min<std::uint32_t>(job.eepSize, VirtualChip::kEepSize)));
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
    reports.push_back(MakeReport(phase::Interface, phase::InterfaceReady, 0, 0));
    reports.push_back(
        MakeReport(phase::Interface, phase::ChipIdRead, chip_.deviceId, chip_.revision));
    reports.push_back(MakeReport(phase::BlankCheck, 0, 0, 0));

    std::uint8_t failure = 0;
    const std::uint32_t flashBytes = std::min(job.FlashBytes(), VirtualChip::kFlashSize);
    if (chip_.protection != 0 || !chip_.IsBlank(flashBytes, job.BlankValue())) {
        if (job.StopWhenNotBlank()) {
            failure = chip_.protection != 0 ? chip_.protection : result::NotBlank;
        } else {
            reports.push_back(MakeReport(phase::Erase, 0, 0, 0));
            chip_.Erase(job.BlankValue());
        }
    }
    if (failure == 0) {
        const Bytes expected = ExpectedFlash(job);
        LoadJobIntoChip(job, expected);
        const auto flashTotal = static_cast<std::uint16_t>(std::max(1, (job.flashSizeKB + 3) / 4));
        for (std::uint16_t b = 0; b < flashTotal; ++b)
            reports.push_back(MakeReport(phase::FlashProgram, 0, b, flashTotal));
        if (job.WithEep()) {
            const auto eepTotal
                = static_cast<std::uint16_t>(std::max<int>(1, (job.eepSize + 4095) / 4096));
            for (std::uint16_t b = 0; b < eepTotal; ++b)
                reports.push_back(MakeReport(phase::EepProgram, 0, b, eepTotal));
        }

        // Verify against the job, with this chip's serial number in place.
        reports.push_back(MakeReport(phase::FlashVerify, 0, 0, 0));
        if (!std::equal(expected.begin(), expected.begin() + flashBytes, chip_.flash.begin()))
            failure = result::VerifyError;
        if (failure == 0 && job.WithEep()) {
            reports.push_back(MakeReport(phase::EepVerify, 0, 0, 0));
            const std::uint32_t eepBytes
                = std::min<std::uint32_t>(job.eepSize, VirtualChip::kEepSize);
            if (!std::equal(job_.eep.begin(), job_.eep.begin() + eepBytes, chip_.eep.begin()))
                failure = result::VerifyError;
        }
        if (failure == 0 && job.WithOption())
            reports.push_back(MakeReport(phase::OptionProgram, 0, 0, 0));
        const std::uint32_t every = setup_.standalone.failEvery;
        if (failure == 0 && every != 0 && chipsStarted_ % every == 0)
            failure = setup_.standalone.failCode;
    }

    reports.push_back(
        MakeReport(phase::Completed, failure == 0 ? result::Acknowledge : failure, 0, 0));
    ++(failure == 0 ? passes_ : fails_);
    if (chipsStarted_ >= setup_.standalone.chips || limitReached())
        standaloneActive_ = false;
    return reports;
}

} // namespace vk::sim
