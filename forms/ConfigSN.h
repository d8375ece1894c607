#pragma once

#include "core/Station.h"
#include "data/SerialNumbers.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;

namespace vk::forms {

// "Config S/N Constant" (TConfigSNForm): writes a fixed text or hex-byte
// constant into the image once, and names the series the job's serial
// numbers belong to. The address, the area and format choices, the data
// and the series are the core's dialog model; OK hands it to the core,
// which writes the data and takes the series or says why not (the dialog
// then stays open).
class ConfigSN final : public QDialog
{
    Q_OBJECT

public:
    ConfigSN(core::Station& station, QWidget* parent = nullptr);

    void accept() override;

private:
    core::Station& station_;
    data::ConfigSNDialog dialog_;
    QLineEdit* address_ = nullptr;
    QButtonGroup* area_ = nullptr;
    QButtonGroup* format_ = nullptr;
    QLineEdit* data_ = nullptr;
    QLineEdit* series_ = nullptr;
};

// "设置固定SN初始数据": the core's check (a chip and a loaded image), then the
// dialog, modal, for this one use.
void RunConfigSN(core::Station& station, QWidget* parent);

} // namespace vk::forms
