#pragma once

#include "core/Station.h"

#include <QDialog>

namespace vk::forms {

// "设置BIN文件偏移地址" (TFormOfsAddr), shown before a raw binary loads: the
// edit shows the offset the core proposes; OK ("BitBtn1") confirms it
// through the core. The edit is not read back, so a binary always starts
// at the image start; closing without OK leaves the proposal as it is.
class SetOfsAddr final : public QDialog
{
    Q_OBJECT

public:
    SetOfsAddr(core::Station& station, QWidget* parent = nullptr);

    void accept() override;

private:
    core::Station& station_;
};

// The load hook: the dialog, modal, for this one load.
void RunSetOfsAddr(core::Station& station, QWidget* parent);

} // namespace vk::forms
