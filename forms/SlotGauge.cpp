/*
 * Builds one gauge row, with a label naming the slot and its port followed by a progress bar that
 * takes the spare width. Show copies a core::Gauge's maximum, progress, colour, link state and
 * visibility onto the row, and SetPort relabels the row.
 */
#include "forms/SlotGauge.h"

#include "link/PortList.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vk::forms {

SlotGauge::SlotGauge(int slot, QWidget* parent)
    : QWidget(parent)
    , slot_(slot)
    , label_(new QLabel(this))
    , bar_(new GaugeBar(this))
{
    // Names count from 1, so slot 0 gets GaugeRow1, Gauge1 and GaugeLabel1.
    setObjectName(QStringLiteral("GaugeRow%1").arg(slot + 1));
    bar_->setObjectName(QStringLiteral("Gauge%1").arg(slot + 1));
    label_->setObjectName(QStringLiteral("GaugeLabel%1").arg(slot + 1));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setMaximumHeight(18);
    // The label is at least as wide as a long sample label, so shorter labels keep the bars of all
    // rows lined up.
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
    bar_->SetColour(gauge.colour);
    bar_->SetNotLinked(gauge.notLinked);
    setVisible(gauge.visible);
}

void SlotGauge::SetPort(const std::string& port)
{
    const QString name = QString::fromStdString(link::ShortPortName(port));
    // Slot 2 with no port reads "C3 -".
    label_->setText(QStringLiteral("C%1 %2").arg(slot_ + 1).arg(name.isEmpty() ? QStringLiteral("-") : name));
    label_->setToolTip(QString::fromStdString(port));
}

} // namespace vk::forms
