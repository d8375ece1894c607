#include "app/StationApp.h"

#include "app/ApplySettings.h"
#include "app/SealedJobMode.h"
#include "chips/OptionDisplays.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/SerialNumbers.h"
#include "engine/Results.h"
#include "link/Commands.h"
#include "link/FirmwareFile.h"
#include "link/Identity.h"

#include <algorithm>
#include <filesystem>

namespace vk::app {

namespace {

using Channels = std::array<std::unique_ptr<link::TComm>, core::kMaxSlots>;

Channels MakeChannels(core::EventSink& events)
{
    Channels channels;
    for (auto& channel : channels)
        channel = std::make_unique<link::TComm>(events, link::MainWindowCommSettings());
    return channels;
}

std::array<link::TComm*, core::kMaxSlots> RawPointers(const Channels& channels)
{
    std::array<link::TComm*, core::kMaxSlots> pointers {};
    for (int i = 0; i < core::kMaxSlots; ++i)
        pointers[i] = channels[i].get();
    return pointers;
}

} // namespace

StationApp::StationApp(core::Station& station, core::EventSink& events, AppHooks hooks, link::SystemPaths paths)
    : station_(station)
    , hooks_(std::move(hooks))
    , channels_(MakeChannels(events))
    , engine_(station,
          engine::EngineHooks {
              [this] {
                  if (hooks_.advanceSerialNumber)
                      hooks_.advanceSerialNumber();
              },
              [this](int slot) { return chips::ShowOptionReadBack(station_, slot); },
              [this](int slot) {
                  batch_.DownloadSucceeded(slot);
                  station_.shared.downloadOkCount = static_cast<std::uint8_t>(batch_.Holding());
              },
              [this](int slot) {
                  NoteDownloadStart(slot);
                  records_.Started(
                      slot, engine_.SerialPatchOf(slot), serialRound_.TakeAssigned(slot));
                  if (watch_.started)
                      watch_.started(slot);
              },
              [this](int slot, const engine::OperationEnd& end) {
                  NoteDownloadEnd(slot, end);
                  // The slot's number and part are settled before its record
                  // is written, so the ledger hears of them in that order.
                  // The part is kept once the chip may hold the image, even
                  // when a later step failed.
                  serialRound_.Settle(slot, !end.failed);
                  partCount_.Settle(slot, end.chipWritten);
                  records_.Ended(slot, end, PortName(slot));
                  if (watch_.ended)
                      watch_.ended(slot, *records_.LastOperation(slot));
              },
              [this](int slot) { records_.Reported(slot, PortName(slot)); },
              [this](int slot, std::uint32_t number) { records_.ChipHoldsSerial(slot, number); } })
    , discovery_(station, RawPointers(channels_),
          link::DiscoveryHooks { [this](int slot) { UpgradeFoundProgrammer(slot); },
              [this](int slot) {
                  engine::DisplayProgrammerReport(station_, slot);
                  records_.Reported(slot, PortName(slot));
              } },
          paths)
    , logFolder_(data::SystemLogFolder(data::LogPlaces::FromEnvironment()))
    , project_(station)
    , ledger_(station, logFolder_, events)
    , reservation_(station)
    , shift_(station)
    , records_(station, logSettings_, logFolder_, project_, paths, ledger_, shift_)
    , serialRound_(station, ledger_, reservation_)
    , partCount_(station, ledger_, reservation_)
    , batch_([this](int slot) { return PortName(slot); })
{
    selected_.fill(true);
    // The project's name goes into the records.
    if (hooks_.openProject)
        hooks_.openProject = [this, open = std::move(hooks_.openProject)](const std::string& path) {
            const bool opened = open(path);
            if (opened)
                project_.Set(path);
            return opened;
        };
    // Slot n is bound to channel SPComm n+1 for the whole run.
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        link::TComm& channel = *channels_[slot];
        station_.channels[slot] = &channel;
        channel.OnReceiveData = [this, slot](link::TComm&, const std::uint8_t* bytes, std::uint16_t length) {
            link::SlotReceiveData(station_, slot, bytes, length, *this);
        };
        channel.OnRequestHangup = [this, slot](link::TComm&) { OnHangup(slot); };
        channel.OnReceiveError
            = [this, slot](link::TComm&, std::uint32_t mask) { discovery_.OnReceiveError(slot, mask); };
        channel.OnLineSpeedMismatch
            = [this, slot](link::TComm&, std::uint32_t rate) { discovery_.OnLineSpeedMismatch(slot, rate); };
    }
}

