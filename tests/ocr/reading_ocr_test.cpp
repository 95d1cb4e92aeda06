// The real engine on printed lines drawn here: text comes back as printed, with one blank between
// words and the characters a Latin-script document prints.
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/platform/paths.h"

#include "support/card.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <memory>

namespace docuvio::ocr {
namespace {

using testing::Font;
using testing::Spacing;

PpOcrEngine& engine() {
    static const std::unique_ptr<PpOcrEngine> e =
        PpOcrEngine::create(platform::executable_dir() / kConfigFileName);
    return *e;
}

// One line on card stock, read by the detector and the recogniser; the regions' texts left to right
// with a blank between them, as the scan joins the boxes of a printed line.
QString read_line(const QString& text, Font font, int height, Spacing spacing = {}) {
    cv::Mat page(height * 3, height * (text.size() + 4), CV_8UC3, cv::Scalar(232, 238, 242));
    testing::draw_spaced_text(page, text.toStdString(), {height, height * 2}, height, font, spacing);
    const ReadResult r = engine().read(page, {});
    if (!r.boxes || !r.texts)
        return {};
    std::vector<std::pair<float, QString>> regions;
    for (size_t i = 0; i < r.boxes->size(); ++i)
        regions.emplace_back(
            quad_bounds({(*r.boxes)[i][0], (*r.boxes)[i][1], (*r.boxes)[i][2], (*r.boxes)[i][3]}).x,
            (*r.texts)[i]);
    std::sort(regions.begin(), regions.end());
    QStringList texts;
    for (const auto& [x, t] : regions)
        texts << t;
    return texts.join(QLatin1Char(' '));
}

TEST(ReadingModels, WordsComeBackWithTheirBlanks) {
    // The misreads that were seen on documents ("ZARAGOZAZARAGOZA", "22041994"), in several faces and
    // sizes (capitals from about 10 to 40 pixels) and spacings: tight letters stay one word, narrow
    // blanks stay blanks.
    struct Case {
        const char* text;
        Font font;
        int height;
        Spacing spacing;
    } cases[] = {
        {"PZA. MAYOR 3 P01 A", Font::Sans, 28, {}},
        {"ZARAGOZA ZARAGOZA", Font::Sans, 20, {}},
        {"22 04 1994", Font::SansBold, 24, {}},
        {"DNI 67112334J", Font::Noto, 34, {}},
        {"LUGAR DE NACIMIENTO", Font::DejaVuSerif, 16, {}},
        {"BUNDESREPUBLIK DEUTSCHLAND", Font::Inter, 42, {}},
        {"C/ MAYOR 5", Font::Serif, 24, {}},
        {"BUNDESREPUBLIK DEUTSCHLAND", Font::SansBold, 28, {-0.05, 1}},
        {"22 04 1994", Font::Inter, 20, {-0.03, 0.8}},
        {"C/ MAYOR 5", Font::Sans, 56, {0.06, 1}},
        {"APELLIDOS / SURNAME", Font::InterBold, 20, {}},
        {"12 08 1974", Font::OcrB, 30, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_line(c.text, c.font, c.height, c.spacing), c.text)
            << c.text << " at " << c.height << " px, tracking " << c.spacing.tracking;
}

TEST(ReadingModels, CompatibilityFormsComeBackPlain) {
    // The recogniser knows full-width brackets and the ideographic space from Chinese text and gave
    // them for a province in brackets ("40121BOLOGNA（BO)") and at line ends.
    struct Case {
        Font font;
        int height;
        Spacing spacing;
    } cases[] = {{Font::Inter, 20, {}}, {Font::InterBold, 20, {}}, {Font::InterBold, 28, {0.06, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(read_line("40121 BOLOGNA (BO)", c.font, c.height, c.spacing), "40121 BOLOGNA (BO)")
            << c.height;
}

} // namespace
} // namespace docuvio::ocr
