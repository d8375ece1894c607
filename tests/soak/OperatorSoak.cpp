// The operator soak: seeded random sequences of what an operator does with
// the station (every button and menu command, loads and chip changes, also
// while programmers work, project save and open, serial numbers on and off,
// cancels at every box, firmware upgrades, commands pressed again while
// programmers work, closing the window, a batch download with 下载 pressed
// again) against ten simulated programmers on pseudo-terminals with random
// faults. Every success the station claims (a memo line, a trace record,
// ResDW.Txt) is checked against what the programmer it names holds, and
// every failure against what can explain it: a fault injected on that
// programmer, what its chip holds, or a command that took the slot. A
// failed sequence is kept: its seed, steps, memo, boxes, trace, the
// programmers' state dump and their log of requests and answers.
//
// vk-operator-soak [--sequences N] [--seed S] [--steps K] [--keep DIR]
//                  [--only N] [--skip-check NAME]...
// Sequence n of seed S draws everything from S * 100003 + n; --only N runs
// sequence N alone, so a kept one can be run again.
#include "app/ProjectCommands.h"
#include "app/StationApp.h"
#include "app/StationHooks.h"
#include "chips/ApplyChip.h"
#include "chips/ChipCatalogue.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "core/EventLoop.h"
#include "core/Format.h"
#include "data/ObjectFileLoad.h"
#include "engine/OperationEngine.h"
#include "engine/Results.h"
#include "records/Trace.h"
#include "sim/CommandLine.h"
#include "sim/FirmwareFile.h"
#include "sim/FirmwareImage.h"
#include "sim/SimServer.h"
#include "sim/StateFiles.h"
#include "soak/Holdings.h"
#include "soak/SoakUi.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vk::soak {
namespace {

constexpr int kPorts = 10;

// The checks, by the names --skip-check takes.
const std::set<std::string> kChecks = {
    "memo-success", // a memo success line: the slot's programmer holds the command's image
    "trace-success", // an ok trace record: the programmer holds the image (chip or job)
    "trace-image", // an ok trace record names the image its command started with
    "trace-serial", // an ok record's serial number is in the chip
    "serial-unique", // no serial number is reported programmed twice
    "result-file", // ResDW.Txt and exit status 0 together, and only when every programmer holds the project
    "plain-program", // a 编程 or Write EEP Data reported ok: the chip holds the image (no verify follows it)
    "no-hang", // every step ends with the programmers idle in bounded time
    "no-false-failure", // a failed record or memo outcome: a fault on that programmer, its chip, or a command that took the slot
};

// What a fault injected on a programmer can make fail there: anything (the
// line's faults), only operations that end on the programmer's answer or
// report (the programmer's and its chip's faults), or nothing (a late
// answer within the watchdog, a slow erase, an older firmware that the
// upgrade replaces; no fault at all). A fault RandomFault learns must be
// added here, or it explains nothing.
enum class FaultReach { None, Answers, Any };

FaultReach ReachOf(const std::string& fault)
{
    static const std::map<std::string, FaultReach> reach = {
        { "drop", FaultReach::Any },
        { "bad-check", FaultReach::Any },
        { "malformed", FaultReach::Any },
        { "noise", FaultReach::Any },
        { "hangup", FaultReach::Any },
        { "result", FaultReach::Answers },
        { "not-blank", FaultReach::Answers },
        { "protect", FaultReach::Answers },
        { "verify-mismatch", FaultReach::Answers },
        { "delay", FaultReach::None },
        { "erase-ms", FaultReach::None },
        { "identity", FaultReach::None },
    };
    const auto found = reach.find(fault.substr(0, fault.find('=')));
    return found == reach.end() ? FaultReach::None : found->second;
}

// The commands that take a busy slot and cancel its operation, by the name
// the soak presses them under, with the name the station's cancel line
// gives and whether they take slot 0 only.
struct TakingCommand
{
    const char* pressed;
    const char* named;
    bool slot0Only;
};
constexpr TakingCommand kTakingCommands[] = {
    { "查找设备", "Device search", false },
    { "Start Offline Program", "Start Off-line Progrm", false },
    { "Firmware Upgrade", "Do Firmware Upgrade", false },
    { "Read Chip CheckSum", "Read Chip CheckSum", true },
    { "Read Chip ID", "Read Chip Information", true },
    { "close", "Closing the program", false },
};

// A memo line that tells of a failure (the outcome texts of failed
// operations and the notices of a lost programmer).
bool FailureText(const std::string& text)
{
    static const std::set<std::string> outcomes = [] {
        std::set<std::string> texts = { "命令执行操作超时！", "芯片不为空！" };
        for (int code = 0; code < 256; ++code)
            if (!engine::IsSuccess(static_cast<std::uint8_t>(code)))
                texts.insert(engine::ResultMessage(static_cast<std::uint8_t>(code)));
        return texts;
    }();
    return outcomes.count(text) || text.find(" hung up: ") != std::string::npos
        || text.find("the running operation is cancelled") != std::string::npos;
}

struct Options
{
    int sequences = 20;
    std::uint32_t seed = 1;
    int steps = 12;
    int only = 0;
    fs::path keep = "soak-failures";
    std::set<std::string> skipped;
};

std::string RandomFault(std::mt19937& random)
{
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char* const codes[]
        = { "0x10", "0x13", "0x15", "0x20", "0x25", "0x31", "0x34", "0x45", "0x84" };
    static const char* const commands[] = { "0x93/5", "0x93/3", "0x93", "0x95", "0x99", "0x9B",
        "0x9D", "0x53", "0x55", "0x5A", "0x8A" };
    switch (pick(12)) {
    case 0:
        return "drop=" + std::to_string(pick(8) + 1);
    case 1:
        return "delay=" + std::to_string(pick(20) + 1);
    case 2:
        return "bad-check=" + std::to_string(pick(8) + 1);
    case 3:
        return "malformed=" + std::to_string(pick(8) + 1);
    case 4:
        return "noise=" + std::to_string(pick(64) + 1);
    case 5:
        return "hangup=" + std::to_string(pick(200) + 20);
    case 6:
        return std::string("result=") + commands[pick(11)] + ":" + codes[pick(9)];
    case 7:
        return "identity=VelkorGengX-KFX V1.05";
    case 8:
        return "not-blank";
    case 9:
        return "protect=0x13";
    case 10:
        return "verify-mismatch=" + std::to_string(pick(4096));
    default:
        return "erase-ms=" + std::to_string(pick(200));
    }
}

// One sequence: its own folder, programmers, station and records.
class Sequence
{
public:
    Sequence(const Options& options, std::uint32_t seed, fs::path dir)
        : options_(options)
        , seed_(seed)
        , random_(seed)
        , dir_(std::move(dir))
    { }