StationApp::~StationApp()
{
    CloseChannels();
    for (core::SlotChannel*& channel : station_.channels)
        channel = nullptr;
}

void StationApp::RunDispatch(int slot, std::uint16_t frameLength) { engine_.RunDispatch(slot, frameLength); }

void StationApp::LinkDispatch(int slot, std::uint16_t frameLength)
{
    const bool wasLinked = station_.shared.slots[slot].linked;
    engine_.ForgetStaleAnswers(slot);
    discovery_.LinkDispatch(slot, frameLength);
    // The identity answer that linked the slot is in the information panel.
    if (!wasLinked && station_.shared.slots[slot].linked)
        records_.Linked(slot, station_.controls.InfoPanel);
}

const std::string& StationApp::PortName(int slot) const
{
    return channels_[slot]->Settings().CommName;
}

void StationApp::OnHangup(int slot)
{
    hungUp_[slot] = true;
    const std::string& port = PortName(slot);
    if (station_.shared.slots[slot].busy) {
        // The answer will never come: the operation ends now, as failed.
        const std::string text = core::Format(
            "Port %s hung up: operation failed; reconnect the programmer and search again.", port.c_str());
        core::SlotLog(station_, text, slot);
        engine_.EndWithoutAnswer(slot, engine::EndCause::HangUp, text);
    } else {
        core::SlotLog(station_,
            core::Format("Port %s hung up: programmer disconnected; reconnect it and search again.",
                port.c_str()),
            slot);
    }
    discovery_.OnHangup(slot);
}

void StationApp::CloseChannels()
{
    for (auto& channel : channels_)
        if (channel->IsOpen())
            channel->ClosePort();
}

std::vector<int> StationApp::BusySlots() const
{
    std::vector<int> slots;
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        if (station_.shared.slots[slot].busy)
            slots.push_back(slot);
    return slots;
}

bool StationApp::ConfirmClose()
{
    // A second close while the question is open waits for its answer.
    if (closeQuestion_)
        return false;
    // Asked again, naming the slots busy then, each time the set changes
    // while the question is open (FollowCloseQuestion withdraws it).
    for (;;) {
        const std::vector<int> busy = BusySlots();
        // Nothing is left to stop: the window closes as the operator asked.
        if (busy.empty())
            return true;
        if (Unattended())
            break;
        closeQuestion_ = CloseQuestion { busy, false };
        // No is the default: a Space or Enter meant for 自动 must not stop
        // the running slots.
        const core::MessageAnswer answer = station_.ui.ShowMessage(core::MessageKind::Warning,
            core::SlotNames(busy) + (busy.size() == 1 ? " is" : " are")
                + " still working. Closing now stops "
                + (busy.size() == 1 ? "it and leaves its chip" : "them and leaves their chips")
                + " unfinished.\nClose the program anyway?",
            core::MessageButtons::YesNo, core::MessageAnswer::No);
        const bool withdrawn = closeQuestion_->withdrawn;
        closeQuestion_.reset();
        if (withdrawn)
            continue;
        if (answer != core::MessageAnswer::Yes)
            return false;
        break;
    }
    for (const int slot : BusySlots())
        CancelIfBusy(slot, "Closing the program");
    return true;
}

