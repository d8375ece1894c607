#pragma once

#include "chips/ChipSelection.h"

#include <QDialog>

#include <vector>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vk::forms {

// The chip-selection dialog (TChipSelForm): the vendor groups, the KF8/KF32
// switch and the model list of the chosen group, in catalogue order, with
// OK ("BitBtnOK") and No ("BitBtnNO"). It renders the core's dialog model
// and forwards every click to it; exec() returns Accepted for OK, after
// which the caller lets the core make the selection.
//
// The search field ("EditSearch") lists the models of every vendor whose
// name holds the typed text; picking one moves the vendor group and the
// switch to its list and selects it there, so OK does what a click in the
// model list does. Enter takes the highlighted model; the arrow and page
// keys move through the list while the typing goes on in the field.
class ChipSelectXVS final : public QDialog
{
    Q_OBJECT

public:
    ChipSelectXVS(chips::ChipSelectDialog& dialog, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowModel();
    void ShowSearch(const QString& text);

    chips::ChipSelectDialog& dialog_;
    QGroupBox* vendorBox_ = nullptr;
    QButtonGroup* vendors_ = nullptr;
    QGroupBox* kfxBox_ = nullptr;
    QButtonGroup* kfx_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    // While a search is shown: the catalogue entry of each list row.
    std::vector<chips::CatalogueEntry> found_;
    bool showing_ = false;
};

} // namespace vk::forms
