/*
 * Qt front end for the core's chip selection model, chips::ChipSelectDialog. Each click writes the
 * widget's value into the model, calls the core's handler and redraws through ShowModel. A
 * non-empty search replaces the model list with catalogue matches from SearchModels, and picking a
 * match hands it to ChooseCatalogueEntry. The showing_ flag is set while the code itself fills the
 * list, so the row changes that causes are not taken as the operator's choice.
 */
#include "forms/ChipSelectXVS.h"

#include "chips/ChipCatalogue.h"
#include "core/Station.h"
#include "forms/DialogKit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk::forms {

ChipSelectXVS::ChipSelectXVS(chips::ChipSelectDialog& dialog, QWidget* parent)
    : QDialog(parent)
    , dialog_(dialog)
{
    SetUpDialog(*this, "ChipSelForm", QStringLiteral("选择目标芯片"));

    QStringList vendorCaptions;
    // Captions are added in vendor order, from 0 up to kFamilyChipOn.
    for (int vendor = 0; vendor <= core::kFamilyChipOn; ++vendor)
        vendorCaptions << Q(chips::VendorCaption(vendor));
    vendorBox_ = MakeRadioGroup(
        "RadioGrpSelMF", QStringLiteral("选择芯片厂家"), vendorCaptions, 1, vendors_);
    kfxBox_ = MakeRadioGroup("RadioGrpKFX", QStringLiteral("KF8/32"),
        { QStringLiteral("KF8xxx"), QStringLiteral("KF32xx") }, 2, kfx_);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("EditSearch"));
    search_->setPlaceholderText(QStringLiteral("型号查找 (e.g. 4156, A150)"));
    search_->setClearButtonEnabled(true);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("ListBoxCP"));
    list_->setMinimumHeight(300);
    list_->setMinimumWidth(200);

    auto* ok = ok_ = MakeButton("BitBtnOK", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* no = MakeButton("BitBtnNO", QStringLiteral("No"));

    auto* left = new QVBoxLayout;
    left->addWidget(vendorBox_);
    left->addWidget(kfxBox_);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("查找：")));
    searchRow->addWidget(search_, 1);
    right->addLayout(searchRow);
    right->addWidget(list_, 1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(ButtonRow({ ok, no }));

    connect(vendors_, &QButtonGroup::idClicked, this, [this](int vendor) {
        dialog_.RadioGrpSelMF = vendor;
        chips::RadioGrpSelMFClick(dialog_);
        // If a search was shown, clearing it restores the model list through ShowSearch before
        // ShowModel runs.
        search_->clear();
        ShowModel();
    });
    connect(kfx_, &QButtonGroup::idClicked, this, [this](int item) {
        dialog_.RadioGrpKFX = item;
        chips::RadioGrpKFXClick(dialog_);
        search_->clear();
        ShowModel();
    });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Rows set while showing_ is on come from filling the list and are ignored; row -1 comes
        // from clearing it.
        if (showing_ || row < 0)
            return;
        // Without a search, the row is the model list's index and is only stored. With a search,
        // the row indexes found_, and the core switches to that entry before the model is redrawn.
        if (search_->text().isEmpty()) {
            dialog_.ListBoxCPIndex = row;
            return;
        }
        chips::ChooseCatalogueEntry(dialog_, found_[static_cast<std::size_t>(row)]);
        ShowModel();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(
        search_, &QLineEdit::textChanged, this, [this](const QString& text) { ShowSearch(text); });
    search_->installEventFilter(this);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(no, &QPushButton::clicked, this, [this] { reject(); });

    ShowModel();
    search_->setFocus();
}

// Up, Down, Page Up and Page Down in the search field go to the list, as
// if it had the focus: the operator picks among the matches without
// leaving the field.
bool ChipSelectXVS::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The same event goes to the list, and returning true keeps the line edit from
            // handling it as well.
            QCoreApplication::sendEvent(list_, event);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The vendor group, the switch and, unless a search is shown, the model
// list as the core's model has them.
void ChipSelectXVS::ShowModel()
{
    showing_ = true;
    vendorBox_->setVisible(dialog_.RadioGrpSelMFVisible);
    kfxBox_->setVisible(dialog_.RadioGrpKFXVisible);
    // If no button has the model's value as its id, the group is left as it was.
    if (QAbstractButton* vendor = vendors_->button(dialog_.RadioGrpSelMF))
        vendor->setChecked(true);
    if (QAbstractButton* item = kfx_->button(dialog_.RadioGrpKFX))
        item->setChecked(true);
    // While a search is shown, the list keeps its matches and only the groups are updated.
    if (search_->text().isEmpty()) {
        list_->clear();
        for (std::string_view name : dialog_.ListBoxCP)
            list_->addItem(Q(name));
        // This runs under showing_, so the resulting signal does not write the index back into the
        // model.
        list_->setCurrentRow(dialog_.ListBoxCPIndex);
    }
    showing_ = false;
}

void ChipSelectXVS::ShowSearch(const QString& text)
{
    if (text.isEmpty()) {
        found_.clear();
        // OK is enabled again, because ShowSearch disables it when nothing matches.
        ok_->setEnabled(true);
        ShowModel();
        return;
    }
    found_ = chips::SearchModels(text.toStdString());
    showing_ = true;
    list_->clear();
    for (const chips::CatalogueEntry& entry : found_)
        list_->addItem(
            Q(chips::CatalogueNames(entry.list)[static_cast<std::size_t>(entry.position)]));
    showing_ = false;
    // The first match is taken at once: Enter then selects it. Without a
    // match OK waits, so it never selects a model the list does not show.
    ok_->setEnabled(!found_.empty());
    // This runs after showing_ is cleared, so the row change reaches the list handler and chooses
    // found_[0] in the core.
    if (!found_.empty())
        list_->setCurrentRow(0);
}

} // namespace vk::forms
