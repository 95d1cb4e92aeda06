#include "docuvio/engine/scanner_ocr_detail.h"

#include "docuvio/ocr/config.h"
#include "docuvio/platform/paths.h"
#include "docuvio/readers/mrz.h"

#include "support/card_frame.h"
#include "support/mrz_samples.h"
#include "support/selftest_image.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace docuvio::scanner {
namespace {

namespace fs = std::filesystem;

// Levenshtein distance: OCR confusions such as O/0 or I/l cost one each.
int distance(const QString& a, const QString& b) {
    std::vector<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diag = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

double overlap(const TextBox& b, const cv::Rect& r) {
    const cv::Rect2d box(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    const cv::Rect2d want(r);
    const double inter = (box & want).area();
    return inter / (box.area() + want.area() - inter);
}

TEST(ScannerOcrModels, SelftestRowsMakeAValidPassportZone) {
    const QStringList specimen = samples::td3_specimen();
    const auto rows = _rows(_run_ocr(fixtures::selftest_image()));
    ASSERT_EQ(rows.size(), 2u);
    QStringList cleaned;
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(overlap(rows[i].second, fixtures::selftest_line_rect(i)), 0.6) << i;
        // The second line's "UTO" may come back as "UT0"; the reader repairs it.
        EXPECT_LE(distance(rows[i].first, specimen[i]), 1) << qPrintable(rows[i].first);
        cleaned << mrz::normalize_line(rows[i].first);
    }
    const auto zone = mrz::parse_mrz(cleaned);
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->format, "TD3");
    EXPECT_TRUE(zone->valid());
    EXPECT_EQ(zone->surname, "ERIKSSON");
}

TEST(ScannerOcrModels, SelftestLineStripsAtFullResolution) {
    // Each line, cut at full resolution, reads back as its 44 characters as recognised (before any
    // cleaning): the first exactly, the second at most one O/0 confusion away.
    const cv::Mat img = fixtures::selftest_image();
    const QStringList specimen = samples::td3_specimen();
    for (int i = 0; i < 2; ++i) {
        const QString got = _recognize_strip(img(fixtures::selftest_line_rect(i)));
        EXPECT_EQ(got.size(), 44) << qPrintable(got);
        EXPECT_LE(distance(got, specimen[i]), i) << qPrintable(got);
    }
}

TEST(ScannerOcrModels, CardFramePrintedFieldsAndMrzInPlaceAsPrinted) {
    // Printed fields as the scan's text lines join them (a blank between the boxes of a line), the MRZ
    // as its rows join them (nothing between): each comes back as printed, blanks and all, and the
    // MRZ holds none.
    const fixtures::CardFrame f = fixtures::card_frame();
    const std::vector<TextBox> boxes = _run_ocr(f.image);
    const auto printed = _rows(boxes, QStringLiteral(" "));
    const auto zone = _rows(boxes);
    for (const auto& t : f.texts) {
        const QString want = QString::fromStdString(t.text);
        const Row* best = nullptr;
        for (const auto& r : t.mrz ? zone : printed) {
            if (!best || overlap(r.second, t.rect) > overlap(best->second, t.rect))
                best = &r;
        }
        ASSERT_NE(best, nullptr);
        EXPECT_GT(overlap(best->second, t.rect), 0.6) << t.text << " read as " << qPrintable(best->first);
        // Printed fields come back whole; MRZ lines may carry a confusion or two (O/0, I/l) that
        // their check digits repair.
        EXPECT_LE(distance(best->first, want), t.mrz ? 2 : 0)
            << t.text << " read as " << qPrintable(best->first);
    }
}

TEST(ScannerOcrModels, ImagesWithoutTextOrOfOddShapes) {
    const cv::Mat white(480, 640, CV_8UC3, cv::Scalar::all(255));
    EXPECT_TRUE(_run_ocr(white).empty());
    EXPECT_TRUE(_run_ocr(cv::Mat()).empty());
    EXPECT_EQ(_recognize_strip(white), "");
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(3000, 20), cv::Size(20, 3000)}) {
        cv::Mat img(size, CV_8UC3);
        cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(255));
        for (const auto& b : _run_ocr(img)) {
            EXPECT_GE(b.x0, 0);
            EXPECT_GE(b.y0, 0);
            EXPECT_LE(b.x1, size.width);
            EXPECT_LE(b.y1, size.height);
        }
        EXPECT_NO_THROW(_recognize_strip(img)) << size;
    }
}

TEST(ScannerOcrModels, RegionOfALargerImageAndGreyInput) {
    const cv::Mat page = fixtures::selftest_image();
    cv::Mat canvas(600, 1800, CV_8UC3, cv::Scalar(90, 120, 150));
    page.copyTo(canvas(cv::Rect(150, 200, page.cols, page.rows)));
    const cv::Mat roi = canvas(cv::Rect(150, 200, page.cols, page.rows));
    ASSERT_FALSE(roi.isContinuous());

    cv::Mat grey, grey_bgr;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, grey_bgr, cv::COLOR_GRAY2BGR);

    const auto plain = _rows(_run_ocr(page));
    ASSERT_EQ(plain.size(), 2u);
    for (const cv::Mat& img : {roi, grey_bgr}) {
        const auto rows = _rows(_run_ocr(img));
        ASSERT_EQ(rows.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_LE(distance(rows[i].first, plain[i].first), 1) << qPrintable(rows[i].first);
            // Coordinates are those of the region, not of the canvas.
            EXPECT_NEAR(rows[i].second.x0, plain[i].second.x0, 3);
            EXPECT_NEAR(rows[i].second.y0, plain[i].second.y0, 3);
        }
    }
    const QString line = _recognize_strip(roi(fixtures::selftest_line_rect(0)));
    EXPECT_EQ(line, samples::td3_specimen()[0]);
}

TEST(ScannerOcrModels, MissingModelFileIsNamedAndTheNextCallSucceedsOnceItIsBack) {
    const fs::path bin = platform::executable_dir();
    const fs::path dir = fs::temp_directory_path() / ("docuvio_models_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {ocr::kConfigFileName, "ppocr_det.onnx", "ppocr_keys.txt", "zone_rec.onnx"})
        fs::copy_file(bin / f, dir / f);

    {
        ScopedOcrFactory scope(ppocr_factory(dir));
        try {
            get_ocr();
            ADD_FAILURE() << "creation should fail without the recognition model";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find((dir / "ppocr_rec.onnx").string()), std::string::npos)
                << e.what();
        }
        fs::copy_file(bin / "ppocr_rec.onnx", dir / "ppocr_rec.onnx");
        const OcrEnginePtr engine = get_ocr();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(get_ocr(), engine);
        EXPECT_FALSE(_run_ocr(fixtures::selftest_image()).empty());
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace docuvio::scanner
