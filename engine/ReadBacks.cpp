// Read-backs from the chip in a programmer's socket: main flash and EEP into
// the images, and option bytes, checksums, chip information and the bytes at
// an address into the memo.
#include "engine/OperationEngine.h"

#include "core/ByteOrder.h"
#include "core/Format.h"
#include "data/ChecksumReports.h"
#include "data/HexViews.h"
#include "engine/Results.h"
#include "link/Commands.h"
#include "link/Framing.h"

#include <algorithm>
#include <cstring>

namespace vk::engine {

namespace {

// The ticks value that every read-back here passes to Begin.
constexpr std::uint16_t kStepTicks = 500;
// Bytes shown on one memo row, both in the chip information display and in the address dump.
constexpr std::size_t kRowBytes = 16;

// "  0x%0.2x :" and 16 times " %0.2x".
std::string InfoRow(std::size_t row, const std::uint8_t* bytes)
{
    // The row label is the row's byte offset: row 2 shows "0x20".
    std::string line = core::Format("  0x%0.2x :", static_cast<unsigned>(row * kRowBytes));
    for (std::size_t i = 0; i < kRowBytes; ++i)
        line += core::Format(" %0.2x", bytes[i]);
    return line;
}

} // namespace

void OperationEngine::StartFlashRead(int slot)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    // autoChain is set before Begin, so NoteStart sees it when this read starts an idle slot.
    state.autoChain = true;
    core::SlotLog(station_, "读取芯片Main Flash Data......", slot);
    Begin(slot, kStepFlashRead, false, kStepTicks, station_.chip.flashSizeKB, true);
    // One 4 KiB block for every blockPos the read asks for: 0, 4, 8, ...
    const std::size_t blocks = (std::size_t { state.blockEnd } + 3) / 4;
    // The buffer is zeroed and sized to whole blocks, using blockEnd as Begin left it. With
    // blockEnd 10, (10 + 3) / 4 = 3 blocks, which hold blockPos 0, 4 and 8.
    readBack_[slot].assign(blocks * link::kDataBlockSize, 0);
    // Asks for block 0; OnFlashRead asks for each following block.
    link::SendRunOperation(station_, link::kCmdReadFlashBlock, 0, slot);
}

void OperationEngine::StartEepRead(int slot)
{
    station_.shared.slots[slot].autoChain = true;
    core::SlotLog(station_, "读取芯片EEP Data......", slot);
    // EepKiloBytes rounds up, so a 1.5 KiB EEP gives a total of 2.
    Begin(slot, kStepEepRead, false, kStepTicks, EepKiloBytes(), true);
    // The blocks fill EEP offsets 0 .. eepSize - 1 (as far as the image goes).
    readBack_[slot].assign(std::min<std::size_t>(station_.chip.eepSize, station_.images.EepImage.size()), 0);
    link::SendRunOperation(station_, link::kCmdReadEepBlock, 0, slot);
}

// Keeps the slot's own timedProgress and is not blockwise. The answer comes as one packet, so
// readBack_ is not used.
void OperationEngine::StartOptionRead(int slot)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    station_.ui.AppendMemoLine("");
    core::SlotLog(station_, "读取芯片Option Data ......", slot);
    Begin(slot, kStepOptionRead, state.timedProgress, kStepTicks, station_.chip.flashSizeKB, false);
    link::SendRunOperation(station_, link::kCmdRunOperation, link::kOpReadOption, slot);
}

void OperationEngine::StartChecksumRead(int slot)
{
    station_.shared.slots[slot].autoChain = true;
    core::SlotLog(station_, "读取芯片校验和数据......", slot);
    Begin(slot, kStepChecksumRead, true, kStepTicks, station_.chip.flashSizeKB, false);
    link::SendRunOperation(station_, link::kCmdRunOperation, link::kOpReadChecksum, slot);
}

void OperationEngine::StartChipInfoRead(int slot)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    // Logged to the general log, not the slot's log.
    core::LogMessage(station_, "读取芯片信息数据......");
    Begin(slot, kStepChipInfoRead, state.timedProgress, kStepTicks, station_.chip.flashSizeKB, false);
    link::SendRunOperation(station_, link::kCmdRunOperation, link::kOpReadChipId, slot);
}

void OperationEngine::StartAddressRead(int slot)
{
    core::ProgrammerSlot& state = station_.shared.slots[slot];
    Begin(slot, kStepAddressRead, state.timedProgress, kStepTicks, station_.chip.flashSizeKB, false);
    SetBar(slot, 250);
    link::SendReadAtAddress(station_, slot);
}