    ~Sequence()
    {
        app_.reset();
        StopProgrammers();
    }

    // Runs the sequence; returns the problems found (empty: it passed).
    std::vector<std::string> Run()
    {
        fs::create_directories(dir_);
        if (!StartProgrammers())
            return problems_;
        StartStation();
        for (int step = 0; step < options_.steps && problems_.empty() && !stuck_; ++step)
            OneStep();
        if (problems_.empty() && !stuck_ && random_() % 4 == 0)
            BatchRun();
        return problems_;
    }

    // Writes what a kept sequence needs to be understood.
    void Keep()
    {
        StopProgrammers();
        std::ofstream(dir_ / "steps.txt") << log_.str();
        std::ofstream memo(dir_ / "memo.txt");
        for (const std::string& line : ui_.memo)
            memo << line << '\n';
        std::ofstream boxes(dir_ / "boxes.txt");
        for (const std::string& line : ui_.boxes)
            boxes << line << '\n';
        std::ofstream(dir_ / "problems.txt") << Joined(problems_);
        std::ofstream(dir_ / "sim.txt") << simLog_.str();
        if (server_) {
            std::vector<const sim::ProgrammerModel*> models;
            for (std::size_t i = 0; i < server_->PortCount(); ++i)
                models.push_back(
                    server_->Inspect(i, [](const sim::ProgrammerModel& m) { return &m; }));
            sim::WriteStateDump((dir_ / "state.txt").string(), server_->PortPaths(), models);
        }
    }

