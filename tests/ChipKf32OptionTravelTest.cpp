// The KF32 option words on their way out: whichever way they entered the
// option image, the option write and the configuration block of a saved
// project carry the protection, guard and mode words at bytes 0, 32 and 64.
#include "app/ApplySettings.h"
#include "app/ProjectCommands.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "chips/OptionEditing.h"
#include "core/ByteOrder.h"
#include "data/ObjectFileLoad.h"
#include "data/ProjectFile.h"
#include "link/Commands.h"
#include "support/CapturingChannel.h"
#include "support/DataFiles.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vk {
namespace {

constexpr std::uint32_t kProtectionA = 0xF1A50E5A;
constexpr std::uint32_t kGuardA = 0x5A5A5A5A;
constexpr std::uint32_t kModeOdmod = 0x12345678;
constexpr const char* kModel = "KF32A151KQS";

struct Words
{
    std::uint32_t protection, guard, mode;
    bool operator==(const Words&) const = default;
};

void PrintTo(const Words& w, std::ostream* out)
{
    *out << std::hex << w.protection << '/' << w.guard << '/' << w.mode;
}

// The three words as they travel: at bytes 0, 32 and 64 of `bytes`.
Words Travelling(const std::uint8_t* bytes)
{
    return { core::GetU32(bytes), core::GetU32(bytes + 32), core::GetU32(bytes + 64) };
}

std::vector<std::uint8_t> Le(std::uint32_t word)
{
    return { static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24) };
}

// An Intel HEX file with protection A, its guard word and mode ODMOD at
// 0x0C001000, 0x0C001400 and 0x0C001800.
std::string OptionRecords()
{
    return test::HexLine(4, 0, { 0x0C, 0x00 }) + "\n" + test::HexLine(0, 0x1000, Le(kProtectionA))
        + "\n" + test::HexLine(0, 0x1400, Le(kGuardA)) + "\n"
        + test::HexLine(0, 0x1800, Le(kModeOdmod)) + "\n:00000001FF\n";
}

struct TravelStation : test::StationFixture
{
    core::Station& st = *station;
    test::CapturingChannel channel;

    TravelStation() { st.channels[0] = &channel; }

    void SelectAndApply()
    {
        ASSERT_TRUE(chips::SelectChipByName(st, kModel));
        chips::SetMCUNameEditText(st, st.chip.modelName);
        st.shared.imageLoaded = true;
    }

    // The option bytes of an option write to slot 0, after the settings are
    // collected as every operator command collects them.
    Words OptionWrite()
    {
        EXPECT_TRUE(app::ApplySettings(st));
        EXPECT_TRUE(link::SendWriteOption(st, 0));
        const std::vector<std::uint8_t> packet = channel.LastPacket();
        EXPECT_GE(packet.size(), 8 + link::kOperationBlockSize + 96);
        if (packet.size() < 8 + link::kOperationBlockSize + 96)
            return {};
        return Travelling(packet.data() + 8 + link::kOperationBlockSize);
    }

    // The option bytes of the configuration block a saved project holds.
    Words SavedProject(const test::TempDir& dir, const std::string& name = "job.pmw")
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(app::ApplySettings(st));
        EXPECT_TRUE(app::SaveProject(st, path, st.chip.modelCode));
        std::vector<std::uint8_t> bytes;
        data::ProjectContents contents;
        EXPECT_TRUE(data::ReadWholeFile(path, bytes));
        EXPECT_EQ(data::DecodeProject(bytes, contents), data::kProjectOk);
        return Travelling(contents.config.data() + 112);
    }
};

struct EntryCase
{
    const char* name;
    bool chipSelected; // the chip is selected and applied first
    std::function<void(TravelStation&, const test::TempDir&)> enter;
};

TEST(Kf32OptionTravel, EveryWayInReachesTheOptionWriteAndTheProject)
{
    const EntryCase cases[] = {
        { "object file", true,
            [](TravelStation& s, const test::TempDir& dir) {
                data::LoadObjectFileCommand(
                    s.st, dir.Write("job.hex", OptionRecords()), chips::ChipLoadHooks());
            } },
        { "Load More after a file without option data", true,
            [](TravelStation& s, const test::TempDir& dir) {
                data::LoadObjectFileCommand(s.st,
                    dir.Write("code.hex", test::HexLine(0, 0, { 1, 2, 3, 4 }) + "\n:00000001FF\n"),
                    chips::ChipLoadHooks());
                data::LoadMoreCommand(
                    s.st, dir.Write("options.hex", OptionRecords()), chips::ChipLoadHooks());
            } },
        { "EEP data file with option records", true,
            [](TravelStation& s, const test::TempDir& dir) {
                data::LoadEepDataFileCommand(s.st, dir.Write("eep.hex", OptionRecords()));
            } },
        { "option editor", true,
            [](TravelStation& s, const test::TempDir&) {
                chips::SetOptionByte(s.st, [](chips::OptionEditorSession& session) {
                    session.Field("RadioGrpEncry")->value = 1;
                    session.Field("RadioGrpCpMod")->value = 2;
                    session.choiceClicked = true;
                    return true;
                });
            } },
        { "project opened in a fresh station", false,
            [](TravelStation& s, const test::TempDir& dir) {
                TravelStation maker;
                maker.SelectAndApply();
                data::LoadObjectFileCommand(
                    maker.st, dir.Write("job.hex", OptionRecords()), chips::ChipLoadHooks());
                maker.SavedProject(dir, "made.pmw");
                ASSERT_TRUE(app::OpenProject(s.st, dir.File("made.pmw")));
            } },
    };
    const Words expected { kProtectionA, kGuardA, kModeOdmod };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        TravelStation s;
        if (c.chipSelected)
            s.SelectAndApply();
        c.enter(s, dir);
        EXPECT_EQ(s.OptionWrite(), expected);
        EXPECT_EQ(s.st.chip.optionCode0, 1) << "protection A";
        EXPECT_EQ(s.st.chip.optionCode1, 2) << "ODMOD";
        EXPECT_EQ(s.SavedProject(dir), expected);
        // The words keep their places in the image too, for the next edit
        // or decode.
        const std::uint8_t* image = s.st.images.OptionImage.data();
        EXPECT_EQ(core::GetU32(image + 1024), kGuardA);
        EXPECT_EQ(core::GetU32(image + 2048), kModeOdmod);
    }
}

} // namespace
} // namespace vk