void StationApp::FollowCloseQuestion()
{
    if (!closeQuestion_ || closeQuestion_->withdrawn || BusySlots() == closeQuestion_->busy)
        return;
    closeQuestion_->withdrawn = true;
    station_.ui.WithdrawMessage();
}

void StationApp::MainWindowClosed(const std::vector<std::string>& memoLines)
{
    CloseChannels();
    data::WriteLogFile(station_, logSettings_, memoLines, data::SystemLogFolder(data::LogPlaces::FromEnvironment()));
}

void StationApp::ShowInformation(const std::string& text)
{
    station_.ui.ShowMessage(core::MessageKind::Information, text, core::MessageButtons::Ok);
}

bool StationApp::Check(Needs needs)
{
    if (!station_.shared.chipConfirmed) {
        ShowInformation("请选择并确认芯片型号！");
        return false;
    }
    if (needs == Needs::ChipAndImage && !station_.shared.imageLoaded) {
        ShowInformation("请加载目标文件！");
        return false;
    }
    return true;
}

bool StationApp::CheckSlot0Linked()
{
    if (station_.shared.slots[0].linked)
        return true;
    ShowInformation("请连接好设备！");
    return false;
}

void StationApp::ForEachIdleSlot(std::optional<bool> autoChain, const std::function<void(int)>& start)
{
    // Only the slots the command starts are touched: a busy slot keeps the
    // frame it is receiving and its automatic chain, so a second press never
    // cuts a running operation.
    bool started = false;
    for (int slot = 0; slot < station_.shared.slotCount; ++slot) {
        if (!Starts(slot))
            continue;
        core::ProgrammerSlot& state = station_.shared.slots[slot];
        EmptyReceiveBuffer(slot);
        if (autoChain)
            state.autoChain = *autoChain;
        start(slot);
        started = true;
    }
    if (!started)
        core::LogMessage(station_, WhyNoSlotStarts());
}

std::string StationApp::WhyNoSlotStarts() const
{
    std::string held;
    for (int slot = 0; slot < station_.shared.slotCount; ++slot) {
        const core::ProgrammerSlot& state = station_.shared.slots[slot];
        if (state.linked)
            held += core::Format("%sC%d %s", held.empty() ? "" : ", ", slot + 1,
                state.busy           ? "busy"
                    : state.upgrading ? "upgrade failed: search again"
                                      : "not selected");
    }
    if (held.empty())
        return "no programmer linked: search first (查找并连接设备)";
    return "no programmer started: " + held + ".";
}

bool StationApp::Starts(int slot) const
{
    const core::ProgrammerSlot& state = station_.shared.slots[slot];
    // A slot whose firmware upgrade failed holds a programmer in an unknown
    // state until a search identifies it again.
    return state.linked && !state.busy && !state.upgrading && selected_[slot];
}

std::vector<int> StationApp::StartingSlots() const
{
    std::vector<int> slots;
    for (int slot = 0; slot < station_.shared.slotCount; ++slot)
        if (Starts(slot))
            slots.push_back(slot);
    return slots;
}

bool StationApp::OnlineSerialNumbers() const
{
    const core::Controls& c = station_.controls;
    return c.CheckBoxSN && c.ChkBoxPCSN && hooks_.insertSerialNumber;
}

StationApp::SerialNumbers StationApp::SerialNumberStep()
{
    if (!OnlineSerialNumbers())
        return SerialNumbers::Off;
    if (!serialRound_.Begin(static_cast<int>(StartingSlots().size())))
        return SerialNumbers::Refused;
    // The number goes into the image only while no operation works from
    // it: a running download sends the image as it is (its checksums went
    // out first), a running verify may compare it whole. Each slot this
    // command starts writes its own number from its patch either way.
    if (!core::BusySlot(station_))
        hooks_.insertSerialNumber();
    return SerialNumbers::On;
}

