/*
 * Builds the notice band once and refills it for each notice: an icon label, a word-wrapped
 * plain-text label inside a scroll area with no horizontal bar, and an OK button that only hides
 * the band. Show sets the icon and background by message kind, squeezes blank lines out of the
 * text, shows the band and then sizes the text area through FitHeight. resizeEvent runs FitHeight
 * again, so the height follows the width.
 */
#include "forms/NoticeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>

namespace vk::forms {

namespace {

// A longer notice scrolls within this many lines.
constexpr int kShownLines = 6;

} // namespace

NoticeBar::NoticeBar(QWidget* parent)
    : QFrame(parent)
    , icon_(new QLabel)
    , text_(new QLabel)
    , scroll_(new QScrollArea)
    , ok_(new QPushButton(QStringLiteral("OK")))
{
    setObjectName(QStringLiteral("NoticeBox"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    icon_->setAlignment(Qt::AlignTop);
    text_->setObjectName(QStringLiteral("NoticeText"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so a "<" in a message shows as typed instead of starting rich text.
    text_->setTextFormat(Qt::PlainText);
    scroll_->setObjectName(QStringLiteral("NoticeScroll"));
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(text_);
    // The viewport and the label paint no background of their own, so the Window colour that Show
    // sets on the band shows behind the text.
    scroll_->viewport()->setAutoFillBackground(false);
    text_->setAutoFillBackground(false);
    ok_->setObjectName(QStringLiteral("NoticeOk"));
    ok_->setFocusPolicy(Qt::NoFocus);
    ok_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QWidget::hide);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(scroll_, 1);
    layout->addWidget(ok_, 0, Qt::AlignBottom);
    hide();
}

void NoticeBar::Show(core::MessageKind kind, const QString& text)
{
    // These defaults serve Plain and Information.
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    QColor background(0xDD, 0xEB, 0xF7);
    switch (kind) {
    case core::MessageKind::Error:
        icon = QStyle::SP_MessageBoxCritical;
        background = QColor(0xFD, 0xE2, 0xE2);
        break;
    case core::MessageKind::Warning:
        icon = QStyle::SP_MessageBoxWarning;
        background = QColor(0xFF, 0xF1, 0xC9);
        break;
    case core::MessageKind::Plain:
    case core::MessageKind::Information:
        break;
    }
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(side, side));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    // The blank lines that set the parts of a box's text apart would only
    // take room from the pages here.
    QString shown = text;
    // One replace pass turns three newlines into two, so it repeats until no pair is left.
    while (shown.contains(QStringLiteral("\n\n")))
        shown.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    text_->setText(shown.trimmed());
    show();
    // Sized after show(), once the band is laid out and has a width to measure.
    FitHeight();
}

void NoticeBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FitHeight();
}

void NoticeBar::FitHeight()
{
    // Before the first layout the band's own width stands in for the text's.
    const int textWidth = scroll_->viewport()->width() > 100
        ? scroll_->viewport()->width()
        : width() - icon_->sizeHint().width() - ok_->sizeHint().width() - 40;
    // The cap is kShownLines line spacings: with a spacing of 16 pixels that is 96, and a taller
    // text scrolls.
    const int line = text_->fontMetrics().lineSpacing();
    const int textHeight
        = std::min(text_->heightForWidth(std::max(textWidth, 100)), line * kShownLines);
    // The height is set only when it differs, so the resize this causes does not set it again.
    if (scroll_->height() != textHeight)
        scroll_->setFixedHeight(textHeight);
}

QString NoticeBar::Text() const
{
    return text_->text();
}

} // namespace vk::forms