void OperationEngine::ReleaseReadBack(int slot)
{
    // Swapping with an empty vector gives back the memory itself; clear would keep the capacity.
    std::vector<std::uint8_t>().swap(readBack_[slot]);
}

void OperationEngine::OnFlashRead(std::uint8_t result, int slot)
{
    if (!IsSuccess(result)) {
        // The buffer is freed before Report, so a failed read never reaches FlashImage.
        ReleaseReadBack(slot);
        return Report(result, slot);
    }
    // HasPayload has already reported the short packet as a bad frame, so only the buffer is freed
    // here.
    if (!HasPayload(slot, link::kDataBlockSize))
        return ReleaseReadBack(slot);
    std::vector<std::uint8_t>& blocks = readBack_[slot];
    const std::uint16_t blockPos = station_.shared.slots[slot].blockPos;
    // blockPos stays below blockEnd, so the block has its place.
    std::memcpy(blocks.data() + std::size_t { blockPos } / 4 * link::kDataBlockSize, Payload(slot),
        link::kDataBlockSize);
    // Advances blockPos by 4 and sets the bar to blockPos + 1.
    if (NextBlock(slot, 1))
        return void(link::SendRunOperation(station_, link::kCmdReadFlashBlock, station_.shared.slots[slot].blockPos, slot));
    // Every block is in: only now does the image take them, in the order
    // they were read, each at its place in FlashImage.
    for (std::size_t block = 0; block < blocks.size() / link::kDataBlockSize; ++block)
        std::memcpy(station_.images.FlashImage.data()
                + link::FlashBlockSource(station_.shared.flashBase, static_cast<std::uint16_t>(block * 4)),
            blocks.data() + block * link::kDataBlockSize, link::kDataBlockSize);
    ReleaseReadBack(slot);
    // The image already holds the read when Succeed tells the operation-end hook.
    Succeed(slot, "Main Flash读取成功！");
    core::SlotLog(station_, "Main Flash读取成功！", slot);
    // The checksums are reported only after the image holds every block read.
    data::ReportReadBackChecksums(station_);
    data::RefreshFlashView(station_, station_.chip.flashStart, station_.chip.flashEnd);
}

void OperationEngine::OnEepRead(std::uint8_t result, int slot)
{
    if (!IsSuccess(result)) {
        ReleaseReadBack(slot);
        return Report(result, slot);
    }
    std::vector<std::uint8_t>& eep = readBack_[slot];
    const std::uint16_t blockPos = station_.shared.slots[slot].blockPos;
    const std::size_t eepSize = station_.chip.eepSize;
    // blockPos counts KiB, so blockPos 4 starts at EEP offset 4096.
    const std::size_t offset = std::size_t { blockPos } * 1024;
    std::size_t count = 0;
    // An EEP no bigger than one block is taken whole from the first answer. A larger one takes
    // what remains from offset, up to one block. With eepSize 6144 and offset 4096, that is the
    // lesser of 2048 and one block.
    if (eepSize <= link::kDataBlockSize)
        count = eepSize;
    else if (eepSize > offset)
        count = std::min(link::kDataBlockSize, eepSize - offset);
    // Clamps to what the buffer has left. min(offset, size) keeps the subtraction from wrapping
    // when offset lies past the buffer; count is then 0.
    count = std::min(count, eep.size() - std::min(offset, eep.size()));
    if (!HasPayload(slot, count))
        return ReleaseReadBack(slot);
    // A chip without EEP reads nothing: its buffer is empty (no storage).
    if (count > 0)
        std::memcpy(eep.data() + offset, Payload(slot), count);
    // A bar offset of -1 leaves the bar where it is.
    if (NextBlock(slot, -1))
        return void(link::SendRunOperation(station_, link::kCmdReadEepBlock, station_.shared.slots[slot].blockPos, slot));
    // Every block is in: only now does the image take them.
    std::copy(eep.begin(), eep.end(), station_.images.EepImage.begin());
    ReleaseReadBack(slot);
    core::SlotLog(station_, "读取EEP数据成功！", slot);
    Succeed(slot, "读取EEP数据成功！");
    data::ReportEepChecksums(station_);
}

void OperationEngine::OnChecksumRead(std::uint8_t result, int slot)
{
    // Only kResultOk counts here, not every code IsSuccess accepts.
    if (result != kResultOk)
        return Report(result, slot);
    if (!HasPayload(slot, 4))
        return;
    const std::uint8_t* payload = Payload(slot);
    // CRC at payload bytes 0–1 and ACC at bytes 2–3, each read with GetU16.
    core::SlotLog(station_,
        core::Format("读取芯片校验和CRC/ACC : 0x%0.4x/0x%0.4x", core::GetU16(payload), core::GetU16(payload + 2)), slot);
    Succeed(slot, "chip checksum read");
}