void StationApp::StartProgramming(
    SerialNumbers serial, std::optional<bool> autoChain, const std::function<void(int)>& start)
{
    std::vector<records::SerialClaim> claims;
    for (const int slot : StartingSlots())
        claims.push_back({ slot, PortName(slot) });
    partCount_.Reserve(claims, [this, serial, autoChain, start](bool reserved) {
        if (reserved)
            StartWithSerials(serial, autoChain, start);
        // With on-line serial numbers the decision comes with their
        // reservation.
        if ((!reserved || serial != SerialNumbers::On) && watch_.reservationDecided)
            watch_.reservationDecided();
    });
}

void StationApp::StartWithSerials(
    SerialNumbers serial, std::optional<bool> autoChain, const std::function<void(int)>& start)
{
    const auto startSlot = [this, serial, start](int slot) {
        if (!partCount_.MayStart(slot))
            return;
        partCount_.PartStarts(slot);
        PrepareSerial(slot, serial);
        start(slot);
    };
    if (serial != SerialNumbers::On) {
        ForEachIdleSlot(autoChain, startSlot);
        return partCount_.EndRound();
    }
    std::vector<records::SerialClaim> claims;
    for (const int slot : StartingSlots())
        if (partCount_.MayStart(slot))
            claims.push_back({ slot, PortName(slot) });
    serialRound_.Reserve(claims, [this, claims, autoChain, startSlot](bool reserved) {
        if (reserved) {
            // The slots that held a number when it came: a slot that hung up
            // or was started by another command meanwhile voids its number,
            // and one linked meanwhile has none and waits for the next click.
            std::array<bool, core::kMaxSlots> started {};
            ForEachIdleSlot(autoChain, [this, &startSlot, &started](int slot) {
                if (!serialRound_.HasReserved(slot))
                    return;
                startSlot(slot);
                started[slot] = true;
            });
            for (const records::SerialClaim& claim : claims)
                if (!started[claim.slot])
                    serialRound_.Release(claim.slot);
        }
        partCount_.EndRound();
        if (watch_.reservationDecided)
            watch_.reservationDecided();
    });
}

void StationApp::PrepareSerial(int slot, SerialNumbers serial)
{
    // Each started slot writes a number of its own: the first SNValue (the
    // one in the image), the next SNValue + SNStep, and so on.
    if (serial != SerialNumbers::On)
        return engine_.SetSerialPatch(slot, {});
    const std::uint32_t number = serialRound_.Assign(slot);
    engine_.SetSerialPatch(slot, { data::SerialNumberBytes(station_, number) });
}

void StationApp::AutoSpdBtnClick()
{
    station_.ui.AppendMemoLine("");
    if (!core::MayWriteChips(station_, "自动") || !core::MayStartProgrammers(station_, "自动") || !NoReadBackChangesImages("自动")
        || !ChecksumConfirmedFor(station_, "自动"))
        return;
    const SerialNumbers serial = SerialNumberStep();
    if (serial == SerialNumbers::Refused || !Check(Needs::ChipAndImage) || !ApplySettings(station_))
        return;
    StartProgramming(serial, true, [this](int slot) { engine_.StartAutoProgram(slot); });
}

void StationApp::SpdBtnDownLoadClick()
{
    station_.ui.AppendMemoLine("");
    // The programmers program parts with the downloaded job by themselves.
    if (!core::MayWriteChips(station_, "下载") || !NoReadBackChangesImages("下载") || !ChecksumConfirmedFor(station_, "下载")
        || !Check(Needs::ChipAndImage)
        || !ApplySettings(station_))
        return;
    if (const std::string problem = data::StandAloneSerialProblem(station_.shared.serial, station_.shared.slotCount);
        !problem.empty()) {
        core::LogMessage(station_, problem);
        station_.ui.ShowMessage(core::MessageKind::Warning, problem, core::MessageButtons::Ok);
        return;
    }
    std::vector<records::SerialClaim> claims;
    for (const int slot : StartingSlots())
        claims.push_back({ slot, PortName(slot) });
    partCount_.ReserveShares(claims, [this](bool reserved) {
        if (!reserved) {
            if (!partCount_.Refusal().empty())
                RefuseReservation(station_, partCount_.Refusal());
            return;
        }
        ForEachIdleSlot(std::nullopt, [this](int slot) {
            if (partCount_.Downloads(slot))
                StartDownloadWithShare(slot);
        });
    });
}

