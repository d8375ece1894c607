// Project files: the byte layout, the round trip of a whole job through
// save and open for every chip family, and every class of broken file.
#include "data/ProjectFile.h"
#include "app/ApplySettings.h"
#include "app/ProjectCommands.h"
#include "chips/ApplyChip.h"
#include "chips/ChipCatalogue.h"
#include "chips/ChipSelection.h"
#include "chips/OptionDisplays.h"
#include "chips/OptionEditing.h"
#include "core/ByteOrder.h"
#include "data/ChecksumReports.h"
#include "data/ObjectFileLoad.h"
#include "link/Commands.h"
#include "support/DataFiles.h"
#include "support/FileSizeLimit.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

class ProjectFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // All tests in one process share the pid, so the static run counter gives each test its
        // own folder.
        dir = fs::temp_directory_path()
            / ("vk-project-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A station with the chip selected and applied, random flash and EEP
    // bytes, operator settings away from their defaults, collected.
    static void PrepareJob(core::Station& st, std::string_view model, unsigned seed)
    {
        ASSERT_TRUE(chips::SelectChipByName(st, model)) << model;
        chips::SetMCUNameEditText(st, st.chip.modelName);
        std::mt19937 random(seed);
        // Flash is filled up to the chip's size in KiB times 1024, for example 16 KiB gives 16384
        // random bytes.
        const std::size_t flash = std::size_t { st.chip.flashSizeKB } * 1024;
        for (std::size_t i = 0; i < flash; ++i)
            st.images.FlashImage[i] = static_cast<std::uint8_t>(random());
        for (std::size_t i = 0; i < st.chip.eepSize; ++i)
            st.images.EepImage[i] = static_cast<std::uint8_t>(random());
        for (std::size_t i = 0; i < 332; ++i)
            st.images.OptionImage[i] = static_cast<std::uint8_t>(random());
        st.images.LoadedFileName = "firmware_" + std::to_string(seed) + ".hex";
        st.images.DataStartAddr = 0x10;
        st.images.DataEndAddr = static_cast<std::uint32_t>(flash - 1);
        st.images.FileSum = 0x01234567u + seed;
        st.images.FlashAcc32 = 0x0BADF00D;
        st.shared.imageLoaded = true;
        // The checksums are computed here, so the saved job carries values that match the random
        // image.
        data::ReportFlashChecksums(st);
        if (st.chip.eepSize > 0)
            data::ReportEepChecksums(st);
        core::Controls& c = st.controls;
        c.CheckBoxSN = true;
        c.SNOrderChk = false;
        c.CheckBoxCtrl = true;
        c.SpinEditNum = 12300;
        // GainEdit "0x03" becomes SNStep 3 through ApplySettings, and it reads back as "3" after
        // opening.
        c.GainEdit = "0x03";
        c.SNEdit1 = "0x80000010";
        c.AddrEdit = "0x00001FF0";
        c.ChkBoxAuto = true;
        c.SpinEditIn = 900;
        c.SpinEditOut = 1200;
        c.SpinEditVddTim = 250;
        c.SpinEditPWDTim = 40;
        c.RadioGrpRST = 1;
        c.CheckBoxRun = true;
        c.ChkBoxVDD = true;
        c.ChkBoxBlkEr = true;
        c.RadioGrpSpdF = 1;
        c.CheckBoxOpt = true;
        c.ChkBoxEEP = st.chip.eepSize > 0;
        c.RadioGrpBKF = 1;
        st.chip.blankFill = 0;
        // ApplySettings turns the controls into the shared settings; the round trip later expects
        // SNValue and countLimit from SNEdit1 and SpinEditNum.
        ASSERT_TRUE(app::ApplySettings(st));
    }

    // Slot 0's configuration block as a download would send it, with the
    // fresh random fields (block parameter, random byte) and the two checks
    // over them cleared.
    static std::vector<std::uint8_t> StableConfigBlock(core::Station& st)
    {
        link::BuildConfigBlock(st, 0);
        const auto& buffer = st.shared.slots[0].packetBuffer;
        // The block is the 508 bytes starting 8 bytes into the packet buffer.
        std::vector<std::uint8_t> block(buffer.begin() + 8, buffer.begin() + 8 + 508);
        // In block offsets these are bytes 10, 14 and 15.
        block[4 + 6] = 0;
        block[4 + 10] = block[4 + 11] = 0;
        return block;
    }

    fs::path Saved(core::Station& st, const std::string& name = "job.pmw")
    {
        const fs::path path = dir / name;
        // EXPECT rather than ASSERT, so the helper still returns the path and the caller's checks
        // run.
        EXPECT_TRUE(app::SaveProject(st, path.string(), st.chip.modelCode));
        return path;
    }

    static std::vector<std::uint8_t> Bytes(const fs::path& path)
    {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(data::ReadWholeFile(path.string(), bytes));
        return bytes;
    }

    static void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes)
    {
        // Binary mode writes the bytes unchanged, which the spoiled-file cases need.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }

    static inline int runs = 0;
    fs::path dir;
};

