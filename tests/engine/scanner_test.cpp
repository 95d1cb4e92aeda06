// The scan pipeline over orientations, with a scripted OCR engine: which images the engine is shown,
// in what order, and which reading is kept.
#include "docuvio/engine/docdetect.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_face.h"

#include "support/card.h"
#include "support/fake_ocr.h"
#include "support/mrz_samples.h"
#include "support/pdf417.h"
#include "support/readings.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <map>
#include <stdexcept>

namespace docuvio::scanner {
namespace {

using fixtures::FakeRegion;
using fixtures::ScopedFakeOcr;

const QStringList kTd3 = samples::td3_specimen();

// A white image with a black block in its top-left corner, so that the corner the block ends up in
// tells how the engine's image was turned.
cv::Mat marked(cv::Size size) {
    cv::Mat img(size, CV_8UC3, cv::Scalar(250, 240, 230));
    img(cv::Rect(0, 0, size.width / 8, size.height / 8)).setTo(cv::Scalar::all(0));
    return img;
}

// 0 for the image as drawn, 90 turned clockwise, 180, 270 turned counter-clockwise; -1 unmarked.
int turn_of(const cv::Mat& img) {
    if (img.rows < 3 || img.cols < 3) // too thin to carry the mark
        return -1;
    const int r = img.rows - 2, c = img.cols - 2;
    const std::pair<cv::Point, int> corners[] = {{{1, 1}, 0}, {{c, 1}, 90}, {{c, r}, 180}, {{1, r}, 270}};
    for (const auto& [p, turn] : corners)
        if (img.at<cv::Vec3b>(p)[0] < 60)
            return turn;
    return -1;
}

// The TD3 zone as the engine's boxes, its upper line at `y` and the lower `pitch` below; `damaged`
// spoils the second line's number check digit so the zone fails its checks.
std::vector<FakeRegion> td3_regions(double y = 700, bool damaged = false, double pitch = 50) {
    QString second = kTd3[1];
    if (damaged)
        second[9] = QChar(u'7');
    return {{kTd3[0], {300, float(y), 600, 30}}, {second, {300, float(y + pitch), 600, 30}}};
}

std::vector<FakeRegion> printed_regions() {
    return {{QStringLiteral("APELLIDOS GARCIA"), {100, 100, 300, 30}},
            {QStringLiteral("NOMBRE MARIA"), {100, 150, 300, 30}},
            {QStringLiteral("SEXO F"), {100, 200, 300, 30}}};
}

struct Seen {
    cv::Size size;
    bool det;
    int turn;
};

// A fake engine that answers detection calls with `answer` (given the turn of the image it was
// shown), the pieces of lines read to tell which way up text stands with `confidence`, other
// recognition calls with nothing, and records what it saw: the scan's reads, and apart from them its
// looks at which way up the text stands (detection alone, pieces of lines).
class Script {
public:
    std::function<std::vector<FakeRegion>(int turn, const cv::Mat&)> answer;
    std::function<double(const cv::Mat&)> confidence;
    std::vector<Seen> seen;
    std::vector<Seen> looks;

