// The about box: the program icon, its name and version, and an OK button.
#pragma once

#include "ResourceDialog.h"

namespace tarvoss {

class AboutDlg final : public ResourceDialog {
    Q_OBJECT

public:
    explicit AboutDlg(DialogServices& services, QWidget* parent = nullptr);
};

} // namespace tarvoss
