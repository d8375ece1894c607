#pragma once

#include "app/StationApp.h"

namespace vk::app {

// The pages of the main window's page control.
enum class MainPage { ChipSetting, Production, MainFlash, EepData, OptionData };

// The page the main window shows once the operator has started a command
// on `current`: that page when the command's result can be seen on it,
// else "Chip Setting", whose bars and memo show every command's result.
// The "Production" page shows the result of the commands that run an
// operation on every linked idle slot (自动, 下载, 查空, 擦除, 编程, 校验,
// the option-byte and EEP writes): each operation's end is counted there at
// once, with the slot's last result. The reads of slot 0 and "Start
// Off-line Progrm" answer in the memo, and the hex pages show no command's
// result, so those switch to "Chip Setting".
MainPage PageForCommand(MainPage current, void (StationApp::*command)());

} // namespace vk::app