    Script() {
        fake_.fake().handler = [this](const cv::Mat& img, const ocr::ReadOptions& o) {
            const bool look = o.det ? !o.rec : o.alphabet == ocr::Alphabet::Latin;
            (look ? looks : seen).push_back({img.size(), o.det, turn_of(img)});
            if (!o.det)
                return look && confidence ? fixtures::line_result(QStringLiteral("LINE"), confidence(img))
                                          : ocr::ReadResult{};
            if (!answer)
                return ocr::ReadResult{};
            return fixtures::detection_result(answer(turn_of(img), img));
        };
    }
    std::vector<int> turns() const {
        std::vector<int> t;
        for (const Seen& s : seen)
            t.push_back(s.turn);
        return t;
    }

private:
    ScopedFakeOcr fake_;
};

TEST(ResizeMax, BringsTheLongerSideDownNeverUp) {
    struct Case {
        cv::Size in;
        cv::Size want;
        double scale;
    } cases[] = {
        {{1600, 900}, {1600, 900}, 1.0},
        {{900, 1600}, {900, 1600}, 1.0},
        {{3200, 1000}, {1600, 500}, 0.5},
        {{1000, 3000}, {533, 1600}, 1600.0 / 3000}, // 533.33 truncated
        // Shrinking would leave no row (or column): read as it is.
        {{5000, 1}, {5000, 1}, 1.0},
        {{1, 5000}, {1, 5000}, 1.0},
    };
    for (const Case& c : cases) {
        const cv::Mat img(c.in, CV_8UC3, cv::Scalar::all(9));
        const auto [out, s] = _resize_max(img, 1600);
        EXPECT_EQ(out.size(), c.want) << c.in;
        EXPECT_DOUBLE_EQ(s, c.scale) << c.in;
        if (s == 1.0) {
            EXPECT_EQ(out.data, img.data) << "an image small enough is not copied";
        }
    }
}

TEST(EnlargeSmall, SmallPicturesAreReadAt960) {
    struct Case {
        cv::Size in;
        double factor; // 1: left as it is
    } cases[] = {
        {{268, 188}, 960.0 / 268}, {{188, 268}, 960.0 / 268}, {{959, 600}, 960.0 / 959},
        {{200, 100}, 4.0},                                                     // at most four times
        {{960, 200}, 1.0},         {{2000, 100}, 1.0},        {{500, 7}, 1.0}, // no line fits in it
    };
    for (const Case& c : cases) {
        const cv::Mat img(c.in, CV_8UC3, cv::Scalar::all(200));
        const auto [out, factor] = _enlarge_small(img);
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.in;
        if (c.factor == 1.0) {
            EXPECT_EQ(out.data, img.data) << c.in;
        } else {
            EXPECT_EQ(out.size(), cv::Size(cvRound(c.in.width * c.factor), cvRound(c.in.height * c.factor)));
        }
    }
}

TEST(ReadScore, ValidMrzOutranksEverythingElse) {
    const FieldMap three{{"surname", "A"}, {"given_names", "B"}, {"sex", "F"}};
    mrz::MRZResult invalid = testing::spanish_card_mrz();
    invalid.checks.set("composite", false);
    EXPECT_EQ(_read_score(testing::spanish_card_mrz(), three), 1000.0);
    EXPECT_EQ(_read_score(invalid, three), 33.0);
    EXPECT_EQ(_read_score(std::nullopt, three), 3.0);
    EXPECT_EQ(_read_score(std::nullopt, {}), 0.0);
}

TEST(ScanImage, OrientationsReadInOrder) {
    struct Case {
        const char* name;
        bool try_rotations;
        std::optional<std::vector<Rotation>> rotations;
        std::vector<int> want;
    } cases[] = {
        {"as it is", false, std::nullopt, {0}},
        {"all four", true, std::nullopt, {0, 180, 90, 270}},
        {"given list wins",
         true,
         std::vector<Rotation>{cv::ROTATE_90_COUNTERCLOCKWISE, std::nullopt},
         {270, 0}},
        {"given list", false, std::vector<Rotation>{cv::ROTATE_180}, {180}},
    };
    for (const Case& c : cases) {
        Script script;
        const cv::Mat img = marked({1000, 600});
        const ScanResultPtr res =
            scan_image(img, {.try_rotations = c.try_rotations, .want_face = false, .rotations = c.rotations});
        EXPECT_EQ(script.turns(), c.want) << c.name;
        EXPECT_EQ(turn_of(img), 0) << c.name << ": the caller's image is left as it was";
        EXPECT_FALSE(res->mrz) << c.name;
        // On equal (zero) scores the first orientation read stays the choice.
        EXPECT_EQ(turn_of(*res->image), c.want.front()) << c.name;
    }
}

// A small picture is read with a margin of its edge's colour, and the engine reads an enlarged copy;
// the rows found there are re-read from the picture with its margin.
TEST(ScanImage, SmallPictureIsReadEnlargedWithAMargin) {
    cv::Mat img(300, 480, CV_8UC3, cv::Scalar(200, 210, 220));
    img(cv::Rect(100, 100, 200, 50)).setTo(cv::Scalar::all(0));
    // A margin of 480 / 32 = 15 pixels gives 510 x 330, enlarged by 960 / 510.
    const double factor = 960.0 / 510;
    ScopedFakeOcr fake;
    std::vector<cv::Size> detected, strips;
    std::vector<int> strip_rows;
    fake.fake().handler = [&](const cv::Mat& m, const ocr::ReadOptions& o) {
        if (!o.det) {
            cv::Size whole;
            cv::Point at;
            m.locateROI(whole, at);
            strips.push_back(whole);
            strip_rows.push_back(at.y + m.rows / 2);
            return ocr::ReadResult{};
        }
        detected.push_back(m.size());
        // A zone failing its checks, two rows 40 enlarged pixels apart from y 400.
        return detected.size() == 1 ? fixtures::detection_result(td3_regions(400, true, 40))
                                    : ocr::ReadResult{};
    };
    const ScanResultPtr res = scan_image(img, {.want_face = false});
    ASSERT_FALSE(detected.empty());
    EXPECT_EQ(detected[0], cv::Size(960, 621));
    ASSERT_TRUE(res->image);
    EXPECT_EQ(res->image->size(), cv::Size(510, 330));
    EXPECT_EQ(res->image->at<cv::Vec3b>(0, 0), cv::Vec3b(200, 210, 220));
    EXPECT_EQ(res->image->at<cv::Vec3b>(115, 115), cv::Vec3b(0, 0, 0)) << "the picture inside its margin";
    // Strips of the picture with its margin, centred on the rows (415 and 455 enlarged) and one and two
    // pitches either side.
    ASSERT_EQ(strip_rows.size(), 6u);
    EXPECT_EQ(strips[0], cv::Size(510, 330));
    EXPECT_NEAR(strip_rows[2], 415 / factor, 1.0);
    EXPECT_NEAR(strip_rows[3], 455 / factor, 1.0);
}

TEST(ScanImage, NoOrientationsMeansNoOcr) {
    Script script;
    const cv::Mat portrait = testing::face_photo();
    const ScanResultPtr res =
        scan_image(portrait, {.try_rotations = true, .rotations = std::vector<Rotation>{}});
    EXPECT_TRUE(script.seen.empty());
    EXPECT_EQ(res->image->data, portrait.data);
    EXPECT_FALSE(res->mrz);
    EXPECT_TRUE(res->visual.empty());
    EXPECT_TRUE(res->text_lines.isEmpty());
    EXPECT_TRUE(res->extra.empty());
    EXPECT_TRUE(res->face) << "the face is still sought in the input";
}

TEST(ScanImage, ValidMrzStopsAtItsOrientation) {
    Script script;
    script.answer = [](int turn, const cv::Mat&) {
        return turn == 90 ? td3_regions() : std::vector<FakeRegion>{};
    };
    const ScanResultPtr res = scan_image(marked({1000, 900}), {.try_rotations = true, .want_face = false});
    EXPECT_EQ(script.turns(), (std::vector<int>{0, 180, 90}));
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(turn_of(*res->image), 90);
    EXPECT_EQ(res->image->size(), cv::Size(900, 1000));
    EXPECT_EQ(res->text_lines, kTd3);
    EXPECT_TRUE(res->extra.empty());
}

// A marked picture taller than wide whose two lines run down it, each printed dark at its `dark_end`
// (true: the top) fading towards the other: read as a line, a piece dark on its left stands upright.
struct LinesAcross {
    cv::Mat img = marked({600, 1000});
    explicit LinesAcross(bool dark_at_top) {
        for (const int x : {250, 350}) {
            cv::Mat line = img(cv::Rect(x, 200, 40, 600));
            for (int y = 0; y < line.rows; ++y)
                line.row(y).setTo(cv::Scalar::all(dark_at_top ? y / 3 : 200 - y / 3));
        }
    }
    // The lines as the detector finds them in `shown` (a scaled copy of the picture as it is).
    static std::vector<FakeRegion> regions(const cv::Mat& shown) {
        const float f = float(shown.rows) / 1000;
        return {{QStringLiteral("|"), {250 * f, 200 * f, 40 * f, 600 * f}},
                {QStringLiteral("|"), {350 * f, 200 * f, 40 * f, 600 * f}}};
    }
    // Upright when darker on the left.
    static double confidence(const cv::Mat& piece) {
        const int half = piece.cols / 2;
        return cv::mean(piece.colRange(0, half))[0] < cv::mean(piece.colRange(half, piece.cols))[0] ? 0.95
                                                                                                    : 0.2;
    }
};

TEST(ScanImage, TheOrientationInWhichTheTextStandsUprightIsReadFirst) {
    struct Case {
        const char* name;
        bool dark_at_top;
        int valid_turn; // -1: none valid
        std::vector<int> reads;
    } cases[] = {
        // A piece of the longest line tells which quarter turn stands upright; its valid zone ends the
        // search at once.
        {"counter-clockwise", true, 270, {270}},
        {"clockwise", false, 90, {90}},
        // Without a valid zone every orientation is read: the upright one, its twin upside down, then
        // the others in the order given.
        {"no zone", true, -1, {270, 90, 0, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinesAcross picture(c.dark_at_top);
        Script script;
        script.confidence = LinesAcross::confidence;
        script.answer = [&](int turn, const cv::Mat& img) {
            if (img.rows < 1000 && img.cols < 1000) // the small copy looked at first
                return LinesAcross::regions(img);
            return turn == c.valid_turn ? td3_regions(100) : std::vector<FakeRegion>{};
        };
        const ScanResultPtr res = scan_image(picture.img, {.try_rotations = true, .want_face = false});
        EXPECT_EQ(script.turns(), c.reads);
        // One look at the lines and one piece of a line read both ways up.
        ASSERT_EQ(script.looks.size(), 3u);
        EXPECT_TRUE(script.looks[0].det);
        EXPECT_EQ(std::max(script.looks[0].size.width, script.looks[0].size.height), 480);
        EXPECT_EQ(res->valid(), c.valid_turn >= 0);
        EXPECT_EQ(turn_of(*res->image), std::max(c.valid_turn, 0));
    }
}

// The reading kept is the one the orientations' own order keeps, whatever order they are read in: the
// highest score, the earlier in the list of two equal ones.
TEST(ScanImage, ReadingOrderLeavesTheChoiceAsTheListsOrder) {
    const auto printed_plus = [](int extra) {
        auto r = printed_regions();
        if (extra)
            r.push_back({QStringLiteral("NACIONALIDAD ESP"), {100, 250, 300, 30}});
        return r;
    };
    struct Case {
        const char* name;
        std::map<int, int> fields; // turn -> printed fields beyond three (absent: nothing read)
        int kept;
    } cases[] = {
        {"equal readings: the first in the list", {{270, 0}, {0, 0}}, 0},
        {"a better one read later", {{270, 0}, {90, 1}}, 90},
        {"the upright one alone", {{270, 0}}, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinesAcross picture(true);
        Script script;
        script.confidence = LinesAcross::confidence;
        script.answer = [&](int turn, const cv::Mat& img) {
            if (img.rows < 1000 && img.cols < 1000)
                return LinesAcross::regions(img);
            const auto it = c.fields.find(turn);
            return it == c.fields.end() ? std::vector<FakeRegion>{} : printed_plus(it->second);
        };
        const ScanResultPtr res =
            scan_image(picture.img, {.deep = false, .try_rotations = true, .want_face = false});
        EXPECT_EQ(script.turns(), (std::vector<int>{270, 90, 0, 180}));
        EXPECT_EQ(turn_of(*res->image), c.kept);
    }
}

// A picture wider than tall is read as it lies before anything else; when its lines read level there,
// the next is the picture upside down, wherever the list has it, and nothing is looked at. When nothing
// was read as it lies, a small copy is looked at, and a larger one when the small one shows no lines.
TEST(ScanImage, PictureLyingWideIsReadAsItLiesFirst) {
    const std::vector<Rotation> half_turn_last{std::nullopt, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180};
    struct Case {
        const char* name;
        bool level_lines;
        std::optional<std::vector<Rotation>> rotations;
        std::vector<int> want;
        std::vector<cv::Size> looks;
    } cases[] = {
        {"level lines", true, std::nullopt, {0, 180, 90, 270}, {}},
        {"level lines, the half turn last in the list", true, half_turn_last, {0, 180, 90}, {}},
        {"nothing read as it lies", false, std::nullopt, {0, 180, 90, 270}, {{480, 288}, {960, 576}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.answer = [&](int turn, const cv::Mat&) {
            return turn == 0 && c.level_lines ? printed_regions() : std::vector<FakeRegion>{};
        };
        scan_image(marked({1000, 600}),
                   {.try_rotations = true, .want_face = false, .rotations = c.rotations});
        EXPECT_EQ(script.turns(), c.want);
        std::vector<cv::Size> looks;
        for (const Seen& s : script.looks)
            looks.push_back(s.size);
        EXPECT_EQ(looks, c.looks);
    }
}

TEST(ScanImage, BestScoringOrientationGivesEveryPart) {
    // An invalid zone (ten points per passed check) as it is beats three printed fields (three
    // points) half turned.
    Script script;
    script.answer = [](int turn, const cv::Mat&) {
        return turn == 0     ? td3_regions(700, true)
               : turn == 180 ? printed_regions()
                             : std::vector<FakeRegion>{};
    };
    ScanResultPtr res =
        scan_image(marked({1000, 900}), {.deep = false, .try_rotations = true, .want_face = false});
    EXPECT_EQ(script.turns(), (std::vector<int>{0, 180, 90, 270}));
    ASSERT_TRUE(res->mrz);
    EXPECT_FALSE(res->mrz->valid());
    EXPECT_EQ(turn_of(*res->image), 0);
    EXPECT_TRUE(res->visual.empty());
    EXPECT_EQ(res->text_lines.size(), 2);

    // Printed fields alone beat nothing; the heuristic fields come from the kept orientation's rows.
    script.answer = [](int turn, const cv::Mat&) {
        auto r = printed_regions();
        r.push_back({QStringLiteral("DNI 12345678Z"), {100, 400, 300, 30}});
        return turn == 270 ? r : std::vector<FakeRegion>{};
    };
    res = scan_image(marked({1000, 900}), {.deep = false, .try_rotations = true, .want_face = false});
    EXPECT_FALSE(res->mrz);
    EXPECT_EQ(turn_of(*res->image), 270);
    EXPECT_TRUE(res->visual.contains(u"surname"));
    EXPECT_EQ(res->text_lines, (QStringList{"APELLIDOS GARCIA", "NOMBRE MARIA", "SEXO F", "DNI 12345678Z"}));
    ASSERT_TRUE(res->extra.find(u"personal_number"));
    EXPECT_EQ(res->extra.find(u"personal_number")->text(), QStringLiteral("12345678Z"));
}

TEST(ScanImage, WeakMrzIsNeverReReadWhenNotDeep) {
    Script script;
    script.answer = [](int, const cv::Mat&) { return td3_regions(700, true); };
    const ScanResultPtr res = scan_image(marked({1500, 1000}), {.deep = false});
    EXPECT_EQ(script.seen.size(), 1u);
    ASSERT_TRUE(res->mrz);
    EXPECT_FALSE(res->mrz->valid());
}

TEST(ScanImage, StripsRecoverTheZoneBeforeAnyCrop) {
    // Rows at 715 and 765, 30 high: strips every 50 pixels from 615 to 865, the lines read whole
    // at their centres.
    FakeRegion none;
    ScopedFakeOcr fake;
    int detections = 0, strips = 0;
    fake.fake().handler = [&](const cv::Mat& img, const ocr::ReadOptions& o) {
        if (o.det) {
            ++detections;
            return fixtures::detection_result(td3_regions(700, true));
        }
        ++strips;
        cv::Size whole;
        cv::Point at;
        img.locateROI(whole, at);
        const int centre = at.y + img.rows / 2;
        return fixtures::line_result(std::abs(centre - 715) < 2   ? kTd3[0]
                                     : std::abs(centre - 765) < 2 ? kTd3[1]
                                                                  : QString());
    };
    const ScanResultPtr res = scan_image(marked({1500, 1000}));
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(detections, 1);
    EXPECT_EQ(strips, 6);
}

TEST(ScanImage, EnlargedCropThenItsEqualisedCopy) {
    struct Case {
        const char* name;
        cv::Size image;
        float row_y, row_x1; // the first of two rows 30 apart, 20 high, from x 200, in the small image
        cv::Size small;
        cv::Size crop;
    } cases[] = {
        // Read at half size: rows 40 full-size pixels high give a vertical margin of 98, the rows'
        // 2400-pixel width a horizontal one of 202. A crop that wide is not enlarged.
        {"half size", {3200, 1000}, 400, 1400, {1600, 500}, {2804, 296}},
        // Read at full size: the crop, cut short by the bottom edge at 154 rows and 948 columns
        // wide, is enlarged by 1400 / 948 on both axes.
        {"full size", {1500, 700}, 600, 1000, {1500, 700}, {1400, 227}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.answer = [&](int, const cv::Mat&) {
            return std::vector<FakeRegion>{{kTd3[0].left(30), {200, c.row_y, c.row_x1 - 200, 20}},
                                           {kTd3[1].left(30), {200, c.row_y + 30, c.row_x1 - 200, 20}}};
        };
        scan_image(marked(c.image));
        std::vector<Seen> dets;
        for (const Seen& s : script.seen)
            if (s.det)
                dets.push_back(s);
        ASSERT_EQ(dets.size(), 3u);
        EXPECT_EQ(dets[0].size, c.small);
        EXPECT_EQ(dets[1].size, c.crop);
        EXPECT_EQ(dets[2].size, c.crop);
    }
}

TEST(ScanImage, CropVariantsStopAtTheFirstValidReading) {
    struct Case {
        const char* name;
        bool crop_reads_whole, equalised_reads_whole;
        std::vector<bool> want_grey; // per detection call: was the image the equalised copy
        bool want_valid;
    } cases[] = {
        {"crop valid", true, true, {false, false}, true},
        {"equalised copy valid", false, true, {false, false, true}, true},
        {"neither", false, false, {false, false, true}, false},
    };
    for (const Case& c : cases) {
        ScopedFakeOcr fake;
        std::vector<bool> grey;
        fake.fake().handler = [&](const cv::Mat& img, const ocr::ReadOptions& o) {
            if (!o.det)
                return ocr::ReadResult{};
            std::vector<cv::Mat> ch;
            cv::split(img, ch);
            grey.push_back(cv::norm(ch[0], ch[2], cv::NORM_INF) == 0);
            const bool whole = grey.size() == 2   ? c.crop_reads_whole
                               : grey.size() == 3 ? c.equalised_reads_whole
                                                  : false;
            return fixtures::detection_result(td3_regions(grey.size() == 1 ? 700 : 100, !whole));
        };
        const ScanResultPtr res = scan_image(marked({1500, 1000}));
        EXPECT_EQ(grey, c.want_grey) << c.name;
        ASSERT_TRUE(res->mrz) << c.name;
        EXPECT_EQ(res->mrz->valid(), c.want_valid) << c.name;
    }
}

// A frame whose document is given by the caller: a marked rectangle of `size` at (100, 50).
struct GivenDocument {
    cv::Mat frame{720, 1280, CV_8UC3, cv::Scalar::all(60)};
    Quad quad;
    explicit GivenDocument(cv::Size size) {
        marked(size).copyTo(frame(cv::Rect({100, 50}, size)));
        const float x0 = 100, y0 = 50, x1 = x0 + size.width - 1, y1 = y0 + size.height - 1;
        quad = {cv::Point2f(x0, y0), {x1, y0}, {x1, y1}, {x0, y1}};
    }
};

TEST(ScanFrame, OrientationsFollowTheDocumentsShape) {
    struct Case {
        const char* name;
        cv::Size document;
        bool live;
        std::vector<int> want;
    } cases[] = {
        // The document's turns, then the whole frame (unmarked: -1), read because the document gave no
        // valid reading: once in a live scan, in all four orientations otherwise.
        {"live, lying", {600, 400}, true, {0, -1}},
        {"live, square", {500, 500}, true, {0, -1}},
        {"live, upright", {400, 600}, true, {90, 270, -1}},
        {"not live", {600, 400}, false, {0, 180, 90, 270, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        const GivenDocument doc(c.document);
        Script script;
        // Every image shows the same text, so the rectified document's reading is as good as the whole
        // frame's and is kept.
        script.answer = [](int, const cv::Mat&) {
            return std::vector<FakeRegion>{{QStringLiteral("UTOPIA"), {10, 10, 100, 20}}};
        };
        const ScanResultPtr res =
            scan_frame(doc.frame, {.quad = doc.quad, .live = c.live, .want_face = false});
        EXPECT_EQ(script.turns(), c.want) << c.name;
        // The given quad is used as it is: the frame is not searched.
        ASSERT_TRUE(res->quad) << c.name;
        EXPECT_EQ(*res->quad, doc.quad) << c.name;
        EXPECT_EQ(res->text_lines, QStringList{"UTOPIA"}) << c.name;
    }
}

TEST(ScanFrame, WholeFrameWhenTheDocumentGivesNothing) {
    struct Case {
        const char* name;
        bool live;
        std::vector<int> want;
    } cases[] = {
        {"live", true, {0, 0}},
        {"not live", false, {0, 180, 90, 270, 0, 180, 90, 270}},
    };
    for (const Case& c : cases) {
        const GivenDocument doc({600, 400});
        Script script;
        // Only the whole frame shows text.
        script.answer = [](int, const cv::Mat& img) {
            return img.cols == 1280 || img.rows == 1280
                       ? std::vector<FakeRegion>{{QStringLiteral("RECEPCION"), {10, 10, 100, 20}}}
                       : std::vector<FakeRegion>{};
        };
        const ScanResultPtr res =
            scan_frame(doc.frame, {.quad = doc.quad, .live = c.live, .want_face = false});
        EXPECT_EQ(script.turns().size(), c.want.size()) << c.name;
        EXPECT_EQ(script.seen.back().size.area(), 1280 * 720) << c.name;
        EXPECT_EQ(res->image->size(), cv::Size(1280, 720)) << c.name;
        EXPECT_EQ(res->text_lines, QStringList{"RECEPCION"}) << c.name;
        ASSERT_TRUE(res->quad) << c.name << ": the quad travels with the fallback";
        EXPECT_EQ(*res->quad, doc.quad) << c.name;
    }
}

TEST(ScanFrame, WholeFrameReadAsWellWhenTheDocumentGivesNoValidReading) {
    using Regions = std::vector<FakeRegion>;
    const Regions none, valid = td3_regions(100), invalid = td3_regions(100, true),
                        printed = printed_regions();
    struct Case {
        const char* name;
        Regions document, frame;
        bool live;
        size_t reads;    // detection passes: the document's, then the whole frame's
        bool from_frame; // the whole frame's reading is kept, without the outline
        bool valid;
    } cases[] = {
        {"valid document: the frame is not read", valid, valid, false, 1, false, true},
        {"printed fields lose to the frame's valid zone", printed, valid, false, 4 + 1, true, true},
        {"live: the frame unrotated only", printed, valid, true, 1 + 1, true, true},
        // Each turn of the document reads the zone again from an enlarged crop and its equalised copy;
        // the frame is read only the way up the document's reading found its zone.
        {"a zone failing its checks beats printed fields", invalid, printed, false, 4 * 3 + 1, false, false},
        {"equal readings: the document's stays", printed, printed, true, 1 + 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GivenDocument doc({600, 400});
        Script script;
        script.answer = [&](int, const cv::Mat& img) {
            return img.cols == 1280 || img.rows == 1280 ? c.frame : c.document;
        };
        const ScanResultPtr res =
            scan_frame(doc.frame, {.quad = doc.quad, .live = c.live, .want_face = false});
        size_t detections = 0;
        for (const Seen& s : script.seen)
            detections += s.det;
        EXPECT_EQ(detections, c.reads);
        EXPECT_EQ(res->valid(), c.valid);
        EXPECT_EQ(res->image->size() == cv::Size(1280, 720), c.from_frame);
        EXPECT_EQ(res->quad.has_value(), !c.from_frame);
    }
}

// A scan that is not live reads the whole frame only the way up the document's reading found printed
// fields or a zone: the rectified document is the frame's own view of it, not turned.
TEST(ScanFrame, WholeFrameReadTheWayUpTheDocumentReads) {
    struct Case {
        const char* name;
        std::vector<FakeRegion> document; // shown by the document turned counter-clockwise
        std::vector<int> frame_reads;
    } cases[] = {
        {"printed fields", printed_regions(), {270}},
        // Text that gives no field says nothing of which way up it stands.
        {"text alone", {{QStringLiteral("UTOPIA"), {10, 10, 100, 20}}}, {0, 180, 90, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GivenDocument doc({600, 400});
        doc.frame(cv::Rect(0, 0, 80, 45)).setTo(cv::Scalar::all(0)); // the frame's own mark
        Script script;
        script.answer = [&](int turn, const cv::Mat& img) {
            const bool frame = img.cols == 1280 || img.rows == 1280;
            return !frame && turn == 270 ? c.document : std::vector<FakeRegion>{};
        };
        const ScanResultPtr res =
            scan_frame(doc.frame, {.quad = doc.quad, .live = false, .want_face = false});
        std::vector<int> frame_reads;
        for (const Seen& s : script.seen)
            if (s.size.width == 1280 || s.size.height == 1280)
                frame_reads.push_back(s.turn);
        EXPECT_EQ(frame_reads, c.frame_reads);
        EXPECT_TRUE(res->quad) << "the document's reading is kept";
    }
}

// The face is sought in the reading that is kept: the rectified document's, or the whole frame's when
// that reads better.
TEST(ScanFrame, FaceOfTheKeptReading) {
    const GivenDocument doc({600, 400});
    cv::Mat frame = doc.frame.clone();
    cv::Mat portrait;
    cv::resize(testing::face_photo(), portrait, {180, 220}, 0, 0, cv::INTER_AREA);
    portrait.copyTo(frame(cv::Rect(500, 150, 180, 220)));
    const auto face_in = [](const cv::Mat& img) {
        const auto face = detect_face(img);
        return face ? face->size() : cv::Size();
    };
    const cv::Size document_face = face_in(docdetect::warp_document(frame, doc.quad));
    const cv::Size frame_face = face_in(frame);
    ASSERT_FALSE(document_face.empty());
    ASSERT_FALSE(frame_face.empty());
    ASSERT_NE(document_face, frame_face) << "the rectified document is enlarged";

    struct Case {
        const char* name;
        bool frame_reads_valid;
        cv::Size face;
    } cases[] = {{"document kept", false, document_face}, {"whole frame kept", true, frame_face}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.answer = [&](int, const cv::Mat& img) {
            if (img.cols == 1280 || img.rows == 1280)
                return c.frame_reads_valid ? td3_regions(100) : std::vector<FakeRegion>{};
            return printed_regions();
        };
        const ScanResultPtr res = scan_frame(frame, {.quad = doc.quad});
        ASSERT_TRUE(res->face);
        EXPECT_EQ(res->face->size(), c.face);
        EXPECT_EQ(res->quad.has_value(), !c.frame_reads_valid);
    }
}

TEST(ScanFrame, WhitePageIsReadWholeWithoutQuad) {
    Script script;
    const ScanResultPtr res = scan_frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(255)));
    EXPECT_FALSE(res->quad);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0].size, cv::Size(1280, 720));
}

// A blank card lying in the left of a frame, with a driving-licence PDF417 beside it on the desk.
cv::Mat blank_card_beside_barcode(bool qr_on_card) {
    cv::Mat card(540, 856, CV_8UC3, cv::Scalar(235, 240, 242));
    if (qr_on_card)
        fixtures::paste_barcode(card, fixtures::draw_qr(QStringLiteral("UTOPIA CARD 42"), 5), {600, 250});
    testing::Placement p;
    p.width_fraction = 0.5;
    p.offset = {-260, 0};
    p.tilt_degrees = 3;
    cv::Mat frame = testing::place(card, p).frame;
    fixtures::paste_barcode(frame, fixtures::draw_pdf417(fixtures::sample_aamva_payload(), 2), {900, 200}, 1);
    return frame;
}

TEST(ScanFrame, BarcodesOfTheDocumentElseOfTheFrame) {
    // A blank document holds no text: its reading is kept only because the frame's barcode makes
    // it found, so the whole frame is never read.
    {
        Script script;
        const ScanResultPtr res = scan_frame(blank_card_beside_barcode(false));
        ASSERT_TRUE(res->quad);
        ASSERT_EQ(res->barcodes.size(), 1u);
        EXPECT_TRUE(res->barcodes[0].parsed);
        EXPECT_TRUE(res->valid());
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_NE(script.seen[0].size, cv::Size(1280, 720));
    }
    // A code on a document that reads valid keeps the frame's other codes out.
    {
        Script script;
        script.answer = [](int, const cv::Mat& img) {
            return img.size() == cv::Size(1280, 720) ? std::vector<FakeRegion>{} : td3_regions(100);
        };
        const ScanResultPtr res = scan_frame(blank_card_beside_barcode(true));
        ASSERT_EQ(res->barcodes.size(), 1u);
        EXPECT_EQ(res->barcodes[0].text, QStringLiteral("UTOPIA CARD 42"));
        EXPECT_TRUE(res->quad);
    }
    // A document that shows only text gives no valid reading: the whole frame, read as well, is valid
    // through the licence beside the card, and its reading wins with all of the frame's codes.
    {
        Script script;
        script.answer = [](int, const cv::Mat&) {
            return std::vector<FakeRegion>{{QStringLiteral("UTOPIA"), {10, 10, 100, 20}}};
        };
        const ScanResultPtr res = scan_frame(blank_card_beside_barcode(true));
        EXPECT_EQ(res->barcodes.size(), 2u);
        EXPECT_TRUE(res->valid());
        EXPECT_EQ(res->image->size(), cv::Size(1280, 720));
        EXPECT_FALSE(res->quad) << "the outline goes only with the document's own reading";
    }
}

// A licence some way from the camera, its PDF417 a pixel per module. Before a scan gives up, the code
// is read from its region of the frame enlarged, in live scans and others and in scan_image; a scan
// that reads a valid zone does not look for it.
TEST(ScanFrame, FineCodeIsReadEnlargedBeforeGivingUp) {
    const QString payload = fixtures::sample_aamva_payload();
    const cv::Mat frame = fixtures::fine_code_frame(payload, 5).frame;
    for (const bool live : {true, false}) {
        Script script;
        const ScanResultPtr res = scan_frame(frame, {.live = live});
        ASSERT_EQ(res->barcodes.size(), 1u) << "live " << live;
        EXPECT_EQ(res->barcodes[0].text, payload) << "live " << live;
        EXPECT_TRUE(res->valid()) << "live " << live;
    }
    {
        Script script;
        EXPECT_TRUE(scan_image(frame)->valid());
    }
    Script script;
    script.answer = [](int, const cv::Mat&) { return td3_regions(100); };
    const ScanResultPtr res = scan_frame(frame);
    EXPECT_TRUE(res->mrz && res->mrz->valid());
    EXPECT_TRUE(res->barcodes.empty());
}

TEST(ScanFrame, ErrorsReachTheCaller) {
    const GivenDocument doc({600, 400});
    {
        ScopedFakeOcr fake;
        fake.fake().handler = [](const cv::Mat&, const ocr::ReadOptions&) -> ocr::ReadResult {
            throw std::runtime_error("OCR engine failed");
        };
        EXPECT_THROW(scan_frame(doc.frame, {.quad = doc.quad}), std::runtime_error);
    }
    {
        ScopedOcrFactory no_models(
            []() -> OcrEnginePtr { throw std::runtime_error("OCR model file not found"); });
        EXPECT_THROW(scan_image(doc.frame), std::runtime_error);
    }
    Script script;
    EXPECT_THROW(scan_frame(cv::Mat()), std::invalid_argument);
    EXPECT_THROW(scan_image(cv::Mat(10, 10, CV_8UC1)), std::invalid_argument);
    EXPECT_TRUE(script.seen.empty());
}

TEST(ScanFrame, ThinImagesAreReadAsTheyAre) {
    for (const cv::Size size : {cv::Size(5000, 1), cv::Size(1, 5000), cv::Size(1, 1)}) {
        Script script;
        const ScanResultPtr res = scan_frame(cv::Mat(size, CV_8UC3, cv::Scalar::all(128)), {.live = false});
        EXPECT_FALSE(res->quad) << size;
        ASSERT_FALSE(script.seen.empty()) << size;
        EXPECT_EQ(script.seen[0].size, size);
    }
}

} // namespace
} // namespace docuvio::scanner
