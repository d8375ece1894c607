#pragma once

#include "core/Station.h"
#include "engine/VerifyDifferences.h"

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

// How an operation ended: on an answer (the programmer's result code, or
// the station's own verify compare), or without one: the watchdog ran out,
// the port hung up, or the station stopped it (another command took the
// slot, or an automatic run was cut short before its last step).
enum class EndCause { Answer, TimeOut, HangUp, Cancelled };

// One finished operation on a slot, as the operation-end hook reports it.
struct OperationEnd
{
    // The step the operation began with, and whether it was the automatic
    // sequence (a blank check that chains into programming).
    std::uint8_t firstStep = core::kNoStep;
    bool automatic = false;
    // The step that was running when it ended.
    std::uint8_t lastStep = core::kNoStep;
    bool failed = false;
    // The result code of the answer that ended it (0 for a success the
    // station decided, such as the last verified block); meaningless unless
    // cause is Answer.
    std::uint8_t code = 0;
    EndCause cause = EndCause::Answer;
    // The text the slot's log shows for the outcome.
    std::string text;
    // The chip may hold the job's flash image, whole or in part: the
    // programmer acknowledged a main-flash program block, or the program
    // step ended otherwise than on the programmer's readable refusal of its
    // first block (a hang-up, a time-out, a cancel or a garbled answer while
    // a block was on its way may have left it written). What follows the
    // program step (EEP, verify, option bytes) does not change it: a chip
    // that fails there still holds the image.
    bool chipWritten = false;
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
    // The slot's download finished successfully: the programmer holds the
    // job (the station counts such slots in downloadOkCount).
    std::function<void(int slot)> downloadSucceeded;
    // An idle slot starts an operation (its first step is in opState).
    std::function<void(int slot)> operationStarted;
    // The slot's operation ended: once per operation, after the slot is
    // idle again (and after a read-back has reached the image).
    std::function<void(int slot, const OperationEnd& end)> operationEnded;
    // A stand-alone programming report arrived on a linked slot and was shown.
    std::function<void(int slot)> reportShown;
    // A verify read the serial number the slot's chip holds.
    std::function<void(int slot, std::uint32_t number)> serialNumberRead;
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

    // Ends the slot's operation without an answer: the watchdog ran out
    // (the log line is the caller's), the port hung up, or a command
    // cancelled it.
    void EndWithoutAnswer(int slot, EndCause cause, const std::string& text);

    // A frame reached the slot's link-mode dispatch: its port was opened
    // anew or its programmer is identifying itself again, so the answers
    // that cancelled operations left in flight have come or will not come.
    void ForgetStaleAnswers(int slot) { staleAnswers_[slot] = 0; }
    // Answers that cancelled operations left in flight are still to come
    // on the slot.
    bool OwesStaleAnswer(int slot) const { return staleAnswers_[slot] > 0; }

    // The serial number slot's programming writes instead of the image's
    // bytes: image offsets (as InsertSerialNumber computes them) and their
    // bytes, byte j of the number j-th. Main-flash program blocks carry them
    // and the main-flash verify expects them; an empty patch programs the
    // image as it is.
    //
    // chipHolds (a verify of chips programmed earlier): each chip holds a
    // number of its own, so the verify takes these bytes from the chip
    // instead of comparing them, says which number the chip holds and tells
    // the serialNumberRead hook; every other byte is compared with the image.
    // Programming ignores such a patch.
    struct SerialPatch
    {
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
        bool chipHolds = false;
    };
    void SetSerialPatch(int slot, SerialPatch patch);
    const SerialPatch& SerialPatchOf(int slot) const { return serialPatch_[slot]; }

    // Puts a patch's bytes into the flash image for as long as it lives,
    // then puts the image back as the operator loaded it.
    class PatchedImage
    {
    public:
        PatchedImage(std::vector<std::uint8_t>& image, const SerialPatch& patch);
        ~PatchedImage();
        PatchedImage(const PatchedImage&) = delete;
        PatchedImage& operator=(const PatchedImage&) = delete;

    private:
        std::vector<std::uint8_t>& image_;
        std::vector<std::pair<std::size_t, std::uint8_t>> saved_;
    };

private:
    // Ends the operation with the code's message (ReportResult), or with the
    // given outcome, and tells the operation-end hook.
    void Report(std::uint8_t code, int slot);
    void Finish(int slot, bool failed, std::uint8_t code, const std::string& text,
        EndCause cause = EndCause::Answer);
    void Succeed(int slot, const std::string& text) { Finish(slot, false, kResultOkCode, text); }
    static constexpr std::uint8_t kResultOkCode = 0;
    // OperationEnd::chipWritten for the slot's operation ending now.
    bool ChipWritten(int slot, std::uint8_t lastStep, std::uint8_t code, EndCause cause) const;
    // Marks the start of an operation on an idle slot.
    void NoteStart(int slot, std::uint8_t step);
    // The image byte at offset as the slot's programming writes it.
    std::uint8_t FlashByteFor(int slot, std::size_t offset) const;
    // With a chipHolds patch: true when offset is one of the serial-number
    // bytes, which is then taken from the chip (and, once all are in, the
    // number is named).
    bool TakeChipSerialByte(int slot, std::size_t offset, std::uint8_t chipByte);
    // Sends a main-flash program block with the slot's serial number in it.
    void SendProgramBlock(int slot, std::uint16_t blockPos);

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
    // A verify step found a difference: the slot fails at once with code 49
    // and the difference goes into the one notice of all slots.
    void ReportDifference(int slot, std::uint32_t address, std::uint8_t image, std::uint8_t chip);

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
    // How each slot's current operation began.
    std::array<std::uint8_t, core::kMaxSlots> firstStep_ {};
    std::array<bool, core::kMaxSlots> automatic_ {};
    // The programmer acknowledged a main-flash program block of the slot's
    // current operation.
    std::array<bool, core::kMaxSlots> flashWritten_ {};
    std::array<SerialPatch, core::kMaxSlots> serialPatch_;
    // The serial number a chipHolds verify has read so far, and which of
    // its bytes (bit j for byte j).
    struct ChipSerial
    {
        std::uint32_t number = 0;
        unsigned seen = 0;
    };
    std::array<ChipSerial, core::kMaxSlots> chipSerial_ {};
    // Per slot, how many requests of operations that a command took from it
    // are still on the line (one per cancel; a second command may take the
    // slot before the first answer came): the programmer answers them,
    // before anything sent since, and those answers belong to no operation.
    std::array<unsigned, core::kMaxSlots> staleAnswers_ {};
    VerifyDifferences differences_;
};

} // namespace vk::engine