TEST_F(ProjectFileTest, RoundTripRestoresTheWholeJobForEveryFamily)
{
    // Takes the first model of every catalogue list. Seeding with the list index plus one gives
    // each family different random bytes.
    for (chips::CatalogueList list : chips::kAllLists) {
        const std::string_view model = chips::CatalogueNames(list).front();
        SCOPED_TRACE(std::string(model));
        test::StationFixture a;
        PrepareJob(*a.station, model, static_cast<unsigned>(list) + 1);
        // Taken before the save, so station b must rebuild exactly these bytes from the restored
        // controls.
        const std::vector<std::uint8_t> sentBefore = StableConfigBlock(*a.station);
        const fs::path path = Saved(*a.station);

        test::StationFixture b;
        ASSERT_TRUE(app::OpenProject(*b.station, path.string()));
        core::Station& x = *a.station;
        core::Station& y = *b.station;
        EXPECT_EQ(b.ui.messages.back().text, "Project File Open Success!");
        EXPECT_TRUE(y.shared.chipConfirmed);
        EXPECT_TRUE(y.shared.imageLoaded);
        EXPECT_EQ(y.chip.modelName, x.chip.modelName);
        EXPECT_EQ(y.controls.MCUNameEdit, x.chip.modelName);
        EXPECT_EQ(y.chip.chipFamily, x.chip.chipFamily);
        EXPECT_EQ(y.chip.chipSeries, x.chip.chipSeries);
        EXPECT_EQ(y.chip.chipVariant, x.chip.chipVariant);
        EXPECT_EQ(y.chip.flashSizeKB, x.chip.flashSizeKB);
        EXPECT_EQ(y.chip.eepSize, x.chip.eepSize);
        EXPECT_EQ(y.chip.flashEnd, x.chip.flashEnd);
        EXPECT_EQ(y.chip.optionSize, x.chip.optionSize);
        EXPECT_EQ(y.images.LoadedFileName, x.images.LoadedFileName);
        EXPECT_EQ(y.controls.ProductEdit, x.images.LoadedFileName);
        EXPECT_EQ(y.images.FileSum, x.images.FileSum);
        EXPECT_EQ(y.images.DataStartAddr, x.images.DataStartAddr);
        EXPECT_EQ(y.images.DataEndAddr, x.images.DataEndAddr);
        // The job names the file it came from by the file's own sum: the
        // four bytes before the filler, little endian.
        std::vector<std::uint8_t> file;
        ASSERT_TRUE(data::ReadWholeFile(path.string(), file));
        ASSERT_GE(file.size(), data::kProjectFillerSize + 4);
        // For example, a 69300-byte file with 256 bytes of filler has its sum at offsets 69040 to
        // 69043.
        EXPECT_EQ(y.images.ProjectSum, core::GetU32(&file[file.size() - data::kProjectFillerSize - 4]));
        const std::size_t flash = std::size_t { x.chip.flashSizeKB } * 1024;
        // Only the chip's flash length is compared; bytes beyond it are not part of the job.
        EXPECT_TRUE(std::equal(x.images.FlashImage.begin(),
            x.images.FlashImage.begin() + static_cast<long>(flash), y.images.FlashImage.begin()));
        EXPECT_TRUE(std::equal(x.images.EepImage.begin(),
            x.images.EepImage.begin() + x.chip.eepSize, y.images.EepImage.begin()));
        EXPECT_TRUE(std::equal(x.images.OptionImage.begin(), x.images.OptionImage.begin() + 332,
            y.images.OptionImage.begin()));
        EXPECT_EQ(y.images.FlashCrc, x.images.FlashCrc);
        EXPECT_EQ(y.images.FlashAcc16, x.images.FlashAcc16);
        EXPECT_EQ(y.shared.serial.SNValue, 0x80000010u);
        EXPECT_EQ(y.shared.serial.SNStep, 3);
        EXPECT_EQ(y.shared.settings.countLimit, 12300u);
        EXPECT_EQ(y.controls.SNEdit1, "0x80000010");
        EXPECT_EQ(y.controls.GainEdit, "3");
        EXPECT_EQ(y.controls.AddrEdit, "0x00001FF0");
        EXPECT_EQ(y.controls.RadioGrpBKF, 1);
        // Status panel 2 shows the loaded file's name once the project is open.
        EXPECT_EQ(b.ui.statusPanels[2], x.images.LoadedFileName);
        // The settings restored into the controls give the same download.
        ASSERT_TRUE(app::ApplySettings(y));
        const std::vector<std::uint8_t> sentAfter = StableConfigBlock(y);
        // Compared byte by byte so a failure names the byte that differs.
        for (std::size_t i = 0; i < sentAfter.size(); ++i)
            EXPECT_EQ(sentAfter[i], sentBefore[i]) << "configuration block byte " << i;
    }
}

