// Serial numbers: insertion into the flash image, advancing, the decimal
// display, the per-slot configuration fields, the project restore and the
// fixed SN data dialog.
#include "app/ApplySettings.h"
#include "app/ProjectRestore.h"
#include "app/StationHooks.h"
#include "core/ByteOrder.h"
#include "core/EventLoop.h"
#include "core/Format.h"
#include "data/SerialNumbers.h"
#include "link/Commands.h"
#include "support/DataStation.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes of the flash image at the given offsets, in the given order.
Bytes At(const core::Station& st, std::vector<std::size_t> offsets)
{
    Bytes bytes;
    for (std::size_t offset : offsets)
        bytes.push_back(st.images.FlashImage[offset]);
    return bytes;
}

TEST(SerialNumberTest, InsertWritesEitherByteOrderAndWrapsAtOneMiB)
{
    struct Case
    {
        const char* name;
        std::uint32_t flashStart;
        std::uint32_t address;
        bool bigEndian;
        std::vector<std::size_t> offsets;
        Bytes bytes;
    };
    // The offsets come from the address minus flashStart, wrapped to 1 MiB. 0x0FFE - 0x1000 wraps
    // to 0xFFFFE. 0x100002 lands at 2. Four bytes from 0xFFFFE continue at 0 and 1.
    const Case cases[] = {
        { "big endian", 0, 0xFFF0, true, { 0xFFF0, 0xFFF1, 0xFFF2, 0xFFF3 },
            { 0x12, 0x34, 0x56, 0x78 } },
        { "little endian", 0, 0xFFF0, false, { 0xFFF0, 0xFFF1, 0xFFF2, 0xFFF3 },
            { 0x78, 0x56, 0x34, 0x12 } },
        { "below flashStart", 0x1000, 0x0FFE, true, { 0xFFFFE, 0xFFFFF, 0, 1 },
            { 0x12, 0x34, 0x56, 0x78 } },
        { "beyond 1 MiB", 0, 0x100002, false, { 2, 3, 4, 5 }, { 0x78, 0x56, 0x34, 0x12 } },
        { "across the 1 MiB end", 0, 0xFFFFE, true, { 0xFFFFE, 0xFFFFF, 0, 1 },
            { 0x12, 0x34, 0x56, 0x78 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DataStation f;
        core::Station& st = *f.station;
        st.chip.flashStart = c.flashStart;
        st.chip.flashEnd = c.flashStart + 0xFFFF;
        st.controls.SNOrderChk = c.bigEndian;
        st.shared.serial.SNValue = 0x12345678;
        st.shared.serial.SNAddress = c.address;
        st.shared.serial.SNWidth = 4;
        data::InsertSerialNumber(st);
        EXPECT_EQ(At(st, c.offsets), c.bytes);
        // The image reaches past the first MiB, and its byte at 0x100000 keeps its fill of 0xFF.
        EXPECT_EQ(st.images.FlashImage[0x100000], 0xFF) << "nothing lands beyond the first MiB";
        const std::string expected
            = core::Format("Main Flash SN CRC/ACC CheckSum = 0x%0.4x/0x%0.4x",
                unsigned { st.images.FlashCrc }, unsigned { st.images.FlashAcc16 });
        // The memo's last line ends with the checksums of the image as it stands after the
        // insertion.
        EXPECT_EQ(f.ui.memo.back().substr(f.ui.memo.back().size() - expected.size()), expected);
    }
}

// A download gives programmer k the first number SNValue + k × SNStep and
// the step SNStep × programmers: settings under which two chips would get
// one number are named, the others pass.
TEST(SerialNumberTest, StandAloneSeriesThatWouldRepeatAreNamed)
{
    struct Case
    {
        const char* name;
        std::uint8_t flags;
        std::uint32_t value;
        std::uint16_t step;
        int programmers;
        const char* problem; // the start of the reason, or none
    };
    // 0x1999 × 10 = 0xFFFA fits 16 bits, but 0x2000 × 8 = 0x10000 does not. The tenth programmer
    // starts at value + 9: 0xFFFFFFF6 + 9 = 0xFFFFFFFF fits, and 0xFFFFFFF7 + 9 wraps. With the
    // flags off, step 0 is no problem.
    const Case cases[] = {
        { "serial numbers off", 0, 0x10, 0, 10, nullptr },
        { "step 1 on ten", 1, 0x10, 1, 10, nullptr },
        { "step 0", 1, 0x10, 0, 1, "The serial-number step (序列号增量) is 0" },
        { "programmers' step fills 16 bits", 1, 0x10, 0x1999, 10, nullptr },
        { "programmers' step past 16 bits", 1, 0x10, 0x2000, 8, "The serial-number step (序列号增量) 0x2000 times 8" },
        { "last programmer's first number fits", 1, 0xFFFFFFF6, 1, 10, nullptr },
        { "last programmer's first number wraps", 1, 0xFFFFFFF7, 1, 10, "Serial numbers exhausted: 10 programmers" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SerialNumberSettings serial;
        serial.SNFlags = c.flags;
        serial.SNValue = c.value;
        serial.SNStep = c.step;
        const std::string problem = data::StandAloneSerialProblem(serial, c.programmers);
        if (c.problem)
            EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
        else
            EXPECT_EQ(problem, "");
    }
}

TEST(SerialNumberTest, AdvanceAndDecimalDisplay)
{
    struct Case
    {
        const char* name;
        bool online;
        bool decimal;
        std::uint32_t value;
        std::uint16_t step;
        std::uint32_t next;
        const char* shown;
    };
    // An advance that would pass 0xFFFFFFFF keeps the value and leaves the display as it was. The
    // decimal display reads the value as unsigned.
    const Case cases[] = {
        { "hex display", true, false, 0x10, 2, 0x12, "0x00000012" },
        { "never wraps to 0", true, false, 0xFFFFFFFF, 1, 0xFFFFFFFF, "unchanged" },
        { "never wraps past 0xFFFFFFFF", true, false, 0xFFFFFFF0, 0x20, 0xFFFFFFF0, "unchanged" },
        { "decimal is unsigned", true, true, 0x7FFFFFFF, 1, 0x80000000, "2147483648" },
        { "online numbers off", false, false, 5, 1, 5, "unchanged" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DataStation f;
        core::Station& st = *f.station;
        st.controls.CheckBoxSN = true;
        st.controls.ChkBoxPCSN = c.online;
        st.controls.ChkBoxSNDP = c.decimal;
        // Preset so that a case which does not refresh the display shows "unchanged".
        st.controls.SNEdit1 = "unchanged";
        st.shared.serial.SNValue = c.value;
        st.shared.serial.SNStep = c.step;
        data::AdvanceSerialNumber(st);
        EXPECT_EQ(st.shared.serial.SNValue, c.next);
        EXPECT_EQ(st.controls.SNEdit1, c.shown);
    }

    test::DataStation f;
    core::Station& st = *f.station;
    st.controls.SNEdit1 = "0x00000010";
    st.controls.ChkBoxSNDP = true;
    // Switching to decimal rewrites 0x00000010 as 16, and switching back restores the padded hex.
    data::ChkBoxSNDPClick(st);
    EXPECT_EQ(st.controls.SNEdit1, "16");
    st.controls.ChkBoxSNDP = false;
    data::ChkBoxSNDPClick(st);
    EXPECT_EQ(st.controls.SNEdit1, "0x00000010");
    // Text that is not a number stays as typed, and a message names the field.
    st.controls.SNEdit1 = "12x";
    data::ChkBoxSNDPClick(st);
    EXPECT_EQ(st.controls.SNEdit1, "12x");
    EXPECT_EQ(f.ui.messages.back().text,
        "序列号1初值: '12x' is not a valid integer value. Type a decimal number, or a hexadecimal "
        "one after 0x.");
}

TEST(SerialNumberTest, EveryProgrammerGetsItsOwnFirstNumberAndTheCombinedStep)
{
    struct Case
    {
        const char* name;
        std::uint32_t value;
        std::uint16_t step;
        int slots;
        std::uint16_t sentStep;
    };
    // The sent step is the step times the programmers, cut to 16 bits: 0x8000 × 3 = 0x18000
    // becomes 0x8000. Slot 1's first number 0xFFFFFFFF + 1 wraps to 0.
    const Case cases[] = {
        { "step 1, three programmers", 0x1000, 1, 3, 3 },
        { "step wraps at 16 bits", 0x1000, 0x8000, 3, 0x8000 },
        { "first numbers wrap at 32 bits", 0xFFFFFFFF, 1, 2, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DataStation f;
        core::Station& st = *f.station;
        st.shared.slotCount = static_cast<std::uint8_t>(c.slots);
        st.shared.serial.SNValue = c.value;
        st.shared.serial.SNStep = c.step;
        st.shared.serial.SNAddress = 0xFFF0;
        for (int slot = 0; slot < c.slots; ++slot) {
            link::BuildConfigBlock(st, slot);
            // The configuration block starts 8 bytes into the packet. It holds the step at 90, the
            // address at 92 and slot k's first number at 96.
            const std::uint8_t* block = st.shared.slots[slot].packetBuffer.data() + 8;
            EXPECT_EQ(core::GetU16(block + 90), c.sentStep) << slot;
            EXPECT_EQ(core::GetU32(block + 92), 0xFFF0u) << slot;
            EXPECT_EQ(core::GetU32(block + 96), c.value + static_cast<std::uint32_t>(slot) * c.step)
                << slot;
        }
    }
}

TEST(SerialNumberTest, ProjectRestoreShowsTheNumbersAndTheyCollectAgain)
{
    test::DataStation f;
    core::Station& st = *f.station;
    data::ProjectContents project;
    project.flashStart = 0;
    std::uint8_t* block = project.config.data();
    block[84] = 0x0D; // on, big endian, decimal display
    block[85] = 4;
    core::PutU32(block + 92, 0x2000);
    core::PutU32(block + 96, 0x80000001);
    // The shown step, 7, comes from this SNStep, which is set before the restore.
    st.shared.serial.SNStep = 7;
    app::RestoreConfigBlock(st, project);
    EXPECT_TRUE(st.controls.CheckBoxSN);
    EXPECT_TRUE(st.controls.SNOrderChk);
    EXPECT_TRUE(st.controls.ChkBoxSNDP);
    EXPECT_EQ(st.controls.GainEdit, "7");
    // 0x80000001 shown in decimal as unsigned.
    EXPECT_EQ(st.controls.SNEdit1, "2147483649") << "shown unsigned, so it reads back as a number";
    EXPECT_EQ(st.controls.AddrEdit, "0x00002000");
    // Applying the settings reads the edits back into SNValue.
    ASSERT_TRUE(app::ApplySettings(st));
    EXPECT_EQ(st.shared.serial.SNValue, 0x80000001u);
}

TEST(SerialNumberTest, ProgramInsertsTheShownNumberEvenWhenItThenRefusesToStart)
{
    test::DataStation f;
    core::Station& st = *f.station;
    st.shared.chipConfirmed = false;
    core::EventLoop loop;
    app::StationApp station(st, loop, app::StationHooks(st));
    st.controls.CheckBoxSN = true;
    st.controls.ChkBoxPCSN = true;
    st.controls.SNOrderChk = true;
    st.controls.SNEdit1 = "0xA1B2C3D4";
    st.controls.AddrEdit = "0x100";
    // With no confirmed chip, the program click refuses with the message below, yet the shown
    // number is already in the image.
    station.SpdBtnProgClick();
    EXPECT_EQ(f.ui.messages.back().text, "请选择并确认芯片型号！");
    // Big endian at 0x100, as SNOrderChk asks.
    EXPECT_EQ(At(st, { 0x100, 0x101, 0x102, 0x103 }), (Bytes { 0xA1, 0xB2, 0xC3, 0xD4 }));
}

TEST(SerialNumberTest, HexTokens)
{
    struct Case
    {
        const char* text;
        Bytes bytes;
    };
    // Only the last two digits of a token count, so 1234 gives 0x34 and 123 gives 0x23. An empty
    // text gives no bytes.
    const Case cases[] = {
        { "12 34 ", { 0x12, 0x34 } },
        { "1234 ", { 0x34 } },
        { "12 34", { 0x12, 0x34 } }, // a last token needs no space after it
        { "  AB   cd ", { 0xAB, 0xCD } }, // a run of spaces is one separator
        { "1G 2", { 0x10, 0x02 } }, // a character that is no digit counts as 0
        { "123", { 0x23 } },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(data::HexTokenBytes(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(SerialNumberTest, FixedSnDataDialog)
{
    test::DataStation f;
    core::Station& st = *f.station;
    st.shared.imageLoaded = false;
    // With no image loaded the dialog does not open, and a message says why.
    EXPECT_FALSE(data::ButtonCfgSNClick(st));
    EXPECT_EQ(f.ui.messages.back().text, "请先选择芯片并加载数据文件！");
    st.shared.imageLoaded = true;
    ASSERT_TRUE(data::ButtonCfgSNClick(st));

    st.chip.flashStart = 0x1000;
    st.chip.flashEnd = 0x10FFF;
    data::ConfigSNDialog dialog = data::ShowConfigSNDialog(st);
    EXPECT_EQ(dialog.AddrEditSN, "0x00001000");
    // Choice 1 puts the address at the start of the EEP area, 0x00810000. Choice 0 puts it back at
    // flashStart.
    data::RadioGrpSNClick(st, dialog, 1);
    EXPECT_EQ(dialog.AddrEditSN, "0x00810000");
    data::RadioGrpSNClick(st, dialog, 0);
    EXPECT_EQ(dialog.AddrEditSN, "0x00001000");

    // Empty data is refused and the focus goes to the data edit.
    EXPECT_FALSE(data::ConfirmConfigSNDialog(st, dialog));
    EXPECT_EQ(f.ui.messages.back().text, "请输入有效的序列号数据!");
    EXPECT_TRUE(dialog.focusOnData);

    dialog.AddrEditSN = "0x1010";
    dialog.EditDataSN = "sn-7";
    ASSERT_TRUE(data::ConfirmConfigSNDialog(st, dialog));
    // 0x1010 - flashStart 0x1000 = offset 0x10. The text is written as upper-case characters.
    EXPECT_EQ(At(st, { 0x10, 0x11, 0x12, 0x13 }), (Bytes { 'S', 'N', '-', '7' }))
        << "the edit takes upper case";
    const std::uint16_t crc = st.images.FlashCrc;

    dialog.RadioGroupFM = 1;
    dialog.EditDataSN = "de ad";
    ASSERT_TRUE(data::ConfirmConfigSNDialog(st, dialog));
    // With RadioGroupFM 1 the text is read as hex tokens. Only the two bytes written change, and
    // the '-' from before stays.
    EXPECT_EQ(At(st, { 0x10, 0x11, 0x12 }), (Bytes { 0xDE, 0xAD, '-' }));
    EXPECT_NE(st.images.FlashCrc, crc) << "the download's checksums follow the image";

    // The EEP area writes the EEP data image, inside its window only.
    data::RadioGrpSNClick(st, dialog, 1);
    dialog.AddrEditSN = "0x008103FE";
    // 0x008103FE - 0x00810000 = 0x3FE in the EEP image.
    ASSERT_TRUE(data::ConfirmConfigSNDialog(st, dialog));
    EXPECT_EQ(st.images.EepImage[0x3FE], 0xDE);
    EXPECT_EQ(st.images.EepImage[0x3FF], 0xAD);
    dialog.EditDataSN = "01 02 03";
    // Three bytes from 0x3FE would end past 0x3FF, so the write is refused whole.
    EXPECT_FALSE(data::ConfirmConfigSNDialog(st, dialog));
    EXPECT_EQ(f.ui.messages.back().text,
        "SN data does not fit the EEP data area 0x00810000..0x008103FF!");
    EXPECT_EQ(st.images.EepImage[0x3FE], 0xDE) << "a refused write changes nothing";
    // Where that EEP address would fall in the flash image, the byte is still 0xFF.
    EXPECT_EQ(st.images.FlashImage[(0x810000 - 0x1000) & 0xFFFFF], 0xFF)
        << "the flash image is not touched";
}

} // namespace
} // namespace vk
