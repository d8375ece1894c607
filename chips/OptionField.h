#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vk::chips {

// How a field's control maps to its bits.
enum class FieldKind : std::uint8_t {
    Choice, // combo box or radio group: item index = value of the bits
    Spin, // spin edit: value of the bits, 0 .. 2^width - 1
    ReadProtect, // SinOne read protection: item 0 = 0x96 (readable), others 0xFF
};

// When the form shows a field.
enum class FieldShown : std::uint8_t {
    Always,
    WhenReferenceBitSet, // the KF8 reference copy (option bytes 16..) has the bit set
    ClockClassOnly, // KF8 configuration class 3 only
};

// One option field as data: the form renders the control with its items;
// the editing code maps the items to and from the bits. `byte` counts in
// the editor's own option bytes (see OptionEditorSession).
struct OptionField
{
    std::string_view control; // component name on the form
    std::string_view label; // caption beside the control, empty when none
    FieldKind kind;
    std::uint8_t byte;
    std::uint8_t shift;
    std::uint8_t width;
    std::span<const std::string_view> items; // empty for a spin edit
    FieldShown shown = FieldShown::Always;
    std::uint8_t referenceByte = 0; // for WhenReferenceBitSet: option byte 16 or 17
    std::uint8_t referenceBit = 0;

    std::uint8_t Mask() const { return static_cast<std::uint8_t>(((1u << width) - 1u) << shift); }
    int MaxValue() const { return (1 << width) - 1; }
};

// The option editors; None for families without one (ITE, Analogix).
enum class OptionEditor : std::uint8_t {
    None,
    Kf8Fx, // TCfgKF8FxFRM
    Kf8AxEx, // TKF8AxExFRM
    Kf8X2W, // TCfgKF8X2WFRM
    Kf32, // TCfgKF32xxFrm
    Sc95, // TSC95XxOpbForm
    Sc92, // TSC92XxOpbForm
    Abov, // TCfgAbovOpbF
    Z51F, // TZ51FxCfgOpbF
};

// A form's class name, the caption of its form resource (the KF8 editors
// replace theirs on show) and its fields in form order.
struct OptionEditorForm
{
    std::string_view formClass;
    std::string_view caption;
    std::span<const OptionField> fields;
};

const OptionEditorForm& EditorForm(OptionEditor editor);

} // namespace vk::chips
