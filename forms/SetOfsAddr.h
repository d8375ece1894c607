#pragma once

#include "core/Station.h"

#include <QDialog>

class QLineEdit;

namespace vk::forms {

// "设置BIN文件偏移地址" (TFormOfsAddr), shown before a raw binary loads: the
// edit shows the chip address the core proposes (the flash start); OK
// ("BitBtn1") hands the typed address to the core, and an address it
// refuses keeps the dialog open after its message. Closing without OK
// leaves the proposal.
class SetOfsAddr final : public QDialog
{
    Q_OBJECT

public:
    SetOfsAddr(core::Station& station, QWidget* parent = nullptr);

    void accept() override;

private:
    core::Station& station_;
    QLineEdit* offset_ = nullptr;
};

// The load hook: the dialog, modal, for this one load.
void RunSetOfsAddr(core::Station& station, QWidget* parent);

} // namespace vk::forms