void StationApp::StartDownloadWithShare(int slot)
{
    station_.shared.slots[slot].countShare = partCount_.ShareOf(slot);
    engine_.StartDownload(slot);
}

void StationApp::SpdBtnBlankChkClick()
{
    if (!Check(Needs::Chip) || !ApplySettings(station_))
        return;
    ForEachIdleSlot(false, [this](int slot) { engine_.StartBlankCheck(slot); });
}

void StationApp::SpdBtnEraseClick()
{
    if (!core::MayWriteChips(station_, "擦除") || !Check(Needs::Chip) || !ApplySettings(station_))
        return;
    ForEachIdleSlot(false, [this](int slot) { engine_.StartErase(slot, "执行芯片擦除......"); });
}

void StationApp::SpdBtnProgClick()
{
    if (!core::MayWriteChips(station_, "编程") || !core::MayStartProgrammers(station_, "编程") || !NoReadBackChangesImages("编程")
        || !ChecksumConfirmedFor(station_, "编程"))
        return;
    const SerialNumbers serial = SerialNumberStep();
    // Programming uses the settings of the last command.
    if (serial == SerialNumbers::Refused || !Check(Needs::ChipAndImage))
        return;
    StartProgramming(serial, false, [this](int slot) { engine_.StartProgram(slot); });
}

void StationApp::SpdBtnVerifyClick()
{
    if (!NoReadBackChangesImages("校验") || !Check(Needs::ChipAndImage) || !ApplySettings(station_))
        return;
    // A chip programmed with on-line serial numbers holds its own number at
    // SNAddress, not the image's: the verify reads it from the chip and
    // compares every other byte. Without them the image is compared whole.
    engine::OperationEngine::SerialPatch patch;
    if (OnlineSerialNumbers())
        patch = { data::SerialNumberBytes(station_, 0), true };
    ForEachIdleSlot(false, [this, &patch](int slot) {
        engine_.SetSerialPatch(slot, patch);
        engine_.StartVerify(slot);
    });
}

void StationApp::SpdBtnWrtOPBClick()
{
    if (!core::MayWriteChips(station_, "写Option Byte") || !ChecksumConfirmedFor(station_, "写Option Byte") || !Check(Needs::Chip)
        || !ApplySettings(station_))
        return;
    ForEachIdleSlot(false, [this](int slot) { engine_.StartOptionWrite(slot); });
}

void StationApp::WriteEepDataMemory1Click()
{
    if (!core::MayWriteChips(station_, "Write EEP Memory") || !NoReadBackChangesImages("Write EEP Memory") || !ChecksumConfirmedFor(station_, "Write EEP Memory")
        || !Check(Needs::ChipAndImage)
        || !ApplySettings(station_))
        return;
    ForEachIdleSlot(false, [this](int slot) { engine_.StartEepProgram(slot); });
}

void StationApp::ReadChipMemory1Click()
{
    if (core::MayChangeJob(station_, "Read Main Memory") && core::MayLoadUnsealedData(station_, "Read Main Memory") && Check(Needs::Chip) && ApplySettings(station_)
        && CheckSlot0Linked())
        engine_.StartFlashRead(0);
}

void StationApp::ReadEEPMemory1Click()
{
    if (core::MayChangeJob(station_, "Read EEP Data Memory") && core::MayLoadUnsealedData(station_, "Read EEP Data Memory") && Check(Needs::Chip) && ApplySettings(station_)
        && CheckSlot0Linked())
        engine_.StartEepRead(0);
}

void StationApp::ReadOptionByte1Click()
{
    if (core::MayChangeJob(station_, "Read Chip Option Setting") && Check(Needs::Chip) && ApplySettings(station_)
        && CheckSlot0Linked())
        engine_.StartOptionRead(0);
}

