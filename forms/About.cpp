/*
 * Builds the About dialog in code: a bold title at 1.4 times the default point size, a version
 * line from core::kVersion, and an OK button that accepts the dialog. The fixed-size constraint
 * fits the window to its contents, so it cannot be resized.
 */
#include "forms/About.h"

#include "forms/DialogKit.h"
#include "core/Version.h"
#include "forms/GenMainXVS.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk::forms {

// Declared in the header, so other code can read the same version text the box shows.
const char* const kProgramVersion = vk::core::kVersion;

About::About(QWidget* parent)
    : QDialog(parent)
{
    SetUpDialog(*this, "AboutForm", QStringLiteral("About"));
    auto* title = new QLabel(Q(kProgramTitle));
    title->setObjectName(QStringLiteral("ProductName"));
    QFont bigger = title->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.4);
    bigger.setBold(true);
    title->setFont(bigger);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(Q(kProgramVersion)));
    version->setObjectName(QStringLiteral("Version"));
    auto* ok = MakeButton("OKButton", QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addLayout(ButtonRow({ ok }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace vk::forms