    std::string Steps() const { return log_.str(); }
    // The operator's actions while programmers worked.
    int PressesWhileBusy() const { return pressesWhileBusy_; }

private:
    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    bool StartProgrammers()
    {
        sim::ServerSetup setup;
        setup.seed = seed_;
        setup.chipInterval = 50ms;
        // Half the sequences run at the real line's pace: an operation then
        // takes as long as on the bench, answers arrive in pieces, and the
        // operator's further presses land inside them.
        setup.pace = random_() % 2;
        if (setup.pace)
            log_ << "paced\n";
        setup.ports.resize(kPorts);
        // Every request and answer, for a kept sequence's sim.txt.
        setup.verbose = true;
        const int faulty = static_cast<int>(random_() % 4) * 2; // 0, 2, 4 or 6 in 10
        for (int port = 0; port < kPorts; ++port) {
            setup.ports[port].model.standalone.chips = 1;
            if (static_cast<int>(random_() % 10) >= faulty)
                continue;
            const std::string fault = RandomFault(random_);
            log_ << "fault C" << port + 1 << ": " << fault << "\n";
            faults_[port] = fault;
            if (const std::string error = sim::ApplyFault(setup.ports[port], fault); !error.empty())
                problems_.push_back("the fault " + fault + " was refused: " + error);
        }
        server_ = std::make_unique<sim::SimServer>(std::move(setup), simLog_);
        std::string error;
        if (!server_->Open(error)) {
            problems_.push_back("the programmers did not open: " + error);
            server_.reset();
            return false;
        }
        serverThread_ = std::thread([this] { server_->Run(); });
        std::string paths;
        for (const std::string& path : server_->PortPaths())
            paths += path + "\n";
        std::ofstream ini(dir_ / "ConfigVkg.ini");
        ini << "; simulated programmers\r\n[Connection]\r\n";
        const auto portPaths = server_->PortPaths();
        for (std::size_t i = 0; i < portPaths.size(); ++i)
            ini << "DEV" << i + 1 << "=" << portPaths[i] << "\r\n";
        const sim::Bytes firmware
            = sim::WriteFirmwareFile("V1.06", sim::MakeFirmwareImage("V1.06", 4096, seed_), seed_);
        std::ofstream(dir_ / "VKGenKFX.FWR", std::ios::binary)
            .write(reinterpret_cast<const char*>(firmware.data()),
                static_cast<std::streamsize>(firmware.size()));
        return true;
    }

    void StopProgrammers()
    {
        if (!server_ || !serverThread_.joinable())
            return;
        server_->Stop();
        serverThread_.join();
    }

    // A fresh station on the program folder; args as on its command line.
    void StartStation(const std::vector<std::string>& args = {})
    {
        loop_ = std::make_unique<core::EventLoop>();
        station_ = std::make_unique<core::Station>(ui_, clock_);
        station_->shared.appDir = dir_.string() + "/";
        app::AppHooks hooks = app::StationHooks(*station_);
        hooks.closeMainWindow = [this] { closed_ = true; };
        hooks.showReadAddressDialog = [] { return true; };
        app_ = std::make_unique<app::StationApp>(*station_, *loop_, hooks);
        app_->SetLogFolder((dir_ / "log").string());
        // Each operation is judged the moment it ends, against what its
        // programmer holds then: a second press may start the slot again
        // before the step is over.
        app_->WatchOperations({ [this](int slot) { OperationStarted(slot); },
            [this](int slot, const records::TraceRecord& record) { OperationEnded(slot, record); },
            {} });
        ui_.whileOpen = [this] { loop_->RunFor(std::chrono::milliseconds(random_() % 30)); };
        loop_->AddTimer(10ms, [this] { app_->OnTimer1(); });
        loop_->AddTimer(100ms, [this] {
            if (app_->Timer2Enabled())
                app_->OnTimer2();
        });
        log_ << "start" << (args.empty() ? "" : " " + args[0])
             << (args.size() > 1 ? " " + args[1] : "") << "\n";
        app_->StartUp(args);
        loop_->RunUntil([this] { return station_->shared.linkedCount >= kPorts; }, 5s);
        WaitIdle();
    }

    bool Busy() const
    {
        const core::SharedState& shared = station_->shared;
        if (shared.awaitUpgradeEnd || shared.searchPending)
            return true;
        for (int slot = 0; slot < core::kMaxSlots; ++slot)
            if (shared.slots[slot].busy)
                return true;
        return false;
    }

    void WaitIdle()
    {
        if (loop_->RunUntil([this] { return !Busy(); }, 30s))
            return;
        // Nothing after this step would show more: the sequence ends here.
        stuck_ = true;
        Problem("no-hang", "the programmers were still busy 30 s after the step");
    }

    void Problem(const std::string& check, const std::string& text)
    {
        if (!options_.skipped.count(check))
            problems_.push_back(check + ": " + text);
    }

    // ---- the operator's actions

    fs::path WriteRandomFile(const std::string& name, std::size_t size)
    {
        std::string bytes(size, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random_());
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }

    void ChangeChip()
    {
        const auto list = chips::kAllLists[random_() % std::size(chips::kAllLists)];
        const auto names = chips::CatalogueNames(list);
        const std::string model(names[random_() % names.size()]);
        log_ << "chip " << model << "\n";
        // Through the chip button, as the operator does: refused while a
        // programmer works.
        chips::DevButtonClick(*station_, [&](chips::ChipSelectDialog& dialog) {
            chips::ChooseCatalogueEntry(dialog, *chips::FindModel(model));
            return true;
        });
    }

