/*
 * Checks the steps around the nets on small made-up inputs, without running a model. They follow a
 * page's path: a probability map becomes quads, sizes are chosen for both nets, lines are grouped
 * into batches, and regions are cropped upright. The dictionary and configuration loaders are
 * tested on files written to a temporary directory, where a failure must name the file or key at
 * fault.
 */
#include "docuvio/ocr/config.h"
#include "docuvio/ocr/detector.h"
#include "docuvio/ocr/ppocr.h"
#include "docuvio/ocr/recognizer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace docuvio::ocr {
namespace {

namespace fs = std::filesystem;

// A directory that lives as long as the object. Its name depends on the process alone, so two
// objects must not be alive at once: the second would wipe the first one's files.
class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("docuvio_ocr_" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Binary mode keeps line endings and UTF-8 bytes exactly as given. The stream is closed before
    // the path is returned, so the file can be read at once.
    fs::path write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ / name, std::ios::binary) << content;
        return path_ / name;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(DbRegions, RegionIsGrownBackAndScaledToTheImage) {
    cv::Mat prob = cv::Mat::zeros(100, 200, CV_32F);
    prob(cv::Rect(20, 30, 60, 20)).setTo(0.9);
    const auto regions = db_regions(prob, DbParams{}, 2.0, 2.0, cv::Size(400, 200));
    ASSERT_EQ(regions.size(), 1u);
    // The 59x19 kernel grows by 59*19*1.5/(2*(59+19)) = 10.8 on each side, then doubles.
    const cv::Rect2f b = quad_bounds(regions[0]);
    // In numbers, x runs from 18.4 to 179.6 and y from 38.4 to 119.6, inside the 400x200 image, so
    // no clipping blurs the check. The tolerance of 2 is one pixel of the map.
    EXPECT_NEAR(b.x, 2 * (20 - 10.8), 2);
    EXPECT_NEAR(b.y, 2 * (30 - 10.8), 2);
    EXPECT_NEAR(b.br().x, 2 * (79 + 10.8), 2);
    EXPECT_NEAR(b.br().y, 2 * (49 + 10.8), 2);
    // Corners run clockwise from the top left.
    EXPECT_LT(regions[0][0].x, regions[0][1].x);
    EXPECT_LT(regions[0][1].y, regions[0][2].y);
    EXPECT_GT(regions[0][2].x, regions[0][3].x);
}

TEST(DbRegions, WeakTinyRegionsDropAndTheRestComeInReadingOrder) {
    cv::Mat prob = cv::Mat::zeros(200, 300, CV_32F);
    prob(cv::Rect(150, 20, 100, 16)).setTo(0.9);  // right, top line
    prob(cv::Rect(10, 24, 100, 16)).setTo(0.9);   // left, same line (tops 4 apart)
    prob(cv::Rect(10, 120, 120, 16)).setTo(0.9);  // next line
    prob(cv::Rect(10, 170, 120, 16)).setTo(0.45); // above the pixel threshold, below the box threshold
    prob(cv::Rect(280, 180, 2, 2)).setTo(1.0);    // too small
    const auto regions = db_regions(prob, DbParams{}, 1.0, 1.0, prob.size());
    ASSERT_EQ(regions.size(), 3u);
    // The right-hand region starts 4 pixels higher, so sorting by top alone would put it first;
    // regions of one line must go left to right.
    EXPECT_LT(quad_bounds(regions[0]).x, 50);
    EXPECT_GT(quad_bounds(regions[1]).x, 100);
    EXPECT_GT(quad_bounds(regions[2]).y, 90);
    for (const auto& q : regions) {
        for (const auto& p : q) {
            // The left regions start at x = 10 and grow by almost 10, right up to the border.
            // Corners must stay valid pixel positions, hence the limit of cols - 1 and not cols.
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, prob.cols - 1);
            EXPECT_GE(p.y, 0);
            EXPECT_LE(p.y, prob.rows - 1);
        }
    }
}

