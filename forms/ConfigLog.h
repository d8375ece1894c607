#pragma once

#include "core/Station.h"
#include "data/LogFile.h"

#include <QDialog>

#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vk::forms {

// "Config Log File." (TLogCfgForm): whether and where the memo is saved as
// a log file when the window closes, and whether every operation goes into
// the day's trace. The controls show the core's dialog
// model and its enabling rules; OK asks the core whether the dialog may
// close. Every close keeps the settings and rewrites the configuration
// file in appDir.
class ConfigLog final : public QDialog
{
    Q_OBJECT

public:
    ConfigLog(core::Station& station, std::string appDir, data::LogSettings& settings,
        QWidget* parent = nullptr);

    void accept() override;
    void done(int result) override;

private:
    void ShowModel();
    void Browse();

    core::Station& station_;
    std::string appDir_;
    data::LogSettings& settings_;
    data::LogConfigDialog dialog_;
    QCheckBox* log_ = nullptr;
    QCheckBox* trace_ = nullptr;
    QGroupBox* createBox_ = nullptr;
    QButtonGroup* create_ = nullptr;
    QGroupBox* modeBox_ = nullptr;
    QButtonGroup* mode_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* browse_ = nullptr;
};

} // namespace vk::forms
