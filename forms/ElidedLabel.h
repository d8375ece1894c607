#pragma once

#include <QLabel>

namespace vk::forms {

// A one-line label that never grows its window and never cuts its text
// off: where the room is short it shows the text with "…" in the middle
// (a file path keeps its file name), with the whole text as its tip.
// text() stays the whole text.
class ElidedLabel final : public QLabel
{
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as drawn at the label's present width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace vk::forms
