#pragma once

#include "core/Ui.h"

namespace vk::core {

// The answer to a box when nobody is at the screen: the button that
// changes the least (abort, no, cancel; OK where it is the only one).
inline MessageAnswer UnattendedAnswer(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::OkAbort:
        return MessageAnswer::Abort;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    case MessageButtons::OkCancel:
        return MessageAnswer::Cancel;
    case MessageButtons::Ok:
        break;
    }
    return MessageAnswer::Ok;
}

} // namespace vk::core
