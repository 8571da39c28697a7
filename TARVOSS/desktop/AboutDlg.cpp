// The about box (dialog resource 100).
#include "AboutDlg.h"

#include "ProgramIcon.h"
#include "Resources.h"
#include "TarvossVersion.h"

#include <QPushButton>

namespace tarvoss {

AboutDlg::AboutDlg(DialogServices& services, QWidget* parent)
    : ResourceDialog(services, QStringLiteral("About Tarvoss"), 235, 55, parent) {
    setObjectName(QStringLiteral("dialog%1").arg(ids::aboutDialog));
    addIcon(staticId, programIcon(), 11, 17);
    addLabel(staticId, QStringLiteral("Tarvoss Version ") + QString::fromLatin1(version::shortText),
             {40, 10, 119, 8});
    QPushButton* ok =
        addPushButton(ids::aboutDlg::okButton, QStringLiteral("OK"), {178, 7, 50, 14}, true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    updateData(false);
}

} // namespace tarvoss
