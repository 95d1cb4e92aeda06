/*
 * Holds the prepared detector and recogniser graphs, and the engine built on them, to results
 * stored beforehand or obtained a second way. The graph tests feed stored inputs straight to
 * OpenCV's dnn module and compare the outputs within a small tolerance. The engine tests go from
 * the configuration file through detected regions and upright crops to recognised text, and
 * compare two ways of reading the same lines. Models, configuration and check tensors come from
 * the executable's directory, so they must lie there before the tests run.
 */
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/layers.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/platform/paths.h"

#include "support/card_frame.h"
#include "support/check_tensors.h"

#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace docuvio::ocr {
namespace {

namespace fs = std::filesystem;

// Registration comes before parsing because OpenCV resolves a graph's layer types against those
// registered by then.
cv::dnn::Net load(const char* name) {
    register_layers();
    return cv::dnn::readNetFromONNX((platform::executable_dir() / name).string());
}

TEST(PreparedModels, DetectorMatchesTheShippedGraphAcrossInputSizes) {
    const auto check = testing::read_check_tensors(platform::executable_dir() / "ppocr_det.check");
    // An input tensor, followed by the output expected for it.
    ASSERT_EQ(check.size(), 2u);
    cv::dnn::Net net = load("ppocr_det.onnx");
    // Another input size first: the prepared graph must stay right when the size changes, also with
    // layer fusion on.
    const int other[] = {1, 3, 64, 320};
    net.setInput(cv::Mat(4, other, CV_32F, cv::Scalar(0.5)));
    net.forward();
    net.setInput(check[0]);
    const cv::Mat got = net.forward();
    // Flattening to one row lets the outputs differ in shape, so the element counts must agree
    // first. NORM_INF takes the largest single difference: one bad value fails the test where a
    // mean would hide it.
    ASSERT_EQ(got.total(), check[1].total());
    EXPECT_LT(cv::norm(got.reshape(1, 1), check[1].reshape(1, 1), cv::NORM_INF), 1e-4);
}

TEST(PreparedModels, RecogniserMatchesTheShippedGraphForBatchesAndWidths) {
    const auto check = testing::read_check_tensors(platform::executable_dir() / "ppocr_rec.check");
    ASSERT_EQ(check.size(), 4u); // (1 x 320) and (2 x 96) inputs with their probabilities
    cv::dnn::Net net = load("ppocr_rec.onnx");
    for (size_t i = 0; i < check.size(); i += 2) {
        net.setInput(check[i]);
        cv::Mat logits = net.forward();     // [n, classes, 1, steps]
        const cv::Mat& want = check[i + 1]; // [n, steps, classes]
        // These sizes bound the raw pointer reads below, so a mismatch has to end the test here.
        ASSERT_EQ(logits.size[0], want.size[0]);
        ASSERT_EQ(logits.size[3], want.size[1]);
        ASSERT_EQ(logits.size[1], want.size[2]);
        const int n = logits.size[0], classes = logits.size[1], steps = logits.size[3];
        double worst = 0;
        for (int b = 0; b < n; ++b) {
            // The height of 1 makes one item a plain classes x steps matrix, wrapped without a
            // copy; transposing it puts the classes of a step side by side in one row.
            cv::Mat l(classes, steps, CV_32F, logits.ptr<float>(b)), lt;
            cv::transpose(l, lt);
            for (int t = 0; t < steps; ++t) {
                cv::Mat row = lt.row(t), e;
                double top = 0;
                cv::minMaxLoc(row, nullptr, &top);
                // Softmax of one step, since the reference holds probabilities. Subtracting the
                // top score leaves the ratios as they are and keeps exp from overflowing: the
                // largest term is exp(0) = 1, so the sum is at least 1.
                cv::exp(row - top, e);
                const double sum = cv::sum(e)[0];
                const float* ref = want.ptr<float>(b, t);
                for (int k = 0; k < classes; ++k)
                    worst = std::max(worst, std::abs(e.at<float>(k) / sum - ref[k]));
            }
        }
        EXPECT_LT(worst, 1e-4) << "input " << i / 2;
    }
}

// Gives each test its own copy of the configuration and the files it names, so that files can be
// moved or overwritten without touching those the other tests load.
class BrokenModels : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Leftovers are removed
        // first because copy_file fails on a file that already exists.
        dir_ = fs::temp_directory_path() / ("docuvio_broken_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* f : {kConfigFileName, "ppocr_det.onnx", "ppocr_rec.onnx", "ppocr_keys.txt"})
            fs::copy_file(platform::executable_dir() / f, dir_ / f);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the message of the failure, or an empty string when the engine starts. An empty
    // string contains no path, so an engine that starts in spite of a broken file fails the
    // callers' checks too.
    std::string creation_error() {
        try {
            PpOcrEngine::create(dir_ / kConfigFileName);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    fs::path dir_;
};

TEST_F(BrokenModels, EachMissingOrUnreadableFileIsNamed) {
    for (const char* f : {kConfigFileName, "ppocr_det.onnx", "ppocr_rec.onnx", "ppocr_keys.txt"}) {
        const fs::path file = dir_ / f;
        // Moved aside and back, so that exactly one file is missing at a time and the message can
        // only be about that one.
        fs::rename(file, dir_ / "aside");
        EXPECT_NE(creation_error().find(file.string()), std::string::npos) << f << ": " << creation_error();
        fs::rename(dir_ / "aside", file);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // engine opens the file.
    std::ofstream(dir_ / "ppocr_det.onnx", std::ios::binary | std::ios::trunc) << "not a model";
    const std::string error = creation_error();
    EXPECT_NE(error.find((dir_ / "ppocr_det.onnx").string()), std::string::npos) << error;
}

TEST(PpOcrEngine, BatchesReadAsEachLineAlone) {
    // The card's lines span widths from 320 to over 1100 pixels: several batches of different sizes
    // read one after the other by one net, each line padded to its batch's width, and the readings must
    // come back in the caller's order.
    auto engine = PpOcrEngine::create(platform::executable_dir() / kConfigFileName);
    const cv::Mat frame = fixtures::card_frame().image;
    std::vector<cv::Mat> lines;
    for (const auto& q : engine->detect(frame))
        lines.push_back(crop_region(frame, q));
    ASSERT_GE(lines.size(), 10u);
    lines.push_back(cv::Mat()); // an empty line reads as nothing, in its place
    const auto together = engine->recognize(lines);
    ASSERT_EQ(together.size(), lines.size());
    // Stops before the last entry, the empty line, which is checked after the loop.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto alone = engine->recognize({lines[i]});
        EXPECT_EQ(together[i].text, alone[0].text) << i;
        // The padding a line gets depends on its batch, so its score may move a little; its text
        // may not.
        EXPECT_NEAR(together[i].score, alone[0].score, 0.05) << i;
    }
    EXPECT_EQ(together.back().text, "");
    EXPECT_EQ(together.back().score, 0.0);
}

TEST(PpOcrEngine, DecodesTheLinesOfABatchSideBySideAsOneAtATime) {
    // Over an alphabet, the lines of a batch are decoded at once on OpenCV's threads; a caller's own
    // decoder gets them one at a time on the calling thread. Both must give every line the same
    // reading, in its place.
    const Config config = load_config(platform::executable_dir() / kConfigFileName);
    auto engine = PpOcrEngine::create(platform::executable_dir() / kConfigFileName);
    // Taken from the dictionary of the same configuration as the engine's, so that class numbers
    // mean the same characters in the decoder below and in the engine.
    const std::vector<QString> charset = load_charset(config.dictionary);
    const cv::Mat frame = fixtures::card_frame().image;
    std::vector<cv::Mat> lines;
    for (const auto& q : engine->detect(frame))
        lines.push_back(crop_region(frame, q));
    ASSERT_GE(lines.size(), 10u);
    for (const Alphabet alphabet : {Alphabet::Latin, Alphabet::Mrz}) {
        const AlphabetClasses classes(charset, alphabet);
        const std::thread::id caller = std::this_thread::get_id();
        bool elsewhere = false;
        const auto one_at_a_time = engine->recognize(
            lines, [&](const float* logits, int n, int steps, const cv::Mat& line, double step_width) {
                // Stays true once a single call has come from another thread.
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                return ctc_decode(logits, n, steps, classes, line, step_width);
            });
        EXPECT_FALSE(elsewhere);
        const auto side_by_side = engine->recognize(lines, alphabet);
        ASSERT_EQ(side_by_side.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(side_by_side[i].text, one_at_a_time[i].text) << i;
            // Compared exactly: both readings get the same lines in the same order, and only the
            // way they are decoded differs.
            EXPECT_EQ(side_by_side[i].score, one_at_a_time[i].score) << i;
        }
    }
}

TEST(PpOcrEngine, RejectsWhatItCannotRead) {
    auto engine = PpOcrEngine::create(platform::executable_dir() / kConfigFileName);
    // Depth and channel count are refused separately: 16-bit colour first, then 8-bit with two
    // channels.
    EXPECT_THROW(engine->read(cv::Mat(64, 64, CV_16UC3), {}), std::invalid_argument);
    EXPECT_THROW(engine->read(cv::Mat(64, 64, CV_8UC2), {}), std::invalid_argument);
    // An empty image is no error: the result comes back with none of its three parts set.
    const ReadResult empty = engine->read(cv::Mat(), {});
    EXPECT_FALSE(empty.boxes || empty.texts || empty.scores);
}

} // namespace
} // namespace docuvio::ocr