    void LoadObject()
    {
        const std::size_t flash = std::size_t { station_->chip.flashSizeKB } * 1024;
        const std::size_t size = flash ? random_() % std::min<std::size_t>(flash, 32768) + 1 : 1024;
        log_ << "load object file of " << size << " bytes\n";
        data::LoadObjectFileCommand(
            *station_, WriteRandomFile("image.bin", size).string(), chips::ChipLoadHooks());
    }

    void LoadEep()
    {
        log_ << "load EEP file\n";
        data::LoadEepDataFileCommand(*station_,
            WriteRandomFile("eep.bin", std::max<std::size_t>(station_->chip.eepSize, 16)).string());
    }

    void SerialNumbers()
    {
        core::Controls& c = station_->controls;
        const bool on = random_() % 2;
        c.CheckBoxSN = c.ChkBoxPCSN = on;
        c.SNOrderChk = random_() % 2;
        c.SNEdit1 = core::Format("0x%0.8x", unsigned(random_() % 100000));
        const std::size_t flash = std::size_t { station_->chip.flashSizeKB } * 1024;
        const std::uint32_t offset = flash > 8
            ? static_cast<std::uint32_t>(random_() % (std::min<std::size_t>(flash, 32768) - 4))
            : 0;
        c.AddrEdit = core::Format("0x%0.8x", unsigned(station_->chip.flashStart + offset));
        log_ << "serial numbers " << (on ? "on from " + c.SNEdit1 + " at " + c.AddrEdit : "off")
             << "\n";
    }

    void SaveProject(bool mayCancel = true)
    {
        const fs::path path = dir_ / "job.pmw";
        log_ << "save project\n";
        app::SavetoProjectFile1Click(*station_, [&]() -> std::optional<std::string> {
            if (mayCancel && random_() % 8 == 0) {
                log_ << "  cancelled\n";
                return std::nullopt;
            }
            return path.string();
        });
    }

    void OpenProject()
    {
        log_ << "open project\n";
        if (fs::exists(dir_ / "job.pmw"))
            app::OpenProject(*station_, (dir_ / "job.pmw").string());
    }

    // Something that changes the job while programmers may be working.
    void ChangeJob()
    {
        switch (random_() % 5) {
        case 0:
            ChangeChip();
            [[fallthrough]];
        case 1:
            LoadObject();
            break;
        case 2:
            LoadEep();
            break;
        case 3:
            OpenProject();
            break;
        default:
            SerialNumbers();
            break;
        }
    }

    struct Command
    {
        const char* name;
        void (app::StationApp::*click)();
    };

    void OneStep()
    {
        static const Command commands[] = {
            { "自动", &app::StationApp::AutoSpdBtnClick },
            { "下载", &app::StationApp::SpdBtnDownLoadClick },
            { "查空", &app::StationApp::SpdBtnBlankChkClick },
            { "擦除", &app::StationApp::SpdBtnEraseClick },
            { "编程", &app::StationApp::SpdBtnProgClick },
            { "校验", &app::StationApp::SpdBtnVerifyClick },
            { "写Option Byte", &app::StationApp::SpdBtnWrtOPBClick },
            { "Write EEP Data", &app::StationApp::WriteEepDataMemory1Click },
            { "Read Chip Memory", &app::StationApp::ReadChipMemory1Click },
            { "Read EEP Memory", &app::StationApp::ReadEEPMemory1Click },
            { "Read Option Byte", &app::StationApp::ReadOptionByte1Click },
            { "Read Chip CheckSum", &app::StationApp::ReadChipCheckSum1Click },
            { "Read Chip ID", &app::StationApp::ReadMG32xxChipID1Click },
            { "Read Specific Address", &app::StationApp::ReadSpcAddressClick },
            { "Start Offline Program", &app::StationApp::StartOfflineProgrm1Click },
            { "查找设备", &app::StationApp::BitBtnFindDevClick },
            { "Firmware Upgrade", &app::StationApp::DoFirmwareUpgrade1Click },
        };
        const std::size_t memoBefore = ui_.memo.size();
        upgradeThisStep_ = false;
        failures_ = {};
        const unsigned kind = random_() % 24;
        if (kind < 3 || !station_->shared.imageLoaded) {
            if (kind == 0 || station_->chip.flashSizeKB == 0)
                ChangeChip();
            LoadObject();
        } else if (kind == 3) {
            LoadEep();
        } else if (kind == 4) {
            SerialNumbers();
        } else if (kind == 5) {
            SaveProject();
        } else if (kind == 6) {
            OpenProject();
        } else {
            // Programming commands come most often: they make the claims.
            Press(kind < 12 ? commands[kind % 2 == 0 ? 0 : (kind < 9 ? 4 : 1)]
                            : commands[random_() % std::size(commands)]);
            // The operator goes on while programmers work: presses 自动
            // (Space) again, or any other button or menu command, changes the
            // job or closes the window. A press starts the idle slots,
            // including those that have finished, and must leave the busy
            // ones alone.
            const int more = static_cast<int>(random_() % 5);
            for (int i = 0; i < more; ++i) {
                loop_->RunFor(std::chrono::milliseconds(random_() % 120));
                if (!Busy())
                    break;
                log_ << "  while busy: ";
                ++pressesWhileBusy_;
                const unsigned what = random_() % 16;
                if (what < 6)
                    Press(commands[0]);
                else if (what < 12)
                    Press(commands[random_() % std::size(commands)]);
                else if (what < 15 || !MayRestart())
                    ChangeJob();
                else
                    CloseWindow();
            }
        }
        WaitIdle();
        CheckMemo(memoBefore);
        CheckTrace();
    }

