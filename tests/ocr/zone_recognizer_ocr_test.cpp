#include "docuvio/ocr/config.h"
#include "docuvio/ocr/layers.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/ocr/zone_decode.h"
#include "docuvio/ocr/zone_recognizer.h"
#include "docuvio/platform/paths.h"

#include "support/card.h"
#include "support/check_tensors.h"
#include "support/mrz_samples.h"

#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace docuvio::ocr {
namespace {

namespace fs = std::filesystem;

fs::path zone_model() { return load_config(platform::executable_dir() / kConfigFileName).zone_model; }

// Greedy CTC over the zone's classes: at each step the likeliest class, repeats merged, blanks dropped.
std::string greedy(const ZonePosteriors& p) { return greedy_zone_line(p).text.toStdString(); }

TEST(ZoneRecognizer, ModelMatchesTheTrainedNetAcrossBatchesAndWidths) {
    const auto check = testing::read_check_tensors(platform::executable_dir() / "zone_rec.check");
    ASSERT_EQ(check.size(), 4u); // (1 x 96) and (2 x 64) inputs with the trained net's logits
    register_layers();
    cv::dnn::Net net = cv::dnn::readNetFromONNX(zone_model().string());
    const int other[] = {3, 1, 32, 200}; // another size first: the net must follow a change of size
    net.setInput(cv::Mat(4, other, CV_32F, cv::Scalar(0.5)));
    net.forward();
    for (size_t i = 0; i < check.size(); i += 2) {
        net.setInput(check[i]);
        const cv::Mat got = net.forward();
        ASSERT_EQ(got.dims, 4);
        for (int d = 0; d < 4; ++d)
            ASSERT_EQ(got.size[d], check[i + 1].size[d]) << "input " << i / 2 << ", dimension " << d;
        EXPECT_LT(cv::norm(got.reshape(1, 1), check[i + 1].reshape(1, 1), cv::NORM_INF), 1e-3)
            << "input " << i / 2;
    }
}

struct DrawnZone {
    const char* name;
    QStringList lines;
};

// A strip cut round line `i` of a zone drawn in OCR-B `cap` pixels tall, the way the engine cuts one:
// as the strip re-reading does (0.85 of a detector box, about 1.5 capitals, either side of the centre,
// 4% and 6 px beyond the ends: slivers of the lines above and below show), or as a detector box.
cv::Mat cut(const cv::Mat& page, cv::Rect ink, bool strip) {
    const double box = ink.height * 1.5;
    const double half = strip ? 0.85 * box : 0.5 * box;
    const double pad = strip ? ink.width * 0.04 + 6 : ink.height * 0.5;
    const double centre = ink.y + ink.height / 2.0;
    cv::Rect r(cv::Point(static_cast<int>(ink.x - pad), static_cast<int>(centre - half)),
               cv::Point(static_cast<int>(ink.br().x + pad), static_cast<int>(centre + half)));
    return page(r & cv::Rect(0, 0, page.cols, page.rows)).clone();
}

// The committed model still takes OCR-B's O and 0 for each other now and then (models/README.md); the
// zone's decoding settles them by position (letters in names and country codes, digits in dates and
// check digits), so here they count as one character. Every other character must be read exactly.
std::string o_as_zero(std::string s) {
    std::replace(s.begin(), s.end(), 'O', '0');
    return s;
}

TEST(ZoneRecognizer, ReadsDrawnLinesOfEachFormatExactly) {
    ZoneRecognizer rec(zone_model());
    samples::MrzData data;
    data.surname = QStringLiteral("O<NEILL<DOMINGUEZ");
    data.number = QStringLiteral("X40B17C85");
    const DrawnZone zones[] = {{"TD1", samples::td1_specimen()},
                               {"TD2", samples::td2_specimen()},
                               {"TD3", samples::td3_specimen()},
                               {"TD3 built", samples::make_td3(data)},
                               {"TD1 built", samples::make_td1(data)}};
    struct Size {
        int cap; // capitals' height in pixels
        bool strip;
        double stretch; // across, as the zone's decoding widens strips for more steps per character
    } sizes[] = {{22, true, 1.5}, {14, false, 1.0}, {11, true, 1.6}};
    for (const auto& zone : zones) {
        for (const Size& size : sizes) {
            cv::Mat page(size.cap * 2 * (static_cast<int>(zone.lines.size()) + 2), size.cap * 40, CV_8UC3,
                         cv::Scalar(235, 240, 245));
            std::vector<cv::Rect> inks;
            for (qsizetype i = 0; i < zone.lines.size(); ++i) {
                const std::string text = zone.lines[i].toStdString();
                const cv::Point origin(size.cap,
                                       static_cast<int>(size.cap * (2.0 * static_cast<double>(i) + 3)));
                testing::draw_text(page, text, origin, size.cap, testing::Font::OcrB);
                inks.push_back(testing::text_extent(text, origin, size.cap, testing::Font::OcrB));
            }
            std::vector<cv::Mat> strips;
            for (const cv::Rect& ink : inks) {
                cv::Mat s = cut(page, ink, size.strip);
                cv::resize(s, s, cv::Size(), size.stretch, 1.0, cv::INTER_LINEAR);
                strips.push_back(s);
            }
            const auto read = rec.read(strips);
            ASSERT_EQ(read.size(), strips.size());
            for (size_t i = 0; i < strips.size(); ++i)
                EXPECT_EQ(o_as_zero(greedy(read[i])),
                          o_as_zero(zone.lines[static_cast<qsizetype>(i)].toStdString()))
                    << zone.name << ", capitals " << size.cap << " px, " << (size.strip ? "strip" : "box");
        }
    }
}

TEST(ZoneRecognizer, TheEngineAsksItFirstAndPpOcrSecond) {
    const auto engine = PpOcrEngine::create(platform::executable_dir() / kConfigFileName);
    const QStringList lines = samples::td3_specimen();
    cv::Mat page(90, 900, CV_8UC3, cv::Scalar(235, 240, 245));
    const std::string line = lines[1].toStdString();
    testing::draw_text(page, line, {20, 55}, 18, testing::Font::OcrB);
    cv::Mat strip = cut(page, testing::text_extent(line, {20, 55}, 18, testing::Font::OcrB), true);
    cv::resize(strip, strip, cv::Size(), 1.5, 1.0, cv::INTER_LINEAR);
    const auto seen = engine->read_zone({strip, cv::Mat()});
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(o_as_zero(greedy(seen[0][0])), o_as_zero(line));
    EXPECT_EQ(seen[0][0].steps(), ZoneRecognizer(zone_model()).read({strip}).front().steps()); // ours first
    EXPECT_EQ(seen[1][0].steps(), 0);
    EXPECT_EQ(seen[1][1].steps(), 0);
}

TEST(ZoneRecognizer, BatchesGiveWhatEachStripGivesAlone) {
    // Strips of several widths and kinds (grey, BGR, BGRA, empty) read together: each comes back in its
    // place, with the reading, posteriors and step width it has when read alone.
    ZoneRecognizer rec(zone_model());
    const QStringList lines = samples::td3_specimen();
    cv::Mat page(120, 900, CV_8UC3, cv::Scalar::all(250));
    testing::draw_text(page, lines[0].toStdString(), {10, 40}, 18, testing::Font::OcrB);
    testing::draw_text(page, lines[1].toStdString(), {10, 90}, 18, testing::Font::OcrB);
    cv::Mat grey, bgra;
    cv::cvtColor(page(cv::Rect(0, 55, 900, 50)), grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(page(cv::Rect(0, 5, 500, 50)), bgra, cv::COLOR_BGR2BGRA);
    const std::vector<cv::Mat> strips{page(cv::Rect(0, 5, 900, 50)), grey, cv::Mat(), bgra,
                                      page(cv::Rect(0, 10, 700, 40))};
    const auto together = rec.read(strips);
    ASSERT_EQ(together.size(), strips.size());
    EXPECT_EQ(together[2].steps(), 0);
    for (size_t i = 0; i < strips.size(); ++i) {
        if (strips[i].empty())
            continue;
        const ZonePosteriors alone = rec.read({strips[i]}).front();
        ASSERT_EQ(together[i].steps(), alone.steps()) << i;
        ASSERT_EQ(together[i].probs.cols, ZONE_CLASSES);
        EXPECT_NEAR(together[i].step_width * together[i].steps(), strips[i].cols, 4 * together[i].step_width);
        // Padding to the batch's width shows only in the last steps, whose view reaches past the strip.
        EXPECT_LT(cv::norm(together[i].probs, alone.probs, cv::NORM_INF), 0.05) << i;
        EXPECT_EQ(greedy(together[i]), greedy(alone)) << i;
        cv::Mat sums;
        cv::reduce(together[i].probs, sums, 1, cv::REDUCE_SUM);
        EXPECT_LT(cv::norm(sums, cv::Mat::ones(sums.size(), CV_32F), cv::NORM_INF), 1e-4) << i;
    }
    EXPECT_THROW(rec.read({cv::Mat(32, 100, CV_16UC1)}), std::invalid_argument);
}

TEST(ZoneRecognizer, AMissingOrBrokenModelIsNamedAsTheOtherModelsAre) {
    const fs::path dir = fs::temp_directory_path() / ("docuvio_zone_model_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "garbage.onnx", std::ios::binary) << "not a model";
    // The shipped recogniser loads but is no zone model: it reads colour at another height.
    fs::copy_file(platform::executable_dir() / "ppocr_rec.onnx", dir / "other.onnx");

    // What the engine says of its own recogniser missing or broken, with the file's name in place.
    auto engine_error = [&](const fs::path& rec, const fs::path& zone = {}) {
        const fs::path config = dir / "engine.yml";
        std::ofstream(config) << "%YAML:1.0\n---\ndet_model: "
                              << (platform::executable_dir() / "ppocr_det.onnx") << "\nrec_model: " << rec
                              << "\ndictionary: " << (platform::executable_dir() / "ppocr_keys.txt") << "\n"
                              << (zone.empty() ? std::string() : "zone_model: " + zone.string() + "\n");
        try {
            PpOcrEngine::create(config);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    auto zone_error = [](const fs::path& model) {
        try {
            ZoneRecognizer{model};
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(zone_error(dir / "absent.onnx"), engine_error(dir / "absent.onnx"));
    const std::string broken = engine_error(dir / "garbage.onnx");
    const std::string sentence = broken.substr(0, broken.find(" (")); // what OpenCV adds may differ
    EXPECT_EQ(zone_error(dir / "garbage.onnx").substr(0, sentence.size()), sentence);
    std::string other = sentence;
    other.replace(other.find("garbage.onnx"), 12, "other.onnx");
    EXPECT_EQ(zone_error(dir / "other.onnx").substr(0, other.size()), other);
    // The engine configured with a zone model it cannot use does not start, and says which.
    const fs::path rec = platform::executable_dir() / "ppocr_rec.onnx";
    EXPECT_EQ(engine_error(rec, dir / "absent.onnx"), engine_error(dir / "absent.onnx"));
    EXPECT_EQ(engine_error(rec, dir / "garbage.onnx").substr(0, sentence.size()), sentence);
    fs::remove_all(dir);
}

} // namespace
} // namespace docuvio::ocr