struct StoredModelCase
{
    const char* model; // selected when the job was made
    const char* storedName; // the name the file carries instead, if any
    std::uint8_t kf8OptionClass;
    chips::OptionEditor editor;
    std::uint32_t optionEnd;
    std::uint32_t eepFileBase;
};

// What the file does not store comes from the stored model's selection; a
// model the catalogue does not list leaves the station's values.
TEST_F(ProjectFileTest, OpeningSetsWhatTheStoredModelsSelectionSets)
{
    // Values set on station g before opening, so the test can tell which fields opening overwrote
    // and which it left alone.
    constexpr std::uint8_t kLeftClass = 3;
    constexpr std::uint32_t kLeftOptionEnd = 0x00ABCDEF;
    constexpr std::uint32_t kLeftEepFileBase = 0x12345678;
    const StoredModelCase cases[] = {
        { "KF8A100ENG", nullptr, 1, chips::OptionEditor::Kf8AxEx, 0x4011, 0xFFFFFFFF },
        { "KF32A151KQS", nullptr, 0, chips::OptionEditor::Kf32, 0x0C001BFF, 0xFFFFFFFF },
        { "KF8A100ENG", "KF8A100ZZZ", kLeftClass, chips::OptionEditor::Kf8Fx, kLeftOptionEnd,
            kLeftEepFileBase },
    };
    for (const StoredModelCase& c : cases) {
        SCOPED_TRACE(c.storedName != nullptr ? c.storedName : c.model);
        test::StationFixture f;
        PrepareJob(*f.station, c.model, 11);
        if (c.storedName != nullptr)
            f.station->chip.modelName = c.storedName;
        const fs::path path = Saved(*f.station);

        // A station whose earlier chip left other values behind.
        test::StationFixture g;
        core::Station& y = *g.station;
        y.chip.kf8OptionClass = kLeftClass;
        y.chip.OptionEndAddr = kLeftOptionEnd;
        y.chip.EepFileBase = kLeftEepFileBase;
        ASSERT_TRUE(app::OpenProject(y, path.string()));
        // The class is checked only on KF8 parts, so the KF32 case's 0 is never compared.
        if (chips::IsKf8Part(y.chip)) {
            EXPECT_EQ(y.chip.kf8OptionClass, c.kf8OptionClass);
        }
        EXPECT_EQ(chips::ChooseOptionEditor(y), c.editor);
        EXPECT_EQ(y.chip.OptionEndAddr, c.optionEnd);
        EXPECT_EQ(y.chip.EepFileBase, c.eepFileBase);
        // The option start address comes from the file in all three cases, listed model or not.
        EXPECT_EQ(y.chip.OptionStartAddr, f.station->chip.OptionStartAddr) << "the stored start";

        // Option data loaded over the opened job lands in the option image.
        const std::uint32_t start = y.chip.OptionStartAddr;
        const std::vector<std::uint8_t> words { 0x5A, 0x0E, 0xA5, 0xF1 };
        test::TempDir files;
        // An extended linear address record carries the upper 16 bits of start, then a data record
        // at its lower 16 bits, then the end-of-file record.
        const std::string options = files.Write("options.hex",
            test::HexLine(4, 0,
                { static_cast<std::uint8_t>(start >> 24), static_cast<std::uint8_t>(start >> 16) })
                + "\n" + test::HexLine(0, static_cast<std::uint16_t>(start), words)
                + "\n:00000001FF\n");
        // Cleared so only messages posted by the load count. Any of them is reported as a failure
        // below.
        g.ui.messages.clear();
        data::LoadMoreCommand(y, options, chips::ChipLoadHooks());
        for (const auto& message : g.ui.messages)
            ADD_FAILURE() << message.text;
        // Data at OptionStartAddr lands at index 0 of the option image.
        EXPECT_TRUE(std::equal(words.begin(), words.end(), y.images.OptionImage.begin()));
        EXPECT_TRUE(y.controls.CheckBoxOpt);
    }
}

