// Showing and saving the picture of a run.
#include "PlotView.h"

#include "PlotFile.h"
#include "PlotRecorder.h"
#include "PlotScene.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace tarvoss {

void showPlot(DialogServices& services, QWidget* owner, const PlotRecorder& run,
              const QString& title) {
    const PlotScene scene = buildPlotScene(run, title.toStdString());
    std::string bytes;
    std::string why;
    QPixmap picture;
    if (!encodePng(scene, bytes, why) ||
        !picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                              static_cast<uint>(bytes.size()), "PNG")) {
        services.showMessage(
            owner,
            QStringLiteral("The plot could not be drawn: %1").arg(QString::fromStdString(why)));
        return;
    }
    QDialog window(owner);
    window.setObjectName(QStringLiteral("plotWindow"));
    window.setWindowTitle(QStringLiteral("Tarvoss: %1").arg(title));
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QLabel(&window);
    view->setPixmap(picture);
    layout->addWidget(view);
    services.runModal(window);
}

void savePlot(DialogServices& services, QWidget* owner, const PlotRecorder& run,
              const QString& title) {
    FileChooserRequest request;
    request.title = QStringLiteral("Plot File");
    request.filters = {{QStringLiteral("PNG Images"), {QStringLiteral("*.png")}},
                       {QStringLiteral("SVG Images"), {QStringLiteral("*.svg")}}};
    request.mustExist = false;
    request.defaultExtension = QStringLiteral("png");
    const std::optional<QString> chosen = services.chooseFile(owner, request);
    if (!chosen) {
        return;
    }
    std::string path = chosen->toStdString();
    if (!plotFormatOf(path)) {
        path += ".png";
    }
    const std::string failure = writePlot(buildPlotScene(run, title.toStdString()), path);
    if (!failure.empty()) {
        services.showMessage(owner, QString::fromStdString(failure));
    }
}

} // namespace tarvoss
