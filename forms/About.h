#pragma once

#include <QDialog>

namespace vk::forms {

// The About box (TAboutForm): the program's title and version.
class About final : public QDialog
{
    Q_OBJECT

public:
    explicit About(QWidget* parent = nullptr);
};

// The version shown in the About box.
extern const char* const kProgramVersion;

} // namespace vk::forms
