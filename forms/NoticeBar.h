#pragma once

#include "core/Ui.h"

#include <QFrame>

class QLabel;
class QPushButton;
class QScrollArea;

namespace vk::forms {

// The band across the bottom of the main window that shows a notice
// needing no answer (the verify differences): an icon, the text and an OK
// button that closes it. It is part of the window, not a window of its
// own, so it never takes the activation or the keyboard from the window
// (Space and Enter go on running 自动) and never covers a question; no part
// of it takes the focus. Hidden until a notice comes.
class NoticeBar final : public QFrame
{
public:
    explicit NoticeBar(QWidget* parent = nullptr);
    // Shows the notice, or replaces the one on screen.
    void Show(core::MessageKind kind, const QString& text);
    QString Text() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text area as high as the text, up to kShownLines lines; a longer
    // text scrolls instead of pushing the pages away.
    void FitHeight();

    QLabel* icon_;
    QLabel* text_;
    QScrollArea* scroll_;
    QPushButton* ok_;
};

} // namespace vk::forms