    void Press(const Command& command)
    {
        log_ << "click " << command.name << "\n";
        action_ = command.name;
        (app_.get()->*command.click)();
        action_.clear();
    }

    // The station may be closed and started again: no programmer can hang
    // up and lose its pseudo-terminal to another process's programmer,
    // which the new station would then find in its place.
    bool MayRestart() const
    {
        for (const std::string& fault : faults_)
            if (fault.rfind("hangup", 0) == 0)
                return false;
        return true;
    }

    // 退出 or the window's close box: asked whether to stop the busy
    // programmers, the operator answers at random; closed, the station is
    // started again on the same programmers. (The log file the window
    // writes as it closes goes to the user's log folder: left out.)
    void CloseWindow()
    {
        log_ << "close the window\n";
        action_ = "close";
        const bool closes = app_->ConfirmClose();
        action_.clear();
        if (!closes) {
            log_ << "  kept open\n";
            return;
        }
        app_->CloseChannels();
        app_.reset();
        StartStation();
    }

    void OperationStarted(int slot)
    {
        if (station_->shared.slots[slot].opState == engine::kStepFirmwareUpgrade)
            upgradeThisStep_ = true;
        // The image as the command left it: the serial-number settings
        // collected, a serial number written in.
        commandImage_[slot] = TakeCommandImage(*station_);
        commandName_[slot] = action_;
    }

    void OperationEnded(int slot, const records::TraceRecord& record)
    {
        // The record the operation just wrote, with any stand-alone report
        // before it.
        CheckTrace();
        if (!record.ok)
            failures_[slot].insert(record.result);
    }

    // ---- the checks

    enum class Memory { Flash, Eep, Both };
    std::optional<std::string> ChipHolds(
        int slot, std::optional<std::uint32_t> serial, Memory memory)
    {
        const auto found = commandImage_.find(slot);
        if (found == commandImage_.end())
            return "no command started C" + std::to_string(slot + 1);
        const CommandImage& image = found->second;
        const std::string differs
            = server_->Inspect(static_cast<std::size_t>(slot), [&](const sim::ProgrammerModel& m) {
                  std::string d = memory == Memory::Eep ? std::string()
                                                        : ChipDifference(image, m.Chip(), serial);
                  if (d.empty() && memory != Memory::Flash
                      && (image.withEep || memory == Memory::Eep))
                      d = EepDifference(image, m.Chip());
                  return d;
              });
        if (differs.empty())
            return std::nullopt;
        return differs;
    }

    std::optional<std::string> JobHolds(int slot)
    {
        const auto found = commandImage_.find(slot);
        if (found == commandImage_.end())
            return "no command started C" + std::to_string(slot + 1);
        const std::string differs = server_->Inspect(static_cast<std::size_t>(slot),
            [&](const sim::ProgrammerModel& m) { return JobDifference(found->second, m.Job()); });
        if (differs.empty())
            return std::nullopt;
        return differs;
    }

