/*
 * Picks the page the window turns to after a command. Commands are matched by member-function
 * pointer against the fixed list of counted commands.
 */
#include "app/CommandPage.h"

#include <algorithm>
#include <array>

namespace vk::app {

namespace {

// The commands whose every slot's end the "Production" page counts.
constexpr std::array kCountedCommands = {
    &StationApp::AutoSpdBtnClick,
    &StationApp::SpdBtnDownLoadClick,
    &StationApp::SpdBtnBlankChkClick,
    &StationApp::SpdBtnEraseClick,
    &StationApp::SpdBtnProgClick,
    &StationApp::SpdBtnVerifyClick,
    &StationApp::SpdBtnWrtOPBClick,
    &StationApp::WriteEepDataMemory1Click,
};

} // namespace

MainPage PageForCommand(MainPage current, void (StationApp::*command)())
{
    const bool counted = std::find(kCountedCommands.begin(), kCountedCommands.end(), command)
        != kCountedCommands.end();
    // "Production" is kept only when the command is counted. Every other case, including a counted
    // command started on another page, goes to "Chip Setting".
    if (current == MainPage::Production && counted)
        return MainPage::Production;
    return MainPage::ChipSetting;
}

} // namespace vk::app
