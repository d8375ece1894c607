// The whole station logic against simulated programmers on real
// pseudo-terminals: discovery, automatic programming, download, read-back
// and a verify difference, with the real serial channels and event loop.
#include "app/StationApp.h"
#include "chips/ChipSelection.h"
#include "core/EventLoop.h"
#include "sim/SimServer.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kProgrammers = 3;
constexpr auto kPatience = 20s;

class EndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::ServerSetup setup;
        setup.ports.resize(kProgrammers);
        setup.ports[1].model.chip.notBlank = true;
        setup.ports[2].model.chip.weakCell = 0x1234;
        server = std::make_unique<sim::SimServer>(setup, simLog);
        std::string error;
        ASSERT_TRUE(server->Open(error)) << error;
        serverThread = std::thread([this] { server->Run(); });

        dir = fs::temp_directory_path() / ("vk-e2e-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream ini(dir / "ConfigVkg.ini");
        ini << "; simulated programmers\r\n[Connection]\r\n";
        const std::vector<std::string> paths = server->PortPaths();
        for (std::size_t i = 0; i < paths.size(); ++i)
            ini << "DEV" << i + 1 << "=" << paths[i] << "\r\n";
        ini.close();
        st.shared.appDir = dir.string() + "/";

        app = std::make_unique<app::StationApp>(st, loop);
        loop.AddTimer(10ms, [this] { app->OnTimer1(); });
        loop.AddTimer(100ms, [this] {
            if (app->Timer2Enabled())
                app->OnTimer2();
        });
    }

    void TearDown() override
    {
        app.reset();
        server->Stop();
        serverThread.join();
        fs::remove_all(dir);
    }

    bool RunUntil(const std::function<bool()>& done) { return loop.RunUntil(done, kPatience); }

    bool AllIdle() const
    {
        for (int slot = 0; slot < kProgrammers; ++slot)
            if (st.shared.slots[slot].busy)
                return false;
        return true;
    }

    std::vector<std::string> SlotLines(int slot) const
    {
        std::vector<std::string> lines;
        const std::string tag = " C" + std::to_string(slot + 1) + " : ";
        for (const std::string& line : fixture.ui.memo)
            if (line.find(tag) != std::string::npos)
                lines.push_back(line.substr(line.find(tag) + tag.size()));
        return lines;
    }

    bool Logged(int slot, const std::string& text) const
    {
        const auto lines = SlotLines(slot);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    void LinkAndSelectChip()
    {
        app->StartUp({});
        ASSERT_TRUE(RunUntil([this] { return st.shared.linkedCount == kProgrammers; })) << simLog.str();
        ASSERT_TRUE(chips::SelectChipByName(st, "KF8F4156QP"));
        std::mt19937 random(5);
        const std::size_t size = std::size_t { st.chip.flashSizeKB } * 1024;
        for (std::size_t i = 0; i < size; ++i)
            st.images.FlashImage[i] = static_cast<std::uint8_t>(random());
        st.shared.imageLoaded = true;
    }

    std::vector<std::uint8_t> ChipFlash(int port, std::size_t size) const
    {
        return server->Inspect(port, [size](const sim::ProgrammerModel& model) {
            return std::vector<std::uint8_t>(model.Chip().flash.begin(), model.Chip().flash.begin() + size);
        });
    }

    std::ostringstream simLog;
    std::unique_ptr<sim::SimServer> server;
    std::thread serverThread;
    fs::path dir;
    test::StationFixture fixture;
    core::Station& st = *fixture.station;
    core::EventLoop loop;
    std::unique_ptr<app::StationApp> app;
};

TEST_F(EndToEnd, SearchLinksEveryProgrammer)
{
    app->StartUp({});
    ASSERT_TRUE(RunUntil([this] { return st.shared.linkedCount == kProgrammers; })) << simLog.str();
    for (int slot = 0; slot < kProgrammers; ++slot) {
        EXPECT_TRUE(st.shared.slots[slot].linked);
        EXPECT_TRUE(Logged(slot, "找到设备：VelkorGengX-KFX V1.06!")) << slot;
    }
    EXPECT_EQ(st.shared.slotCount, kProgrammers);
    EXPECT_TRUE(RunUntil([this] { return !app->Timer2Enabled(); })) << "the search ends once all are linked";
}

