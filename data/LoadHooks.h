#pragma once

#include "core/Station.h"

#include <functional>

namespace vk::data {

// What the object-file load asks of others while it runs. The caller (the
// main window, vkgen-job) fills what it has; an empty member is skipped.
struct LoadHooks
{
    // KF8 part (ChipON, chipVariant < 0x80) whose file carried option data:
    // called after optionCode0/optionCode1 were copied from OptionImage[0]
    // and [1] and CheckBoxOpt was ticked. Decodes them into the KF8 option
    // settings. Filled by the chip support.
    std::function<void(core::Station&)> decodeKf8OptionCodes;

    // KF32 part (ChipON, chipVariant >= 0x80), after every object-file load:
    // shows the KF32 option view and decodes its option data from
    // OptionImage. Filled by the chip support. (Other parts get the plain
    // option view when optionKind is non-zero.)
    std::function<void(core::Station&)> showKf32OptionData;

    // A raw binary (".BIN") is about to be loaded: the window shows the
    // offset dialog "设置BIN文件偏移地址" here (see data/AddressDialogs.h).
    // Without it the file goes to BinLoadOffset as it stands.
    std::function<void(core::Station&)> chooseBinOffset;
};

} // namespace vk::data