void StationApp::ReadChipCheckSum1Click()
{
    if (!Check(Needs::Chip) || !ApplySettings(station_) || !CheckSlot0Linked())
        return;
    CancelIfBusy(0, "Read Chip CheckSum");
    engine_.StartChecksumRead(0);
}

void StationApp::ReadMG32xxChipID1Click()
{
    if (!Check(Needs::Chip) || !CheckSlot0Linked())
        return;
    CancelIfBusy(0, "Read Chip Information");
    engine_.StartChipInfoRead(0);
}

void StationApp::ReadSpcAddressClick()
{
    // The chip's bytes go to the memo, never into the images: production
    // mode allows it.
    if (!core::NoOperationHoldsJob(station_, "Read Specific Address") || !Check(Needs::Chip)
        || !ApplySettings(station_) || !CheckSlot0Linked())
        return;
    if (hooks_.showReadAddressDialog && !hooks_.showReadAddressDialog())
        return;
    engine_.StartAddressRead(0);
}

void StationApp::StartOfflineProgrm1Click()
{
    using namespace std::chrono_literals;
    if (!core::MayWriteChips(station_, "Start Off-line Progrm"))
        return;
    core::LogMessage(station_, "Start Off-Line Programming......");
    station_.controls.ComboBoxCOMItems.clear();
    const int inUse = station_.shared.slotCount;
    for (int slot = 0; slot < inUse; ++slot) {
        CancelIfBusy(slot, "Start Off-line Progrm");
        core::ProgrammerSlot& state = station_.shared.slots[slot];
        state.rxCount = 0;
        state.linked = false;
        state.busy = false;
        // The programmers work on their own now and report on these bars.
        station_.gauges[slot].SetProgress(0);
        station_.gauges[slot].notLinked = false;
        core::RefreshGauge(station_, slot);
        if (channels_[slot]->IsOpen())
            channels_[slot]->ClosePort();
    }
    // No search awaits an answer any more: the slots stay unlinked on purpose.
    unansweredTicks_ = kSearchAnswerTicks;
    discovery_.ListPorts();
    const std::vector<std::string>& ports = station_.controls.ComboBoxCOMItems;
    for (int slot = 0; slot < static_cast<int>(ports.size()) && slot < station_.shared.slotCount; ++slot) {
        if (discovery_.LeaveOutRepeatedPort(slot))
            continue;
        station_.shared.slots[slot].watchdog = 300;
        link::TComm& channel = *channels_[slot];
        channel.SetCommName(ports[slot]);
        try {
            channel.OpenPort();
        } catch (const link::ECommsError& error) {
            station_.ui.ShowMessage(core::MessageKind::Error, error.what(), core::MessageButtons::Ok);
            return;
        }
        station_.clock.Sleep(30ms);
        if (channel.IsOpen())
            link::SendOfflineStart(station_, slot);
    }
}

void StationApp::BitBtnFindDevClick() { SearchDevices("Device search"); }

void StationApp::SearchDevices(const std::string& why)
{
    // The search closes every port and unlinks every slot: what was running
    // ends here, and says so.
    CancelRunning(why);
    hungUp_.fill(false);
    unansweredTicks_ = 0;
    discovery_.FindDevices();
    // Timer2 waits for the answers (and for the batch download, if any).
    timer2Enabled_ = true;
}

bool StationApp::NoReadBackChangesImages(const std::string& command)
{
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        const core::ProgrammerSlot& state = station_.shared.slots[slot];
        if (!state.busy
            || (state.opState != engine::kStepFlashRead && state.opState != engine::kStepEepRead))
            continue;
        core::LogMessage(station_,
            core::Format("%s refused: C%d is reading its chip into the image, which changes when the "
                         "read ends; wait until it has finished.",
                command.c_str(), slot + 1));
        return false;
    }
    return true;
}

