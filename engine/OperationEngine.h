#pragma once

#include "core/Station.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vk::engine {

// Step codes (the slot's opState).
enum StepCode : std::uint8_t {
    kStepDownloadStart = 3,
    kStepFlashDownload = 5,
    kStepEepDownload = 6,
    kStepBlankCheck = 16,
    kStepErase = 21,
    kStepProgram = 25,
    kStepEepProgram = 26,
    kStepOptionWrite = 31,
    kStepVerify = 32,
    kStepEepVerify = 35,
    kStepFlashRead = 37,
    kStepEepRead = 38,
    kStepChecksumRead = 42,
    kStepOptionRead = 44,
    kStepChipInfoRead = 53,
    kStepAddressRead = 58,
    kStepFirmwareUpgrade = 160,
};

// What the engine calls in other parts of the station. Unset hooks are
// skipped (an unset option display falls back to the generic line).
struct EngineHooks
{
    // A programmer finished an automatic run: advance the serial number.
    std::function<void()> advanceSerialNumber;
    // Shows the option bytes just read on the slot (payload in its
    // packetBuffer) for the families that have a display; returns false
    // when the family has none.
    std::function<bool(int slot)> showOptionRead;
    // The slot's download finished successfully (counted in downloadOkCount).
    std::function<void(int slot)> downloadSucceeded;
};

// The per-slot operation sequences: starters, response handlers and the
// run-mode dispatch. Every slot advances only on its own answers; nothing
// here waits.
class OperationEngine
{
public:
    OperationEngine(core::Station& station, EngineHooks hooks = {});

    // Starters: called for a linked slot that is not busy.
    void StartDownload(int slot);
    void StartFlashDownload(int slot);
    void StartEepDownload(int slot);
    void StartAutoProgram(int slot);
    void StartBlankCheck(int slot);
    void StartErase(int slot, const std::string& logText);
    void StartProgram(int slot);
    void StartEepProgram(int slot);
    void StartVerify(int slot);
    void StartEepVerify(int slot);
    void StartOptionWrite(int slot);

    // Read-backs (started on slot 0 by the station's commands).
    void StartFlashRead(int slot);
    void StartEepRead(int slot);
    void StartOptionRead(int slot);
    void StartChecksumRead(int slot);
    void StartChipInfoRead(int slot);
    void StartAddressRead(int slot);

    // Programmer firmware upgrade: one block per answer, then the end
    // packet. Does nothing without a checked firmware file.
    void StartUpgrade(int slot);

    // Decodes the frame in the slot's frameBuffer and hands its result to the
    // handler of the slot's step; reports are displayed whatever the step.
    void RunDispatch(int slot, std::uint16_t frameLength);

    // Calls the handler of the slot's current step with a result code.
    void HandleResponse(std::uint8_t result, int slot);

private:
    void Begin(int slot, std::uint8_t step, bool timedProgress, std::uint16_t ticks, std::uint16_t total, bool blockwise);
    std::uint16_t EepKiloBytes() const;
    // Advances blockPos by one 4 KiB block and sets the bar; true when
    // another block follows.
    bool NextBlock(int slot, int barOffset);
    void SetBar(int slot, int value);
    // The answer holds at least n payload bytes; otherwise the operation
    // ends as a bad packet.
    bool HasPayload(int slot, std::size_t n);
    const std::uint8_t* Payload(int slot) const;
    // A verify step found a difference: the modal difference box, with the
    // slot's watchdog held while it is open, then the failure with code 49.
    void ReportDifference(int slot, std::uint8_t step, std::uint32_t address, std::uint8_t image, std::uint8_t chip);

    void FinishDownload(int slot);
    void FinishProgram(int slot);
    void AfterLastVerify(int slot);

    void OnDownloadStart(std::uint8_t result, int slot);
    void OnFlashDownload(std::uint8_t result, int slot);
    void OnEepDownload(std::uint8_t result, int slot);
    void OnBlankCheck(std::uint8_t result, int slot);
    void OnErase(std::uint8_t result, int slot);
    void OnProgram(std::uint8_t result, int slot);
    void OnEepProgram(std::uint8_t result, int slot);
    void OnVerify(std::uint8_t result, int slot);
    void OnEepVerify(std::uint8_t result, int slot);
    void OnOptionWrite(std::uint8_t result, int slot);
    void OnFlashRead(std::uint8_t result, int slot);
    void OnEepRead(std::uint8_t result, int slot);
    void OnChecksumRead(std::uint8_t result, int slot);
    void OnOptionRead(std::uint8_t result, int slot);
    void OnChipInfoRead(std::uint8_t result, int slot);
    void OnAddressRead(std::uint8_t result, int slot);
    void OnFirmwareBlock(std::uint8_t result, int slot);

    // Frees the blocks of the slot's read-back.
    void ReleaseReadBack(int slot);

    core::Station& station_;
    EngineHooks hooks_;
    // Decoded length of each slot's last answer.
    std::array<std::uint16_t, core::kMaxSlots> packetLength_ {};
    // The blocks of a flash or EEP read-back as they arrive: allocated when
    // the read starts, freed when an answer ends it (a read that times out
    // keeps them until the slot's next read-back). The image takes them only
    // once the last block is in, so a read that fails or times out leaves
    // the image, its checksums and imageLoaded as they were.
    std::array<std::vector<std::uint8_t>, core::kMaxSlots> readBack_;
};

} // namespace vk::engine