TEST_F(ProjectFileTest, LayoutOfA64KChipWithoutEep)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    PrepareJob(st, "KF8F4156QP", 7);
    // Stops the test if the catalogue changes this part. The fields are then forced to 64 KiB
    // without EEP, a combination this part does not come with.
    ASSERT_EQ(st.chip.flashSizeKB, 16) << "the part the layout figures below are made for";
    st.chip.flashSizeKB = 64;
    st.chip.flashEnd = 0xFFFF;
    st.chip.eepSize = 0;
    const std::vector<std::uint8_t> bytes = Bytes(Saved(st));
    constexpr std::size_t flash = 65536;
    // With 65536 flash bytes: 3434 + 1 + 65536 + 64 = 69035.
    const std::size_t eepTag = 3434 + 1 + flash + flash / 1024;
    // Tag 3, EEP length 2, sum 4 and 256 trailing bytes: 69035 + 265 = 69300 bytes in all.
    ASSERT_EQ(bytes.size(), eepTag + 3 + 2 + 4 + 256);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "Tarnix");
    EXPECT_EQ(bytes[6], 2);
    // Offset 258 holds the flash size in bytes, not in KiB.
    EXPECT_EQ(core::GetU32(&bytes[258]), flash);
    EXPECT_EQ(core::GetU16(&bytes[eepTag + 3]), 0) << "EEP length 0 and no EEP section";
    // The stored sum is the plain 32-bit total of every byte before it, tag and EEP length
    // included.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < eepTag + 5; ++i)
        sum += bytes[i];
    EXPECT_EQ(core::GetU32(&bytes[eepTag + 5]), sum);
    for (std::size_t i = 354; i < 354 + 2049; ++i)
        ASSERT_NE(bytes[i], 0xFF) << "random bytes are drawn from 0..254";

    test::StationFixture g;
    ASSERT_TRUE(app::OpenProject(*g.station, (dir / "job.pmw").string()));
    // The opened station takes EEP size 0 from the file.
    EXPECT_EQ(g.station->chip.eepSize, 0);
}