void OperationEngine::OnOptionRead(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    if (!HasPayload(slot, 2))
        return;
    // The slot is idle before the option display hook runs.
    Succeed(slot, "option bytes read");
    const std::uint8_t family = station_.chip.chipFamily;
    const bool hasDisplay = family == core::kFamilyZ51F || family == core::kFamilyMc96f
        || family == core::kFamilySinOne || family == core::kFamilyChipOn;
    // The generic line is shown when the family has no display, the hook is unset, or the hook
    // returns false.
    if (hasDisplay && hooks_.showOptionRead && hooks_.showOptionRead(slot))
        return;
    const std::uint8_t* payload = Payload(slot);
    // payload[1] is printed first, as the high byte.
    core::LogMessage(station_, core::Format("Read Chip %d Option Byte : 0x%0.2x%0.2x.", slot, payload[1], payload[0]));
}

void OperationEngine::OnChipInfoRead(std::uint8_t result, int slot)
{
    if (result != kResultOk)
        return Report(result, slot);
    const bool sinOne = station_.chip.chipFamily == core::kFamilySinOne;
    const bool withTrim = station_.chip.chipFamily == core::kFamilyMc96f;
    // optionSize / 16 whole rows; any remainder below 16 bytes is not shown.
    const std::size_t rows = station_.chip.optionSize / kRowBytes;
    // SinOne needs 272 bytes: 8 rows at 144 end at 144 + 128. Other families need 4 bytes for ID
    // and revision plus the option rows, twice over with trim data. optionSize 64 needs 68 bytes,
    // or 132 with trim.
    const std::size_t needed = sinOne ? 272 : 4 + rows * kRowBytes * (withTrim ? 2 : 1);
    if (!HasPayload(slot, needed))
        return;
    Succeed(slot, "chip information read");
    const std::uint8_t* payload = Payload(slot);
    core::Ui& ui = station_.ui;
    ui.AppendMemoLine("");
    // The device ID is payload[0] as the high byte and payload[1] as the low byte; the revision is
    // payload[2].
    ui.AppendMemoLine(core::Format(">     Chip Device ID is 0x%0.4x,Revsion is 0x%0.2x.", (payload[0] << 8) | payload[1], payload[2]));
    ui.AppendMemoLine("");
    auto showRows = [&](const char* title, const std::uint8_t* bytes, std::size_t count) {
        ui.AppendMemoLine(title);
        for (std::size_t r = 0; r < count; ++r)
            ui.AppendMemoLine(InfoRow(r, bytes + r * kRowBytes));
    };
    if (sinOne) {
        showRows(">     Chip Number Block Data as Below: ", payload + 16, 8);
        showRows(">     Chip Option Block Data as Below: ", payload + 144, 8);
        return;
    }
    showRows(">     Chip Option Data as Below: ", payload + 4, rows);
    if (withTrim)
        showRows(">     Chip Trim Data as Below: ", payload + 4 + station_.chip.optionSize, rows);
}

void OperationEngine::OnAddressRead(std::uint8_t result, int slot)
{
    if (!IsSuccess(result))
        return Report(result, slot);
    Succeed(slot, "address read");
    const std::uint16_t length = station_.shared.ReadLength;
    // A length of 40 gives 2 rows. A length below 16 asks for 16 rows, which the next lines then
    // cut to what arrived.
    std::size_t rows = length < kRowBytes ? 16 : length / kRowBytes;
    // Only rows whose bytes the answer carries are shown.
    const std::size_t frame = link::kHeaderSize + link::kCheckSize;
    // Payload bytes are the packet minus header and check, or 0 for a shorter packet. With 40
    // received, only 2 full rows are shown.
    const std::size_t received = packetLength_[slot] > frame ? packetLength_[slot] - frame : 0;
    rows = std::min(rows, received / kRowBytes);
    station_.ui.AppendMemoLine("> Read Address Memory Data below: ");
    const std::uint8_t* payload = Payload(slot);
    for (std::size_t r = 0; r < rows; ++r) {
        // Each row is labelled with ReadAddress plus 16 bytes per row.
        std::string line = core::Format("0x%0.8x : ", static_cast<std::uint32_t>(station_.shared.ReadAddress + r * kRowBytes));
        for (std::size_t i = 0; i < kRowBytes; ++i)
            line += core::Format("%0.2x ", payload[r * kRowBytes + i]);
        station_.ui.AppendMemoLine(line);
    }
}

} // namespace vk::engine
