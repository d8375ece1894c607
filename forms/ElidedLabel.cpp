/*
 * Paints its own text: the whole text() elided in the middle to the contents width. The full text
 * appears as a tip only when that elision actually shortened it. ShownText is recomputed at each
 * paint and each tooltip request, so it always follows the present width.
 */
#include "forms/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace vk::forms {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The minimum width is one ellipsis plus the margins, so a layout may shrink the label almost
    // to nothing instead of widening its window.
    return { fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin(),
        QLabel::minimumSizeHint().height() };
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(),
        QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
        ShownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    // Only tooltip events are handled here. Every other event goes to QLabel as usual.
    if (event->type() != QEvent::ToolTip)
        return QLabel::event(event);
    const QString shown = ShownText();
    if (shown != text())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else
        QToolTip::hideText();
    // Returning true marks the tooltip event as handled, so QLabel's own tooltip handling does not
    // run as well.
    return true;
}

} // namespace vk::forms