TEST_F(ProjectFileTest, NamesAreCutToTheirFieldsAndZeroBytesNeverPassTheKey)
{
    data::ProjectContents c;
    c.modelName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; // 26 characters, field 20
    c.LoadedFileName = std::string(60, 'f');
    c.flashBytes = 1024;
    c.flash.assign(1024, 0x11);
    std::mt19937 random(1);
    std::vector<std::uint8_t> bytes = data::EncodeProject(c, random);
    data::ProjectContents back;
    // Decoding stops at the flash size check, yet the names are already filled in, so they can be
    // checked.
    ASSERT_EQ(data::DecodeProject(bytes, back), data::kProjectBadFlashSize)
        << "the empty configuration says 0 KiB";
    // 26 characters into a 20-byte field keep the first 20.
    EXPECT_EQ(back.modelName, "ABCDEFGHIJKLMNOPQRST");
    // 60 characters of file name keep 48.
    EXPECT_EQ(back.LoadedFileName, std::string(48, 'f'));

    c.modelName = std::string("AB") + static_cast<char>(data::kNameKey) + "CD";
    c.LoadedFileName = "x.hex";
    // With the 16-bit value 1 at configuration offset 20 the same 1024 flash bytes decode as
    // kProjectOk. With the all-zero configuration they were refused.
    core::PutU16(c.config.data() + 20, 1);
    bytes = data::EncodeProject(c, random);
    // The model name field starts at offset 24, so the key character at index 2 is byte 26.
    EXPECT_EQ(bytes[24 + 2], 0) << "a character equal to the key is stored as 0";
    // The file name field starts at offset 44, right after the 20-byte model field; "x.hex" fills
    // 5 bytes, so byte 49 is padding.
    EXPECT_EQ(bytes[44 + 5], 0) << "padding is plain zero bytes";
    ASSERT_EQ(data::DecodeProject(bytes, back), data::kProjectOk);
    // The stored zero byte ends the name, so "CD" is lost.
    EXPECT_EQ(back.modelName, "AB") << "and reads back as a zero byte";
    EXPECT_EQ(back.LoadedFileName, "x.hex");
    EXPECT_EQ(data::ProgrammerModelName(83), "Velkor200XVS");
    // The decoded file names the same programmer as code 83.
    EXPECT_EQ(back.programmerName, "Velkor200XVS");
    EXPECT_EQ(data::ProgrammerModelName(7), "Velkor200XXX");
}