    // The last line a step left for each slot is what the operator reads as
    // its outcome (a success line on the way, such as a programming before
    // its verify, is not the end); a success there must hold.
    void CheckMemo(std::size_t from)
    {
        std::map<int, std::string> outcome;
        for (std::size_t i = from; i < ui_.memo.size(); ++i) {
            const std::string& line = ui_.memo[i];
            const auto tag = line.find(" C");
            const auto colon = line.find(" : ", tag == std::string::npos ? 0 : tag);
            if (tag != std::string::npos && colon != std::string::npos)
                outcome[std::atoi(line.c_str() + tag + 2) - 1] = line;
        }
        for (const auto& [slot, line] : outcome) {
            const std::string text = line.substr(line.find(" : ", line.find(" C")) + 3);
            std::optional<std::string> wrong;
            if (text == "编程操作成功！" || text == "Flash数据校验成功！")
                wrong = ChipHolds(slot, std::nullopt, Memory::Flash);
            else if (text == "EEP数据校验成功！" || text == "EEP数据编程操作成功！")
                wrong = ChipHolds(slot, std::nullopt, Memory::Eep);
            else if (text == "数据下载成功！")
                wrong = JobHolds(slot);
            // 编程 (which ends with its EEP programming where EEP is on) and
            // Write EEP Data alone read nothing back.
            const bool plain = (commandName_[slot] == std::string("编程")
                                   && (text == "编程操作成功！" || text == "EEP数据编程操作成功！"))
                || (text == "EEP数据编程操作成功！" && commandName_[slot] == std::string("Write EEP Data"));
            if (wrong)
                Problem(plain ? "plain-program" : "memo-success",
                    "\"" + line + "\", but C" + std::to_string(slot + 1) + ": " + *wrong);
            // A failure shown here is the outcome of an operation of this
            // step on the slot (the last line, as a read-back that took the
            // slot logs its own end elsewhere), which its record's check
            // has judged, or a notice a fault of the line explains (a
            // programmer that hung up while idle).
            if (FailureText(text) && !failures_[slot].count(text)
                && ReachOf(faults_[slot]) != FaultReach::Any)
                Problem("no-false-failure",
                    "\"" + line + "\": C" + std::to_string(slot + 1)
                        + (faults_[slot].empty() ? " has no fault" : " has only the fault " + faults_[slot])
                        + ", and no operation of this step ended with this failure");
        }
    }

