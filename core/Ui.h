#pragma once

#include "core/Gauge.h"

#include <optional>
#include <string>

namespace vk::core {

enum class MessageKind { Plain, Information, Warning, Error };
enum class MessageButtons { Ok, OkAbort, YesNo, OkCancel };
enum class MessageAnswer { Ok, Abort, Yes, No, Cancel };
enum class ImageView { Flash, Eep, Option };

// Everything the core needs from a user interface. The Qt main window
// implements it; tests use a recording fake with scripted answers; the
// command-line tools print. Calls come on the UI thread only.
class Ui
{
public:
    virtual ~Ui() = default;

    // Appends one line, as given, to the information memo.
    virtual void AppendMemoLine(const std::string& line) = 0;

    // A message box; modal ones keep the event loop running while open.
    // Returns the button that closed it. defaultAnswer is the button that
    // Enter and Space press; none leaves it to the box (its first accepting
    // button, OK or Yes). A question whose Yes stops work states No, so a
    // key meant for the main window cannot agree to it.
    virtual MessageAnswer ShowMessage(MessageKind kind, const std::string& text,
        MessageButtons buttons, std::optional<MessageAnswer> defaultAnswer)
        = 0;
    MessageAnswer ShowMessage(MessageKind kind, const std::string& text, MessageButtons buttons)
    {
        return ShowMessage(kind, text, buttons, std::nullopt);
    }

    // Takes back the question of the ShowMessage call that is waiting for
    // its answer (the box on screen): the box closes unanswered and that
    // call returns the answer that changes the least (UnattendedAnswer).
    // The one who asked withdraws it when what it asked about has changed.
    virtual void WithdrawMessage() { }

    // A notice that holds nothing up: the first call shows it, a call while
    // it is still open replaces its text. Where nothing stays on screen it
    // is an OK box.
    virtual void ShowNotice(MessageKind kind, const std::string& text)
    {
        ShowMessage(kind, text, MessageButtons::Ok);
    }
    // The notice is on screen: the operator has not closed it yet.
    virtual bool NoticeOpen() const { return false; }

    // Slot n's progress bar (Gauge n+1 on screen) has a new state.
    virtual void GaugeChanged(int slot, const Gauge& gauge) = 0;

    // Status-bar panel 0 (file checksum), 1 (chip checksum) or 2 (path of
    // the loaded object file).
    virtual void SetStatusPanel(int panel, const std::string& text) = 0;

    // A hex view's range (Controls::HexViewer, EEPDataView, CfgDataView) or
    // the image under it has changed: the window redraws it.
    virtual void ImageViewChanged(ImageView /*view*/) { }

    // A question the operator answers by typing a line (masked: the text
    // shows as dots, for a password). None when the operator cancelled, or
    // where nobody can type (the silent and the command-line interfaces):
    // the caller then refuses what needed the answer.
    virtual std::optional<std::string> AskText(
        const std::string& /*title*/, const std::string& /*question*/, bool /*masked*/)
    {
        return std::nullopt;
    }

    // Values in the controls model (Station::controls) have changed: the
    // window shows them again.
    virtual void ControlsChanged() { }
};

} // namespace vk::core