TEST_F(ProjectFileTest, BrokenFilesAreRefusedAndTheLoadedJobStays)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    PrepareJob(st, "KF8F4156QP", 3);
    const std::vector<std::uint8_t> good = Bytes(Saved(st, "good.pmw"));
    const std::size_t flash = std::size_t { st.chip.flashSizeKB } * 1024;
    // For this 16 KiB part: 3434 + 1 + 16384 + 16 = 19835.
    const std::size_t eepTag = 3434 + 1 + flash + flash / 1024;

    struct Case
    {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        int result;
        const char* message;
    };
    // Each case spoils a fresh copy of the good file. The MFM tag spans bytes 3431 to 3433.
    const std::vector<Case> cases {
        { "magic", [](auto& b) { b[0] = 't'; }, data::kProjectBadMagic,
            "Not Valid Tarnix Project File!" },
        { "CFG tag", [](auto& b) { b[2403] ^= 1; }, data::kProjectBadCfgTag,
            "Project File Data Has Been Corrupted!" },
        { "MFM tag", [](auto& b) { b[3431 + 2] ^= 1; }, data::kProjectBadMfmTag,
            "Project File Data Has Been Corrupted!" },
        { "EEP tag", [&](auto& b) { b[eepTag] ^= 1; }, data::kProjectBadEepTag,
            "Project File Data Has Been Corrupted!" },
        { "MFM and EEP tags: the last sets the code",
            [&](auto& b) {
                b[3431] ^= 1;
                b[eepTag] ^= 1;
            },
            data::kProjectBadEepTag, "Project File Data Has Been Corrupted!" },
        { "one image byte", [](auto& b) { b[5000] ^= 0x40; }, data::kProjectBadSum,
            "Project File Data Has Been Corrupted!" },
        { "one pad byte", [](auto& b) { b[400] += 1; }, data::kProjectBadSum,
            "Project File Data Has Been Corrupted!" },
        { "the sum itself", [&](auto& b) { b[eepTag + 5 + 2] ^= 1; }, data::kProjectBadSum,
            "Project File Data Has Been Corrupted!" },
        { "truncated in the flash section", [](auto& b) { b.resize(6000); }, data::kProjectBadSum,
            "Project File Data Has Been Corrupted!" },
        { "truncated in the sum", [&](auto& b) { b.resize(eepTag + 7); }, data::kProjectBadSum,
            "Project File Data Has Been Corrupted!" },
        { "truncated in the header", [](auto& b) { b.resize(100); }, data::kProjectBadSum,
            "Project File Data Has Been Corrupted!" },
        { "flash size beyond the image", [](auto& b) { core::PutU32(&b[258], 0x00400000); },
            data::kProjectBadFlashSize, "Project File Data Has Been Corrupted!" },
        { "flash size not whole KiB", [](auto& b) { core::PutU32(&b[258], 0x4001); },
            data::kProjectBadFlashSize, "Project File Data Has Been Corrupted!" },
        { "empty file", [](auto& b) { b.clear(); }, data::kProjectBadMagic,
            "Not Valid Tarnix Project File!" },
    };
    test::StationFixture g;
    core::Station& other = *g.station;
    ASSERT_TRUE(app::OpenProject(other, (dir / "good.pmw").string()));
    // The first 128 KiB of the opened job's flash, kept to show that no refused file changes it.
    const std::vector<std::uint8_t> flashBefore(
        other.images.FlashImage.begin(), other.images.FlashImage.begin() + 0x20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        c.spoil(bytes);
        Write(dir / "bad.pmw", bytes);
        data::ProjectContents contents;
        g.ui.messages.clear();
        // ReadProject only reads and reports; the open that follows shows the station keeps its
        // job.
        EXPECT_EQ(app::ReadProject(other, (dir / "bad.pmw").string(), contents), c.result);
        ASSERT_FALSE(g.ui.messages.empty());
        EXPECT_EQ(g.ui.messages.back().text, c.message);
        // Checks only the end of the last log line, since the line may begin with other text.
        EXPECT_EQ(g.ui.memo.back().substr(g.ui.memo.back().size() - std::string(c.message).size()),
            c.message);
        EXPECT_FALSE(app::OpenProject(other, (dir / "bad.pmw").string()));
        EXPECT_EQ(other.chip.modelName, "KF8F4156QP");
        EXPECT_TRUE(
            std::equal(flashBefore.begin(), flashBefore.end(), other.images.FlashImage.begin()))
            << "the loaded job stays";
    }
    // bad.pmw still holds the last case, the empty file.
    other.shared.batchMode = true;
    g.ui.messages.clear();
    EXPECT_FALSE(app::OpenProject(other, (dir / "bad.pmw").string()));
    EXPECT_TRUE(g.ui.messages.empty()) << "batch mode only logs";
    EXPECT_TRUE(app::OpenProject(other, (dir / "good.pmw").string()))
        << "the station is still usable";
}

