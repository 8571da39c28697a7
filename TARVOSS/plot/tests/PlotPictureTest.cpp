// The picture files of a run, read back as other programs read them: the PNG as an image of
// the stated size with the gain line where the gain was, the SVG as well-formed XML with its
// labels as text. They are drawn with no display, whatever platform the environment names.
#include "PlotFile.h"
#include "PlotRecorder.h"
#include "PlotScene.h"
#include "PlotTestRuns.h"
#include "TestFiles.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tarvoss;

// The recording whose gain steps from 0 dB to +20 dB at 1.0 s of 2.
PlotScene steppedRun(const std::string& title) {
    PlotRecorder run(8000, 256);
    plottests::recordSteppedRun(run);
    return buildPlotScene(run, title);
}

double gainY(const PlotScene& scene, double db) {
    return scene.bottom - scene.gain.fraction(db) * (scene.bottom - scene.top);
}
double timeX(const PlotScene& scene, double seconds) {
    return scene.left + scene.time.fraction(seconds) * (scene.right - scene.left);
}

// Whether a pixel within two rows of (x, y) is about as dark as the gain line.
bool darkNear(const QImage& image, int x, int y) {
    for (int row = y - 2; row <= y + 2; ++row) {
        if (qGray(image.pixel(x, row)) < 80) {
            return true;
        }
    }
    return false;
}

struct PlatformCase {
    const char* name;
    const char* platform; // QT_QPA_PLATFORM, or none
};

void PrintTo(const PlatformCase& row, std::ostream* out) {
    *out << row.name;
}

class PngPlotTest : public ::testing::TestWithParam<PlatformCase> {
protected:
    void SetUp() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (GetParam().platform == nullptr) {
            ::unsetenv("QT_QPA_PLATFORM");
        } else {
            ::setenv("QT_QPA_PLATFORM", GetParam().platform, 1);
        }
    }
    testfiles::TempFolder folder{"tarvoss-plot"};
};

TEST_P(PngPlotTest, ReadsBackAtItsSizeWithTheGainLineWhereTheGainWas) {
    const PlotScene scene = steppedRun("speech.wav");
    const std::string path = folder.file("run.png");
    ASSERT_EQ(writePlot(scene, path), "");

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path), "PNG"));
    EXPECT_EQ(image.width(), defaultPlotWidth);
    EXPECT_EQ(image.height(), defaultPlotHeight);

    // At 0.5 s the line is at 0 dB, at 1.5 s at +20 dB; the margin's corner is background.
    const int before = static_cast<int>(timeX(scene, 0.5));
    const int after = static_cast<int>(timeX(scene, 1.5));
    EXPECT_TRUE(darkNear(image, before, static_cast<int>(gainY(scene, 0) + 0.5)));
    EXPECT_TRUE(darkNear(image, after, static_cast<int>(gainY(scene, 20) + 0.5)));
    EXPECT_FALSE(darkNear(image, after, static_cast<int>(gainY(scene, 0) + 0.5)));
    EXPECT_EQ(image.pixelColor(3, 3), QColor(255, 255, 255));
}

INSTANTIATE_TEST_SUITE_P(Platforms, PngPlotTest,
                         ::testing::Values(PlatformCase{"no_platform_named", nullptr},
                                           PlatformCase{"window_system_without_display", "xcb"}),
                         [](const ::testing::TestParamInfo<PlatformCase>& info) {
                             return std::string(info.param.name);
                         });

// Every text element's content, in document order; the root's size in size.
std::vector<std::string> svgTexts(const std::string& path, std::string& size, std::string& error) {
    QFile file(QString::fromStdString(path));
    std::vector<std::string> texts;
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open";
        return texts;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QStringLiteral("svg")) {
            size = (xml.attributes().value("width").toString() + "x" +
                    xml.attributes().value("height").toString())
                       .toStdString();
        } else if (xml.name() == QStringLiteral("text")) {
            texts.push_back(xml.readElementText().toStdString());
        }
    }
    if (xml.hasError()) {
        error = xml.errorString().toStdString();
    }
    return texts;
}

TEST(SvgPlotTest, ParsesAsXmlWithTheAxesLabelsAndTheTitleAsText) {
    testfiles::TempFolder folder("tarvoss-plot");
    // A file name may hold markup characters and bytes that are not UTF-8.
    const PlotScene scene = steppedRun("a&b <c> \"d\"\xff.wav");
    const std::string path = folder.file("run.SVG");
    ASSERT_EQ(writePlot(scene, path), "");

    std::string size;
    std::string error;
    const std::vector<std::string> texts = svgTexts(path, size, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(size, "1600x600");
    for (const char* expected : {"Time (s)", "Level (dBFS)", "Gain (dB)", "Input", "Output", "Gain",
                                 "a&b <c> \"d\"?.wav", "1.0", "2.0", "-20", "20"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    }
}

TEST(PlotFileTest, RefusesWhatItCannotWriteAndSaysWhy) {
    testfiles::TempFolder folder("tarvoss-plot");
    const PlotScene scene = steppedRun("x.wav");
    EXPECT_EQ(writePlot(scene, folder.file("run.jpg")), "cannot tell the picture's format from '" +
                                                            folder.file("run.jpg") +
                                                            "': name it FILE.png or FILE.svg");
    const std::string missing = folder.file("no-such-folder/run.svg");
    EXPECT_EQ(writePlot(scene, missing),
              "cannot write '" + missing + "': No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder.file("run.jpg")));
}

} // namespace
