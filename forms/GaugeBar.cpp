/*
 * A progress bar that paints itself. SetColour and SetNotLinked act only on a real change: they
 * store the state, mirror it into the dynamic properties "colour" and "notLinked", and schedule a
 * repaint. SetNotLinked also swaps the text format, so the text() drawn in paintEvent becomes the
 * not-linked message or the percentage.
 */
#include "forms/GaugeBar.h"

#include <QPainter>

#include <algorithm>

namespace vk::forms {

namespace {

const char* ColourName(core::GaugeColour colour)
{
    return colour == core::GaugeColour::Red ? "red" : "blue";
}

} // namespace

GaugeBar::GaugeBar(QWidget* parent)
    : QProgressBar(parent)
{
    setProperty("colour", ColourName(colour_));
    setProperty("notLinked", notLinked_);
}

void GaugeBar::SetColour(core::GaugeColour colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    setProperty("colour", ColourName(colour_));
    update();
}

void GaugeBar::SetNotLinked(bool notLinked)
{
    if (notLinked == notLinked_)
        return;
    notLinked_ = notLinked;
    setProperty("notLinked", notLinked_);
    // "%p%" is QProgressBar's placeholder for the current percentage.
    setFormat(notLinked_ ? QStringLiteral("未连接 (not linked)") : QStringLiteral("%p%"));
    update();
}

void GaugeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The rectangle is one pixel smaller because a 1-pixel outline drawn with drawRect covers one
    // pixel beyond the rectangle's width and height.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(notLinked_ ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
    painter.drawRect(frame);

    const QRect inside = rect().adjusted(1, 1, -1, -1);
    // The arithmetic is done in long long, so max − min and width × done cannot overflow int. For
    // example, with a range of 0…200, value 50 and an inside width of 100, the filled width is 100
    // × 50 / 200 = 25 pixels.
    const long long span = static_cast<long long>(maximum()) - minimum();
    const long long done = static_cast<long long>(value()) - minimum();
    const int filled
        = span > 0 ? static_cast<int>(inside.width() * std::clamp(done, 0LL, span) / span) : 0;
    const QRect coloured(inside.left(), inside.top(), filled, inside.height());
    const QRect rest(
        inside.left() + filled, inside.top(), inside.width() - filled, inside.height());
    painter.fillRect(
        coloured, colour_ == core::GaugeColour::Red ? QColor(0xFF, 0, 0) : QColor(0, 0, 0xFF));

    if (!isTextVisible())
        return;
    const QString percentage = text();
    // The same text is drawn twice with different clips: white over the coloured part, then black
    // over the rest. Each pixel of text is therefore drawn once, in the colour that contrasts with
    // what lies under it.
    painter.setClipRect(coloured);
    painter.setPen(Qt::white);
    painter.drawText(inside, Qt::AlignCenter, percentage);
    painter.setClipRect(rest);
    painter.setPen(Qt::black);
    painter.drawText(inside, Qt::AlignCenter, percentage);
}

} // namespace vk::forms