    void CheckTrace()
    {
        const fs::path folder = dir_ / "log";
        if (!fs::exists(folder))
            return;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind("trace-", 0) != 0)
                continue;
            const records::JsonLines lines = records::ReadJsonLines(entry.path().string());
            std::size_t& seen = traceSeen_[entry.path().string()];
            for (; seen < lines.objects.size(); ++seen) {
                records::TraceRecord record;
                if (!records::FromJson(lines.objects[seen], record))
                    continue;
                if (record.operation == "download")
                    jobWhole_[record.slot - 1] = record.ok;
                if (record.ok)
                    CheckRecord(record);
                else
                    CheckFailure(record);
            }
        }
    }

    void CheckRecord(const records::TraceRecord& record)
    {
        const int slot = record.slot - 1;
        const std::string who
            = "trace record " + record.operation + " ok on C" + std::to_string(record.slot);
        std::optional<std::string> wrong;
        const bool chip = record.operation == "auto" || record.operation == "program"
            || record.operation == "verify";
        if (chip)
            wrong = ChipHolds(
                slot, record.serial, record.operation == "program" ? Memory::Flash : Memory::Both);
        else if (record.operation == "eep-program" || record.operation == "eep-verify")
            wrong = ChipHolds(slot, std::nullopt, Memory::Eep);
        else if (record.operation == "download")
            wrong = JobHolds(slot);
        if (wrong)
            Problem(record.operation == "program" || record.operation == "eep-program" ? "plain-program"
                    : record.serial               ? "trace-serial"
                                                  : "trace-success",
                who + ", but " + *wrong);
        const auto image = commandImage_.find(slot);
        if ((chip || record.operation == "download") && image != commandImage_.end()
            && !record.serial
            && (record.crc != image->second.crc || record.acc32 != image->second.acc32))
            Problem("trace-image",
                who
                    + core::Format(" names the image 0x%0.4x/0x%0.8x, the command started with "
                                   "0x%0.4x/0x%0.8x",
                        unsigned(record.crc), unsigned(record.acc32), unsigned(image->second.crc),
                        unsigned(image->second.acc32)));
        // A verify names the number the chip already holds: only the
        // operations that write a number hand one out.
        if (record.serial && (record.operation == "auto" || record.operation == "program")) {
            if (!serials_.insert(*record.serial).second)
                Problem("serial-unique",
                    who
                        + core::Format(" with serial number 0x%0.8x, handed out before",
                            unsigned(*record.serial)));
        }
    }

    // A failed record, judged as it is written: something must explain it.
    void CheckFailure(const records::TraceRecord& record)
    {
        const int slot = record.slot - 1;
        if (FailureCause(slot, record))
            return;
        Problem("no-false-failure",
            "trace record " + record.operation + " failed on C" + std::to_string(record.slot) + " ("
                + record.end + (record.code ? core::Format(" 0x%0.2x", unsigned(*record.code)) : "")
                + ", \"" + record.result + "\"), but "
                + (faults_[slot].empty() ? "no fault was injected there"
                                          : "its only fault is " + faults_[slot])
                + ", its chip does not explain it and no command took the slot");
    }

    // What explains the failed operation on slot; nothing when nothing does.
    std::optional<std::string> FailureCause(int slot, const records::TraceRecord& record)
    {
        const FaultReach reach = ReachOf(faults_[slot]);
        const bool answered = record.end == "answer" || record.end == "report";
        if (reach == FaultReach::Any || (reach == FaultReach::Answers && answered))
            return "the fault " + faults_[slot];
        if (record.end == "cancelled") {
            // Only a command that takes the slot cancels it, while it is
            // being pressed; the search that follows firmware upgrades (the
            // menu's or those of programmers found with an older firmware)
            // comes from the timer.
            for (const TakingCommand& taking : kTakingCommands) {
                const bool pressed = action_ == taking.pressed
                    || (upgradeThisStep_ && std::string(taking.named) == "Device search");
                if (pressed && (!taking.slot0Only || slot == 0)
                    && record.result.rfind(std::string(taking.named) + ": ", 0) == 0)
                    return std::string(taking.named) + " took the slot";
            }
            return std::nullopt;
        }
        // A download cut short (Start Off-line Progrm takes the slot) leaves
        // the programmer a job that fails its own check: its stand-alone
        // run makes no chip.
        if (record.operation == "stand-alone" && record.code == 0x34 && !jobWhole_[slot])
            return "the programmer's last download did not end";
        if (record.end != "answer" || !record.code)
            return std::nullopt;
        // The chip's own state: a blank check of a chip that holds data, a
        // verify of a chip that differs from the image.
        const auto image = commandImage_.find(slot);
        if (image == commandImage_.end())
            return std::nullopt;
        if (record.operation == "blank-check" && *record.code == 0x15) {
            const std::string notBlank = server_->Inspect(static_cast<std::size_t>(slot),
                [&](const sim::ProgrammerModel& m) { return NotBlankAt(image->second, m.Chip()); });
            if (!notBlank.empty())
                return "the chip is not blank: " + notBlank;
        }
        if (*record.code == 0x31
            && (record.operation == "auto" || record.operation == "verify"
                || record.operation == "eep-verify")) {
            if (const auto differs = ChipHolds(slot, record.serial,
                    record.operation == "eep-verify" ? Memory::Eep : Memory::Both))
                return "the chip differs: " + *differs;
        }
        return std::nullopt;
    }

    // The batch download of the saved project, 下载 pressed while it runs.
    void BatchRun()
    {
        // A programmer that hung up has lost its pseudo-terminal for good,
        // and another process's programmer may since have been given the
        // same name: the restarted station would find that one in its
        // place. An operator would unplug it first; the soak leaves such
        // sequences without a batch run.
        for (std::size_t port = 0; port < kPorts; ++port)
            if (server_->HungUp(port))
                return;
        fs::remove(dir_ / "job.pmw");
        SaveProject(false);
        if (!fs::exists(dir_ / "job.pmw"))
            return;
        const CommandImage project = TakeCommandImage(*station_);
        app_.reset();
        fs::remove(dir_ / app::kResultFile);
        closed_ = false;
        StartStation({ (dir_ / "job.pmw").string(), "OFF" });
        const int presses = static_cast<int>(random_() % 3);
        for (int i = 0; i < presses; ++i) {
            loop_->RunFor(std::chrono::milliseconds(random_() % 300));
            if (closed_)
                break; // the run has ended and its window is gone
            log_ << "click 下载 (batch)\n";
            app_->SpdBtnDownLoadClick();
        }
        // Unattended, the run ends by itself: the window closes whether it
        // succeeded or not.
        if (!loop_->RunUntil([this] { return closed_; }, 90s))
            Problem("no-hang", "the unattended batch run did not end within 90 s");
        const bool resultFile = fs::exists(dir_ / app::kResultFile);
        const bool succeeded = app_->BatchSucceededOrNone();
        if (resultFile != succeeded)
            Problem("result-file",
                std::string(app::kResultFile) + (resultFile ? " was written" : " is missing")
                    + ", but the exit status says " + (succeeded ? "success" : "failure: " + app_->Batch().Shortfall()));
        if (!resultFile && !succeeded)
            return;
        for (int slot = 0; slot < kPorts; ++slot) {
            commandImage_[slot] = project;
            if (const auto wrong = JobHolds(slot))
                Problem("result-file",
                    std::string(app::kResultFile) + " and exit status 0, but C" + std::to_string(slot + 1)
                        + ": " + *wrong);
        }
    }

    const Options& options_;
    std::uint32_t seed_;
    std::mt19937 random_;
    fs::path dir_;
    std::ostringstream log_;
    std::ostringstream simLog_;
    std::vector<std::string> problems_;
    std::unique_ptr<sim::SimServer> server_;
    std::thread serverThread_;
    SoakUi ui_ { random_ };
    SoakClock clock_;
    std::unique_ptr<core::EventLoop> loop_;
    std::unique_ptr<core::Station> station_;
    std::unique_ptr<app::StationApp> app_;
    bool closed_ = false;
    bool stuck_ = false;
    std::map<int, CommandImage> commandImage_;
    std::map<int, std::string> commandName_;
    // The fault injected on each programmer (empty: none).
    std::array<std::string, kPorts> faults_;
    // The command being pressed ("close" while the window closes), empty
    // between presses.
    std::string action_;
    // A firmware upgrade started in this step: the search after it may
    // cancel what runs.
    bool upgradeThisStep_ = false;
    // Per slot, the results of its operations in this step that failed.
    std::array<std::set<std::string>, kPorts> failures_;
    // Per slot, its last download ended well: the programmer holds a whole
    // job.
    std::array<bool, kPorts> jobWhole_ {};
    int pressesWhileBusy_ = 0;
    std::map<std::string, std::size_t> traceSeen_;
    std::set<std::uint32_t> serials_;
};

