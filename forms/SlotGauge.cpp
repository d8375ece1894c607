#include "forms/SlotGauge.h"

#include "link/PortList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace vk::forms {

namespace {

// The percentage sits in the bar's middle: white once the coloured part
// reaches under it, black on the white rest before that. A slot whose
// programmer is not linked has a grey rest, so its bar stands out even
// from a distance.
QString BarStyle(core::GaugeColour colour, bool textOnChunk, bool notLinked)
{
    return QStringLiteral(
        "QProgressBar { border: 1px solid #808080; background: %3; text-align: center;"
        " color: %2; }"
        "QProgressBar::chunk { background: %1; }")
        .arg(colour == core::GaugeColour::Red ? QStringLiteral("#FF0000")
                                              : QStringLiteral("#0000FF"),
            textOnChunk ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000"),
            notLinked ? QStringLiteral("#C0C0C0") : QStringLiteral("#FFFFFF"));
}

QString BarFormat(bool notLinked)
{
    return notLinked ? QStringLiteral("未连接 (not linked)") : QStringLiteral("%p%");
}

const char* ColourName(core::GaugeColour colour) { return colour == core::GaugeColour::Red ? "red" : "blue"; }

} // namespace

SlotGauge::SlotGauge(int slot, QWidget* parent)
    : QWidget(parent)
    , slot_(slot)
    , label_(new QLabel(this))
    , bar_(new QProgressBar(this))
{
    setObjectName(QStringLiteral("GaugeRow%1").arg(slot + 1));
    bar_->setObjectName(QStringLiteral("Gauge%1").arg(slot + 1));
    label_->setObjectName(QStringLiteral("GaugeLabel%1").arg(slot + 1));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setFormat(BarFormat(notLinked_));
    bar_->setStyleSheet(BarStyle(colour_, textOnChunk_, notLinked_));
    bar_->setProperty("colour", ColourName(colour_));
    bar_->setMaximumHeight(18);
    label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QStringLiteral("C10 ttyUSB10")));
    SetPort({});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label_);
    layout->addWidget(bar_, 1);
}

void SlotGauge::Show(const core::Gauge& gauge)
{
    // The maximum first: a value above the old maximum would be refused.
    // A zero maximum would turn the bar into a busy indicator.
    bar_->setMaximum(gauge.maxValue > 0 ? gauge.maxValue : 1);
    bar_->setValue(gauge.progress);
    const bool textOnChunk = 2 * static_cast<long long>(bar_->value() - bar_->minimum())
        >= static_cast<long long>(bar_->maximum() - bar_->minimum());
    // A new style sheet costs a restyle: only when the look changes.
    if (gauge.colour != colour_ || textOnChunk != textOnChunk_ || gauge.notLinked != notLinked_) {
        colour_ = gauge.colour;
        textOnChunk_ = textOnChunk;
        notLinked_ = gauge.notLinked;
        bar_->setStyleSheet(BarStyle(colour_, textOnChunk_, notLinked_));
        bar_->setProperty("colour", ColourName(colour_));
        bar_->setFormat(BarFormat(notLinked_));
    }
    setVisible(gauge.visible);
}

void SlotGauge::SetPort(const std::string& port)
{
    const QString name = QString::fromStdString(link::ShortPortName(port));
    label_->setText(QStringLiteral("C%1 %2").arg(slot_ + 1).arg(name.isEmpty() ? QStringLiteral("-") : name));
    label_->setToolTip(QString::fromStdString(port));
}

} // namespace vk::forms
