#pragma once

#include "core/Station.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace vk::forms {

// "Specify Read Address" (TSetAddressForm): the start address and the
// length of "Read Specific Address", with the limits the core gives. OK
// hands both to the core; a start address that is no number keeps the
// dialog open after the core's message.
class SetRdAddr final : public QDialog
{
    Q_OBJECT

public:
    SetRdAddr(core::Station& station, QWidget* parent = nullptr);

    void accept() override;

private:
    core::Station& station_;
    QLineEdit* address_ = nullptr;
    QSpinBox* length_ = nullptr;
};

// The "Read Specific Address" hook: the dialog, modal, for this one use;
// true when the operator confirmed it with OK.
bool RunSetRdAddr(core::Station& station, QWidget* parent);

} // namespace vk::forms
