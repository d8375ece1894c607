/*
 * Shows the sealed-job band from an app::SealedJobBand panel: a large bold title, bold selectable
 * details, and a background and text colour chosen by whether the job is locked. Show hides the
 * band when the panel is not shown and otherwise refills both labels and the palette.
 */
#include "forms/SealedJobBand.h"

#include "forms/DialogKit.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vk::forms {

SealedJobBand::SealedJobBand(QWidget* parent)
    : QFrame(parent)
    , title_(new QLabel)
    , details_(new QLabel)
{
    setObjectName(QStringLiteral("SealedJobBand"));
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    setAutoFillBackground(true);
    title_->setObjectName(QStringLiteral("ProductionTitle"));
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    title_->setFont(big);
    details_->setObjectName(QStringLiteral("ProductionDetails"));
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = details_->font();
    bold.setBold(true);
    details_->setFont(bold);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(title_);
    layout->addSpacing(16);
    layout->addWidget(details_, 1);
    hide();
}

void SealedJobBand::Show(const app::SealedJobBand& panel)
{
    // A panel that is not shown only hides the band; the labels keep their last text.
    setVisible(panel.shown);
    if (!panel.shown)
        return;
    title_->setText(Q(panel.title));
    // Two columns of facts: name and checksum, then the sealing (and the
    // unlock note below).
    QString text;
    // Lines pair up on rows: five lines a to e give "a    b", then "c    d", then "e".
    for (std::size_t i = 0; i < panel.lines.size(); ++i)
        text += (i == 0 ? QString() : (i % 2 == 0 ? QStringLiteral("\n") : QStringLiteral("    ")))
            + Q(panel.lines[i]);
    details_->setText(text);
    QPalette colours = palette();
    const QColor background = panel.locked ? QColor(0xC6, 0x28, 0x28) : QColor(0xF9, 0xA8, 0x25);
    const QColor foreground = panel.locked ? Qt::white : Qt::black;
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, foreground);
    setPalette(colours);
}

} // namespace vk::forms