TEST_F(EndToEnd, AutomaticProgrammingOnAllProgrammersAtOnce)
{
    LinkAndSelectChip();
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    const std::size_t size = std::size_t { st.chip.flashSizeKB } * 1024;
    const std::vector<std::uint8_t> image(st.images.FlashImage.begin(), st.images.FlashImage.begin() + size);

    EXPECT_TRUE(Logged(0, "芯片为空！"));
    EXPECT_TRUE(Logged(0, "编程操作成功！"));
    EXPECT_TRUE(Logged(0, "Flash数据校验成功！"));
    EXPECT_EQ(ChipFlash(0, size), image);

    EXPECT_TRUE(Logged(1, "芯片不为空! 擦除芯片...")) << "the used chip is erased first";
    EXPECT_TRUE(Logged(1, "Flash数据校验成功！"));
    EXPECT_EQ(ChipFlash(1, size), image);

    // The chip in the third socket has a cell that does not take its value.
    // (The first message box said that no firmware file was found.)
    ASSERT_EQ(fixture.ui.messages.size(), 2u);
    EXPECT_EQ(fixture.ui.messages[1].text.substr(0, 27), "Chip 3: Address=0x00001234,");
    EXPECT_TRUE(Logged(2, "数据编程校验错误!"));
    EXPECT_EQ(st.gauges[2].colour, core::GaugeColour::Red);
    EXPECT_EQ(st.gauges[0].colour, core::GaugeColour::Blue);
}

TEST_F(EndToEnd, DownloadFillsEveryProgrammersJobAndStartsStandAloneWork)
{
    LinkAndSelectChip();
    app->SpdBtnDownLoadClick();
    ASSERT_TRUE(RunUntil([this] { return st.shared.downloadOkCount == kProgrammers; }));
    const std::size_t size = std::size_t { st.chip.flashSizeKB } * 1024;
    for (int port = 0; port < kProgrammers; ++port) {
        const bool stored = server->Inspect(port, [&](const sim::ProgrammerModel& model) {
            return model.Job().hasConfig
                && std::equal(model.Job().flash.begin(), model.Job().flash.begin() + static_cast<long>(size),
                    st.images.FlashImage.begin());
        });
        EXPECT_TRUE(stored) << port;
        EXPECT_TRUE(Logged(port, "数据下载成功！"));
    }
    // The programmers now work alone and report each chip.
    ASSERT_TRUE(RunUntil([this] { return st.shared.slots[0].passCount + st.shared.slots[0].failCount > 0; }));
    EXPECT_TRUE(Logged(0, "Initial Programming Interface ...."));
}

TEST_F(EndToEnd, ReadBackBringsTheChipIntoTheImage)
{
    LinkAndSelectChip();
    st.shared.slotCount = 1; // program only the first programmer
    app->AutoSpdBtnClick();
    ASSERT_TRUE(RunUntil([this] { return AllIdle(); }));
    const std::size_t size = std::size_t { st.chip.flashSizeKB } * 1024;
    const std::vector<std::uint8_t> programmed(st.images.FlashImage.begin(), st.images.FlashImage.begin() + size);
    std::fill(st.images.FlashImage.begin(), st.images.FlashImage.end(), 0xFF);
    st.shared.imageLoaded = false;

    app->ReadChipMemory1Click();
    ASSERT_TRUE(RunUntil([this] { return !st.shared.slots[0].busy; }));
    EXPECT_TRUE(Logged(0, "Main Flash读取成功！"));
    EXPECT_TRUE(st.shared.imageLoaded);
    EXPECT_TRUE(std::equal(programmed.begin(), programmed.end(), st.images.FlashImage.begin()));
}

} // namespace
} // namespace vk