int Usage(const std::string& why)
{
    std::cerr << "vk-operator-soak: " << why
              << "\nusage: vk-operator-soak [--sequences N] [--seed S] [--steps K] [--keep DIR] "
                 "[--only N]\n"
                 "                       [--skip-check NAME]...\n"
                 "checks:";
    for (const std::string& name : kChecks)
        std::cerr << " " << name;
    std::cerr << "\n";
    return 2;
}

} // namespace
} // namespace vk::soak

int main(int argc, char** argv)
{
    using namespace vk::soak;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--sequences")
            options.sequences = std::stoi(value);
        else if (arg == "--seed")
            options.seed = static_cast<std::uint32_t>(std::stoul(value));
        else if (arg == "--steps")
            options.steps = std::stoi(value);
        else if (arg == "--only")
            options.only = std::stoi(value);
        else if (arg == "--keep")
            options.keep = value;
        else if (arg == "--skip-check" && kChecks.count(value))
            options.skipped.insert(value);
        else
            return Usage("unknown argument " + arg + " " + value);
    }
    for (const std::string& name : options.skipped)
        std::cout << "vk-operator-soak: check " << name << " skipped\n";
    const fs::path work
        = fs::temp_directory_path() / ("vk-operator-soak-" + std::to_string(::getpid()));
    int failed = 0;
    int pressesWhileBusy = 0;
    for (int n = 1; n <= options.sequences; ++n) {
        if (options.only && n != options.only)
            continue;
        const std::uint32_t seed = options.seed * 100003u + static_cast<std::uint32_t>(n);
        const fs::path dir = work / std::to_string(n);
        Sequence sequence(options, seed, dir);
        const std::vector<std::string> problems = sequence.Run();
        pressesWhileBusy += sequence.PressesWhileBusy();
        if (problems.empty()) {
            fs::remove_all(dir);
            continue;
        }
        ++failed;
        sequence.Keep();
        const fs::path kept = options.keep / ("seed-" + std::to_string(seed));
        fs::create_directories(kept.parent_path());
        fs::remove_all(kept);
        fs::copy(dir, kept, fs::copy_options::recursive);
        fs::remove_all(dir);
        std::cout << "vk-operator-soak: sequence " << n << " failed (again: --seed " << options.seed
                  << " --only " << n << "); kept in " << kept.string() << "\n"
                  << sequence.Steps();
        for (const std::string& problem : problems)
            std::cout << "  PROBLEM " << problem << "\n";
    }
    fs::remove_all(work);
    const int run = options.only ? 1 : options.sequences;
    std::cout << "vk-operator-soak: seed " << options.seed << ", " << options.steps
              << " steps a sequence, " << pressesWhileBusy << " actions while programmers worked\n"
              << run - failed << " passed, " << failed << " failed\n";
    return failed ? 1 : 0;
}
