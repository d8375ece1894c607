#pragma once

#include "app/SealedJobMode.h"

#include <QFrame>

class QLabel;

namespace vk::forms {

// The band across the main window while a sealed job is open: "生产模式"
// in large letters on red, the job's name, checksum and sealing; amber
// with "unlocked" once the engineer's password has unlocked it. Hidden
// without a sealed job.
class SealedJobBand final : public QFrame
{
public:
    explicit SealedJobBand(QWidget* parent = nullptr);
    void Show(const app::SealedJobBand& panel);

private:
    QLabel* title_;
    QLabel* details_;
};

} // namespace vk::forms
