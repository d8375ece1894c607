/*
 * Runs "Set Option Byte": it picks an editor from the selected chip, builds a session whose field
 * values are decoded from the current option bytes, and on OK writes the fields back into the
 * option image and option codes with one confirm routine per family. SetOptionByte fixes the
 * order: job gate, choose, show, modal run through the callback, a second gate check, confirm, the
 * KF32 view, then the common finish. Each field is a bit range of one editor byte. bytesOnShow
 * keeps those bytes as they were at show, so an out-of-range value writes the shown bits back.
 * Show clears optionChanged for every non-SinOne editor, and each confirm routine sets it by its
 * own rule.
 */
#include "chips/OptionEditing.h"

#include "chips/OptionDisplays.h"
#include "core/ByteOrder.h"
#include "core/CommandGate.h"
#include "core/Format.h"
#include "data/HexViews.h"

#include <algorithm>

namespace vk::chips {

namespace {

// SinOne read-protection byte meaning readable. ValueOnShow treats any other value as protected.
constexpr std::uint8_t kSinOneReadable = 0x96;
// Start of the KF8 reference copy of the class default (bytes 16.., written by
// ApplyKf8OptionClass). ConfirmKf8 rebuilds the codes from it and compares against it.
constexpr std::size_t kKf8ReferenceOffset = 16;
// The Z51F editor's two bytes are option image bytes 62 and 63.
constexpr std::size_t kZ51fOptionOffset = 62;

bool IsKf8Editor(OptionEditor editor)
{
    return editor == OptionEditor::Kf8Fx || editor == OptionEditor::Kf8AxEx
        || editor == OptionEditor::Kf8X2W;
}

bool IsSinOneEditor(OptionEditor editor)
{
    return editor == OptionEditor::Sc95 || editor == OptionEditor::Sc92;
}

// Where an editor's own option bytes start in the option image (KF8 and
// KF32 editors read their first two bytes from the option codes instead).
// An optionSize from a project file never moves them past the image.
std::size_t EditorOffset(const core::Station& station, OptionEditor editor)
{
    switch (editor) {
    case OptionEditor::Abov:
        // The clamp keeps offset + 1 inside the image. optionSize 64 uses bytes 64 and 65, and any
        // optionSize beyond the image pins the pair to its last two bytes.
        return std::min<std::size_t>(station.chip.optionSize, core::kOptionImageSize - 2);
    case OptionEditor::Z51F:
        return kZ51fOptionOffset;
    default:
        return 0;
    }
}

// The vector's length bounds field.byte in ShowOptionEditor: 3 bytes for KF8 (codes plus image
// byte 2, for the X2W spins), 2 for KF32, Abov and Z51F, and 4 for SinOne from offset 0.
std::vector<std::uint8_t> EditorBytes(const core::Station& station, OptionEditor editor)
{
    const std::vector<std::uint8_t>& image = station.images.OptionImage;
    const core::SelectedChip& chip = station.chip;
    if (IsKf8Editor(editor))
        return { chip.optionCode0, chip.optionCode1, image[2] };
    if (editor == OptionEditor::Kf32)
        return { chip.optionCode0, chip.optionCode1 };
    const std::size_t offset = EditorOffset(station, editor);
    const std::size_t count = IsSinOneEditor(editor) ? 4 : 2;
    return { image.begin() + static_cast<std::ptrdiff_t>(offset),
        image.begin() + static_cast<std::ptrdiff_t>(offset + count) };
}

// ReadProtect fields show item 0 only for 0x96 and item 1 for anything else. Other fields take
// their bits through Mask() and shift; with a mask of 0x30 and shift 4, byte 0xB5 shows 3.
int ValueOnShow(const OptionField& field, std::uint8_t byte)
{
    if (field.kind == FieldKind::ReadProtect)
        return byte == kSinOneReadable ? 0 : 1;
    return (byte & field.Mask()) >> field.shift;
}

// WhenReferenceBitSet tests a bit of the option image itself. The KF8 tables point it at bytes 16
// and 17, the reference copy, so a field whose bit the class default lacks is hidden.
// ClockClassOnly fields appear only for KF8 option class 3.
bool VisibleOnShow(const core::Station& station, const OptionField& field)
{
    switch (field.shown) {
    case FieldShown::WhenReferenceBitSet:
        return (station.images.OptionImage[field.referenceByte] >> field.referenceBit & 1) != 0;
    case FieldShown::ClockClassOnly:
        return station.chip.kf8OptionClass == 3;
    case FieldShown::Always:
        break;
    }
    return true;
}

// The value a field writes: its choice, or, for a choice outside the
// field's bits (an empty item), the bits it showed on open.
int ChosenBits(const OptionEditorSession& session, const FieldState& state)
{
    const OptionField& field = *state.field;
    // Negative values and values above MaxValue both fall back to the shown bits.
    if (state.value >= 0 && state.value <= field.MaxValue())
        return state.value;
    return ValueOnShow(field, session.bytesOnShow[field.byte]);
}

// Composes editor byte `byte` from the choices of its fields.
std::uint8_t ComposeByte(const OptionEditorSession& session, std::uint8_t byte)
{
    // ReadProtect fields are skipped, so SinOne byte 1 is written separately by ConfirmSinOne.
    // Bits that no field covers come out 0; for example, Z51F byte 1 has fields at bits 0, 6 and
    // 7, so bits 1..5 are always cleared.
    unsigned value = 0;
    for (const FieldState& state : session.fields)
        if (state.field->byte == byte && state.field->kind != FieldKind::ReadProtect)
            value |= static_cast<unsigned>(ChosenBits(session, state)) << state.field->shift;
    return static_cast<std::uint8_t>(value);
}

void ConfirmKf8(core::Station& station, const OptionEditorSession& session)
{
    std::vector<std::uint8_t>& image = station.images.OptionImage;
    // Starts from the reference copy, not from the current codes, so a bit cleared in an earlier
    // session comes back unless this session clears it again.
    std::uint8_t codes[2] = { image[kKf8ReferenceOffset], image[kKf8ReferenceOffset + 1] };
    for (const FieldState& state : session.fields) {
        const OptionField& field = *state.field;
        if (field.kind != FieldKind::Choice)
            continue;
        // The clock field replaces its bits in byte 0 only while visible (class 3). When hidden,
        // the reference bits stay.
        if (field.shown == FieldShown::ClockClassOnly) {
            if (state.visible)
                codes[0] = static_cast<std::uint8_t>(
                    (codes[0] & ~field.Mask()) | ChosenBits(session, state));
            continue;
        }
        // A one-bit field at item 0 clears its bit; any other item keeps
        // the reference bit, so a bit the class default lacks stays 0.
        if (state.value == 0)
            codes[field.byte] = static_cast<std::uint8_t>(codes[field.byte] & ~field.Mask());
    }
    // The codes go both to the chip and to image bytes 0..1.
    station.chip.optionCode0 = codes[0];
    station.chip.optionCode1 = codes[1];
    image[0] = codes[0];
    image[1] = codes[1];
    // Compares with the reference copy, so choices that end up equal to the class default leave
    // optionChanged false.
    bool changed
        = image[0] != image[kKf8ReferenceOffset] || image[1] != image[kKf8ReferenceOffset + 1];
    // Only X2W has byte-2 fields (BOD and POR spins). Byte 3 is reset to its reference value.
    if (session.editor == OptionEditor::Kf8X2W) {
        image[2] = ComposeByte(session, 2);
        image[3] = image[kKf8ReferenceOffset + 3];
        changed = changed || image[2] != image[kKf8ReferenceOffset + 2];
    }
    station.optionChanged = changed;
}

struct Kf32Words
{
    std::uint32_t protection;
    std::uint32_t guard;
};

void ConfirmKf32(core::Station& station, const OptionEditorSession& session)
{
    // Level and mode index these four-entry tables, which rely on ChosenBits keeping each choice
    // within its field's MaxValue. Only level 1 writes a guard word other than 0xFFFFFFFF.
    static constexpr Kf32Words kLevels[] = { { 0xA5A55A5A, 0xFFFFFFFF }, { 0xF1A50E5A, 0x5A5A5A5A },
        { 0xF4F3F2F1, 0xFFFFFFFF }, { 0x4321BCDE, 0xFFFFFFFF } };
    static constexpr std::uint32_t kModes[] = { 0xFFFFFFFF, 0x87654321, 0x12345678, 0x43218765 };
    const std::uint8_t level = ComposeByte(session, 0);
    const std::uint8_t mode = ComposeByte(session, 1);
    station.chip.optionCode0 = level;
    station.chip.optionCode1 = mode;
    std::uint8_t* image = station.images.OptionImage.data();
    // The words go to the spread layout. ShowKf32OptionView compacts them afterwards, but
    // SetOptionByte calls it only when optionChanged is set.
    core::PutU32(image, kLevels[level].protection);
    core::PutU32(image + 1024, kLevels[level].guard);
    core::PutU32(image + 2048, kModes[mode]);
    // Only a click on a radio group marks a change. Otherwise optionChanged stays false from show.
    if (session.choiceClicked)
        station.optionChanged = true;
}

void ConfirmSinOne(core::Station& station, const OptionEditorSession& session)
{
    std::vector<std::uint8_t>& image = station.images.OptionImage;
    const FieldState* rop = session.Field("ComBoxROP");
    // Byte 0 is always 0x5A. Byte 1 is 0x96 only for ROP item 0. Item 1, the empty item 2 or a
    // missing field give 0xFF, and the shown value is not kept.
    image[0] = 0x5A;
    image[1] = rop != nullptr && rop->value == 0 ? kSinOneReadable : 0xFF;
    image[2] = ComposeByte(session, 2);
    image[3] = ComposeByte(session, 3);
    station.chip.optionCode0 = image[2];
    station.chip.optionCode1 = image[3];
    // Scans image bytes 2..511. The SinOne options count as changed when the chip is protected or
    // any of those bytes is non-zero, whatever they were before.
    const bool anySet = std::any_of(
        image.begin() + 2, image.begin() + 512, [](std::uint8_t b) { return b != 0; });
    station.optionChanged = image[1] != kSinOneReadable || anySet;
    // withOption always mirrors optionChanged for SinOne.
    station.shared.withOption = station.optionChanged;
}

void ConfirmAbov(core::Station& station, const OptionEditorSession& session)
{
    std::vector<std::uint8_t>& image = station.images.OptionImage;
    const std::size_t offset = EditorOffset(station, session.editor);
    // Byte B is composed and stored before byte A. Either byte being non-zero marks a change,
    // regardless of its old value.
    const std::uint8_t byteB = ComposeByte(session, 1);
    if (byteB != 0)
        station.optionChanged = true;
    image[offset + 1] = byteB;
    const std::uint8_t byteA = ComposeByte(session, 0);
    if (byteA != 0)
        station.optionChanged = true;
    image[offset] = byteA;
    station.chip.optionCode0 = byteA;
    station.chip.optionCode1 = byteB;
}

void ConfirmZ51f(core::Station& station, const OptionEditorSession& session)
{
    std::vector<std::uint8_t>& image = station.images.OptionImage;
    // Each byte marks a change only if it differs from the image. Byte 62 is compared before its
    // mask, and only bits 0..2 (PASS and PAEN) are stored.
    const std::uint8_t byte63 = ComposeByte(session, 1);
    if (byte63 != image[kZ51fOptionOffset + 1])
        station.optionChanged = true;
    image[kZ51fOptionOffset + 1] = byte63;
    const std::uint8_t byte62 = ComposeByte(session, 0);
    if (byte62 != image[kZ51fOptionOffset])
        station.optionChanged = true;
    image[kZ51fOptionOffset] = byte62 & 0x07;
    station.chip.optionCode0 = image[kZ51fOptionOffset];
    station.chip.optionCode1 = image[kZ51fOptionOffset + 1];
}

} // namespace

namespace {

// Serves both Field overloads. It returns the first FieldState whose control matches, or nullptr
// when none does.
template <typename Session>
auto FindField(Session& session, std::string_view control) -> decltype(&session.fields.front())
{
    for (auto& state : session.fields)
        if (state.field->control == control)
            return &state;
    return nullptr;
}

} // namespace

FieldState* OptionEditorSession::Field(std::string_view control)
{
    return FindField(*this, control);
}

const FieldState* OptionEditorSession::Field(std::string_view control) const
{
    return FindField(*this, control);
}

OptionEditor ChooseOptionEditor(const core::Station& station)
{
    const core::SelectedChip& chip = station.chip;
    switch (chip.chipFamily) {
    case core::kFamilyZ51F:
        return OptionEditor::Z51F;
    case core::kFamilySinOne:
        // SinOne variants above 15 use the SC92 form and all others the SC95 form.
        return chip.chipVariant > 15 ? OptionEditor::Sc92 : OptionEditor::Sc95;
    case core::kFamilyMc96f:
        return OptionEditor::Abov;
    case core::kFamilyChipOn:
        if (IsKf32Part(chip))
            return OptionEditor::Kf32;
        // KF8 class 1 opens AxEx, classes 8 and up open X2W, and every other class below 8 (0
        // included) opens Fx.
        if (chip.kf8OptionClass == 1)
            return OptionEditor::Kf8AxEx;
        return chip.kf8OptionClass < 8 ? OptionEditor::Kf8Fx : OptionEditor::Kf8X2W;
    default:
        return OptionEditor::None;
    }
}

OptionEditorSession ShowOptionEditor(core::Station& station, OptionEditor editor)
{
    // For None this is kNoEditor, so the session has no fields.
    const OptionEditorForm& form = EditorForm(editor);
    OptionEditorSession session;
    session.editor = editor;
    session.formClass = std::string(form.formClass);
    session.caption
        = IsKf8Editor(editor) ? station.chip.modelName + "-配置位设置" : std::string(form.caption);
    session.bytesOnShow = EditorBytes(station, editor);
    for (const OptionField& field : form.fields)
        session.fields.push_back({ &field, ValueOnShow(field, session.bytesOnShow[field.byte]),
            VisibleOnShow(station, field) });
    // SinOne keeps the optionChanged it had, so a cancelled SinOne editor leaves it untouched.
    if (!IsSinOneEditor(editor))
        station.optionChanged = false;
    return session;
}

void ConfirmOptionEditor(core::Station& station, const OptionEditorSession& session)
{
    switch (session.editor) {
    case OptionEditor::Kf8Fx:
    case OptionEditor::Kf8AxEx:
    case OptionEditor::Kf8X2W:
        ConfirmKf8(station, session);
        break;
    case OptionEditor::Kf32:
        ConfirmKf32(station, session);
        break;
    case OptionEditor::Sc95:
    case OptionEditor::Sc92:
        ConfirmSinOne(station, session);
        break;
    case OptionEditor::Abov:
        ConfirmAbov(station, session);
        break;
    case OptionEditor::Z51F:
        ConfirmZ51f(station, session);
        break;
    case OptionEditor::None:
        break;
    }
}

void FinishOptionEditing(core::Station& station)
{
    const core::SelectedChip& chip = station.chip;
    station.ui.AppendMemoLine("");
    // After Cancel this is the value show left: false for every non-SinOne editor.
    station.controls.CheckBoxOpt = station.optionChanged;
    if (chip.chipFamily == core::kFamilySinOne)
        core::LogMessage(station,
            station.images.OptionImage[1] == kSinOneReadable ? "芯片没有设置加密（可读）！"
                                                             : "芯片已设置加密（不可读）！");
    core::LogMessage(station,
        core::Format("Config Data Set is : 0x%0.2x%0.2x.", chip.optionCode1, chip.optionCode0));
    // ChipON skips the generic refresh; the KF32 view comes from ShowKf32OptionView instead.
    if (chip.chipFamily != core::kFamilyChipOn)
        data::RefreshOptionView(station);
    station.ui.ControlsChanged();
}

void SetOptionByte(
    core::Station& station, const std::function<bool(OptionEditorSession&)>& runEditor)
{
    // When the gate refuses, nothing runs, not even FinishOptionEditing.
    if (!core::MayChangeJob(station, "Set Option Byte"))
        return;
    const OptionEditor editor = ChooseOptionEditor(station);
    if (editor == OptionEditor::None)
        return;
    OptionEditorSession session = ShowOptionEditor(station, editor);
    // The editor is modal but the event loop runs on: an operation may have
    // started meanwhile (remote control), and then OK changes nothing.
    if (runEditor(session) && core::MayChangeJob(station, "Set Option Byte"))
        ConfirmOptionEditor(station, session);
    // Compacts and redraws the KF32 view only after a confirmed session that clicked a radio
    // group.
    if (editor == OptionEditor::Kf32 && station.optionChanged)
        ShowKf32OptionView(station);
    FinishOptionEditing(station);
}

} // namespace vk::chips