TEST_F(ProjectFileTest, PathsThatCannotBeReadEndWithTheOpenFailureAndKeepTheLoadedJob)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    PrepareJob(st, "KF8F4156QP", 5);
    const fs::path good = Saved(st, "good.pmw");
    // A directory named like a project file, so only the read can fail.
    fs::create_directories(dir / "folder.pmw");

    struct Case
    {
        const char* name;
        fs::path path;
    };
    const Case cases[] = {
        { "a directory", dir / "folder.pmw" },
        { "a missing file", dir / "none.pmw" },
        { "a file that opens but cannot be read", "/proc/self/mem" },
    };
    test::StationFixture g;
    core::Station& other = *g.station;
    ASSERT_TRUE(app::OpenProject(other, good.string()));
    // Both modes are run, since the message goes to a box only outside batch mode while the log
    // line is written in both.
    for (const bool batch : { false, true }) {
        other.shared.batchMode = batch;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (batch ? ", batch mode" : ""));
            std::vector<std::uint8_t> bytes { 1, 2, 3 };
            EXPECT_FALSE(data::ReadWholeFile(c.path.string(), bytes));
            g.ui.messages.clear();
            EXPECT_FALSE(app::OpenProject(other, c.path.string()));
            const std::string message = "Cannot open project file \"" + c.path.string() + "\"!";
            EXPECT_EQ(g.ui.memo.back().substr(g.ui.memo.back().size() - message.size()), message);
            if (batch) {
                EXPECT_TRUE(g.ui.messages.empty()) << "batch mode only logs";
            } else {
                ASSERT_EQ(g.ui.messages.size(), 1u);
                EXPECT_EQ(g.ui.messages.back().text, message);
            }
            // Every failed open leaves the model and the loaded image from good.pmw.
            EXPECT_EQ(other.chip.modelName, "KF8F4156QP") << "the loaded job stays";
            EXPECT_TRUE(other.shared.imageLoaded);
        }
    }
}

TEST_F(ProjectFileTest, StoredChecksumsThatDisagreeWithTheImageAreRecomputed)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    PrepareJob(st, "KF8F4156QP", 4);
    const std::uint16_t crc = st.images.FlashCrc;
    // Flipping all 16 bits makes the stored value differ from the image's CRC whatever crc is.
    st.images.FlashCrc = static_cast<std::uint16_t>(crc ^ 0xFFFF);
    const fs::path path = Saved(st);
    test::StationFixture g;
    ASSERT_TRUE(app::OpenProject(*g.station, path.string()));
    // Opening recomputes the CRC from the restored image instead of trusting the stored one.
    EXPECT_EQ(g.station->images.FlashCrc, crc);
}

TEST_F(ProjectFileTest, SavingNeedsAChipAndAnImageAndAFailedSaveKeepsTheOldFile)
{
    test::StationFixture f;
    core::Station& st = *f.station;
    int dialogs = 0;
    // Counts how often the save dialog is shown. It always answers job.pmw.
    auto dialog = [&]() -> std::optional<std::string> {
        ++dialogs;
        return (dir / "job.pmw").string();
    };
    // No chip is selected yet, so the first refusal message appears.
    app::SavetoProjectFile1Click(st, dialog);
    EXPECT_EQ(f.ui.messages.back().text, "未选择芯片型号！");
    ASSERT_TRUE(chips::SelectChipByName(st, "KF8F4156QP"));
    chips::SetMCUNameEditText(st, st.chip.modelName);
    // A chip but no image gives the second refusal.
    app::SavetoProjectFile1Click(st, dialog);
    EXPECT_EQ(f.ui.messages.back().text, "未加载目标文件！");
    // Both refusals come before the dialog, and no file is written.
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(fs::exists(dir / "job.pmw"));

    PrepareJob(st, "KF8F4156QP", 5);
    app::SavetoProjectFile1Click(st, dialog);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(f.ui.messages.back().text, "Created Project File : " + (dir / "job.pmw").string());
    const std::vector<std::uint8_t> before = Bytes(dir / "job.pmw");

    // The disk fills during the save: the save fails, the old file stays.
    st.images.FlashImage[0] ^= 0xFF;
    {
        // The limit holds only inside this block, so reading the file back afterwards is not
        // affected.
        const test::FileSizeLimit full(1000);
        EXPECT_FALSE(app::SaveProject(st, (dir / "job.pmw").string(), 0x53));
    }
    EXPECT_EQ(f.ui.messages.back().kind, core::MessageKind::Error);
    // The file on disk is byte for byte the one from the earlier save.
    EXPECT_EQ(Bytes(dir / "job.pmw"), before);
}

} // namespace
} // namespace vk