void StationApp::EmptyReceiveBuffer(int slot)
{
    // What has arrived of an answer a cancelled operation still owes stays:
    // that answer is then cut whole and dropped, not half of it read as
    // junk and the next answer dropped in its place.
    if (!engine_.OwesStaleAnswer(slot))
        station_.shared.slots[slot].rxCount = 0;
}

void StationApp::CancelIfBusy(int slot, const std::string& command)
{
    if (!station_.shared.slots[slot].busy)
        return;
    const std::string text = core::Format(
        "%s: the running operation is cancelled; the chip in this programmer is not done.", command.c_str());
    core::SlotLog(station_, text, slot);
    engine_.EndWithoutAnswer(slot, engine::EndCause::Cancelled, text);
}

std::vector<int> StationApp::SlotsToUpgrade()
{
    const auto& required = station_.shared.requiredVersion;
    const std::string fileVersion(required.begin(), std::find(required.begin(), required.end(), 0));
    std::vector<int> current;
    std::vector<int> upgrade;
    std::string versions;
    for (int slot = 0; slot < core::kMaxSlots; ++slot) {
        if (!station_.shared.slots[slot].linked)
            continue;
        const std::string running = link::VersionToken(discovery_.IdentityText(slot));
        if (fileVersion.empty() || running.empty() || link::OlderThan(running, required)) {
            upgrade.push_back(slot);
            continue;
        }
        current.push_back(slot);
        versions
            += core::Format("%sC%d (%s)", versions.empty() ? "" : ", ", slot + 1, running.c_str());
    }
    if (current.empty())
        return upgrade;
    const std::string others = upgrade.empty()
        ? "No leaves every programmer as it is."
        : "No upgrades only " + core::SlotNames(upgrade) + ".";
    const core::MessageAnswer answer = station_.ui.ShowMessage(core::MessageKind::Warning,
        "The firmware file holds " + fileVersion + "; " + versions
            + (current.size() == 1 ? " already runs it or a newer one."
                                   : " already run it or a newer one.")
            + "\nUpgrade " + (current.size() == 1 ? "it" : "them") + " again? " + others,
        core::MessageButtons::YesNo, core::MessageAnswer::No);
    if (answer == core::MessageAnswer::Yes) {
        upgrade.insert(upgrade.end(), current.begin(), current.end());
        std::sort(upgrade.begin(), upgrade.end());
    } else {
        core::LogMessage(station_,
            "Do Firmware Upgrade: " + core::SlotNames(current)
                + " not upgraded; the operator kept their firmware.");
    }
    return upgrade;
}

void StationApp::CancelRunning(const std::string& why)
{
    for (int slot = 0; slot < core::kMaxSlots; ++slot)
        CancelIfBusy(slot, why);
}

void StationApp::DoFirmwareUpgrade1Click()
{
    const std::string path = station_.shared.appDir + link::kFirmwareFileName;
    if (!std::filesystem::exists(path)) {
        station_.shared.firmwareAvailable = false;
        station_.ui.ShowMessage(core::MessageKind::Plain, "文件\"" + path + "\"没有找到，请确认！", core::MessageButtons::Ok);
        return;
    }
    // A file that failed its check at start-up is reported like a missing
    // programmer, as the operator cannot upgrade either way.
    if (!station_.shared.firmwareAvailable || station_.shared.linkedCount == 0) {
        station_.ui.ShowMessage(core::MessageKind::Plain, "No Device is Connected!", core::MessageButtons::Ok);
        return;
    }
    for (const int slot : SlotsToUpgrade()) {
        CancelIfBusy(slot, "Do Firmware Upgrade");
        EmptyReceiveBuffer(slot);
        engine_.StartUpgrade(slot);
    }
    // Timer2 waits for the upgrades to end and then searches again, so the
    // programmers are identified with their new firmware.
    if (station_.shared.awaitUpgradeEnd)
        timer2Enabled_ = true;
}

} // namespace vk::app