// For 1280x720 the scale is 960 / 1280 = 0.75; the height of 540 is 16.9 times 32 and goes to 17 *
// 32 = 544. Rounding is to the nearest multiple, so 1500x260 goes down from 166.4 to 160, but not
// below 32. An image within the limit is not enlarged.
TEST(DetInputSize, LongestSideLimitedAndBothRoundedTo32) {
    struct Case {
        cv::Size image, expected;
    } cases[] = {
        {{1500, 260}, {960, 160}}, {{1280, 720}, {960, 544}}, {{640, 480}, {640, 480}},
        {{1, 1}, {32, 32}},        {{3000, 20}, {960, 32}},   {{20, 3000}, {32, 960}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(det_input_size(c.image, 960), c.expected) << c.image;
}

// The width at height 48, rounded up to a multiple of 8: 1401 gives 1408. It is held between 320
// and 3200, and a line of height 0 gets 320 instead of a division by zero. The lines taller than
// wide get 48, not 320, while the square one still gets 320.
TEST(RecInputWidth, ProportionalRoundedUpAndBounded) {
    struct Case {
        cv::Size line;
        int expected;
    } cases[] = {
        {{1400, 48}, 1400}, {{1401, 48}, 1408}, {{700, 24}, 1400}, {{100, 48}, 320},  {{100000, 10}, 3200},
        {{10, 0}, 320},     {{20, 100}, 48},    {{48, 48}, 320},   {{10, 10000}, 48},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rec_input_width(c.line, 48, 320, 3200), c.expected) << c.line;
}

TEST(RecBatches, SimilarWidthsShareABatchUpToTheCount) {
    using Batches = std::vector<std::pair<size_t, size_t>>;
    struct Case {
        std::vector<int> widths;
        size_t count;
        Batches expected;
    } cases[] = {
        {{}, 6, {}},
        {{320, 320, 320, 320, 320}, 2, {{0, 2}, {2, 4}, {4, 5}}},
        {{320, 3200}, 6, {{0, 1}, {1, 2}}},
        // A card: short fields together, the longer labels, then the lines of the MRZ with the
        // widest labels (no batch pads more than a quarter of its lines' width).
        {{320, 320, 320, 320, 448, 456, 528, 736, 768, 1064, 1080, 1136}, 6, {{0, 4}, {4, 7}, {7, 12}}},
    };
    // Each pair is a range whose end is excluded. In the card, adding 448 to the four lines of 320
    // would pad 4 * 128 = 512 pixels, over a quarter of their 1728, so a new batch starts. The
    // last five fit: 5 * 1136 - 4784 = 896, under 1196.
    for (const auto& c : cases)
        EXPECT_EQ(rec_batches(c.widths, c.count, 0.25), c.expected) << c.widths.size();
}

TEST(Charset, BlankThenDictionaryLinesThenSpace) {
    TempDir dir;
    // A carriage return is stripped, and a newline at the end of the file adds no class: an extra
    // entry would shift the space to another class number.
    for (const std::string& content : {std::string("a\nb\r\n\xc3\xa9"), std::string("a\nb\n\xc3\xa9\n")}) {
        const auto charset = load_charset(dir.write("keys.txt", content));
        const std::vector<QString> expected = {"", "a", "b", QString::fromUtf8("\xc3\xa9"), " "};
        EXPECT_EQ(charset, expected);
    }
    EXPECT_THROW(load_charset(dir.write("empty.txt", "")), std::runtime_error);
    try {
        load_charset(dir.path() / "missing.txt");
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos) << e.what();
    }
}

TEST(Config, FilesResolveBesideTheConfigurationAndValuesAreChecked) {
    TempDir dir;
    // The three entries the good files share, so that a case built on it can fail only through the
    // line it adds.
    const std::string head = "%YAML:1.0\n---\ndet_model: d.onnx\nrec_model: r.onnx\ndictionary: k.txt\n";
    const Config c = load_config(dir.write("ok.yml", head + "det_thresh: 0.25\nrec_batch: 4\nfusion: 0\n"));
    EXPECT_EQ(c.det_model, dir.path() / "d.onnx");
    EXPECT_EQ(c.dictionary, dir.path() / "k.txt");
    EXPECT_DOUBLE_EQ(c.det_thresh, 0.25);
    EXPECT_EQ(c.rec_batch, 4);
    EXPECT_FALSE(c.fusion);
    EXPECT_EQ(c.det_limit_side, 960);  // not given: the default
    EXPECT_TRUE(c.zone_model.empty()); // none named: the zone has no reader of its own
    EXPECT_EQ(load_config(dir.write("zone.yml", head + "zone_model: z.onnx\n")).zone_model,
              dir.path() / "z.onnx");

    struct Case {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"range.yml", head + "det_thresh: 2\n", "det_thresh"},
        {"type.yml", head + "rec_batch: many\n", "rec_batch"},
        {"nomodel.yml", "%YAML:1.0\n---\nrec_model: r.onnx\ndictionary: k.txt\n", "det_model"},
        {"garbage.yml", "%YAML:1.0\n---\n[unclosed\n", "garbage.yml"},
    };
    for (const auto& k : cases) {
        try {
            load_config(dir.write(k.name, k.content));
            // Records the failure and goes on, so one accepted file does not hide the cases after
            // it.
            ADD_FAILURE() << k.name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
    }
    try {
        load_config(dir.path() / "absent.yml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir.path() / "absent.yml").string()), std::string::npos);
    }
}

TEST(CropRegion, RegionBecomesUprightAndTallOnesStayAsTheyAre) {
    cv::Mat img(200, 300, CV_8UC3, cv::Scalar::all(255));
    cv::rectangle(img, cv::Rect(50, 50, 100, 20), cv::Scalar(0, 0, 0), cv::FILLED);
    const cv::Mat flat = crop_region(img, {cv::Point2f(50, 50), {150, 50}, {150, 70}, {50, 70}});
    EXPECT_EQ(flat.size(), cv::Size(100, 20));
    // The bar is 0 and the paper 255, so the limit allows about 12% of white. A crop three rows
    // too low would hold 15% and average 38.
    EXPECT_LT(cv::mean(flat)[0], 30);
    // A tall region is text running across an image turned sideways: the scan reads it in the turned
    // copy where it lies flat, so the engine does not guess a turn of its own.
    const cv::Mat tall = crop_region(img, {cv::Point2f(10, 10), {30, 10}, {30, 110}, {10, 110}});
    // Width before height: a crop turned by 90 degrees would be 100x20.
    EXPECT_EQ(tall.size(), cv::Size(20, 100));
}

} // namespace
} // namespace docuvio::ocr
