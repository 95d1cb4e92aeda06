// The whole scan with the real OCR models, on synthetic documents as a camera or a saved photo shows
// them.
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_detail.h"
#include "docuvio/engine/scanner_ocr_detail.h"

#include "support/card.h"
#include "support/mrz_samples.h"
#include "support/qt_print.h"
#include "support/selftest_image.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace docuvio::scanner {
namespace {

using testing::corner_error;
using testing::PlacedDocument;

struct Document {
    const char* name;
    cv::Mat (*draw)();
    QString number;
    const char* printed;               // a printed value that must reach the text lines
    std::vector<const char*> by_label; // printed fields the label reader must find
};

// The card's back holds only an address and a place of birth, whose labels OCR may run together;
// the passport page's labels keep the blanks and slashes the label reader relies on.
const Document kDocuments[] = {
    {"td1_back", testing::td1_back, QStringLiteral("D23145890"), "ZENITH", {}},
    {"td3_page",
     testing::td3_page,
     QStringLiteral("L898902C3"),
     "ERIKSSON",
     {"surname", "given_names", "sex"}},
};

// The document tilted into a 1280x720 frame and saved as a JPEG of quality 70.
PlacedDocument photographed(const Document& d, int turn = 0) {
    PlacedDocument placed = testing::place(d.draw());
    if (turn)
        placed = testing::turn(placed, turn);
    placed.frame = testing::jpeg_round_trip(placed.frame, 70);
    return placed;
}

TEST(ScanFrameModels, PhotographedDocumentReadsWhole) {
    for (const Document& d : kDocuments) {
        SCOPED_TRACE(d.name);
        const PlacedDocument placed = photographed(d);
        const ScanResultPtr res = scan_frame(placed.frame, {.live = false});
        ASSERT_TRUE(res->mrz);
        EXPECT_TRUE(res->mrz->valid()) << res->mrz->raw_lines.join(u'|').toStdString();
        EXPECT_EQ(res->mrz->document_number, d.number);
        ASSERT_TRUE(res->quad);
        EXPECT_LT(corner_error(*res->quad, placed.corners), 12.0);
        EXPECT_TRUE(res->text_lines.contains(QString::fromLatin1(d.printed)))
            << res->text_lines.join(u'|').toStdString();
        for (const char* key : d.by_label)
            EXPECT_TRUE(res->visual.contains(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(res->face);
    }
}

// The real engine, counting the scan's reads of whole images (detection and recognition); its looks at
// which way up the text stands are not counted.
class CountingEngine : public ocr::Engine {
public:
    explicit CountingEngine(OcrEnginePtr real) : real_(std::move(real)) {}
    int reads = 0;
    ocr::ReadResult read(const cv::Mat& image, const ocr::ReadOptions& options) override {
        reads += options.det && options.rec;
        return real_->read(image, options);
    }

private:
    OcrEnginePtr real_;
};

// A document turned a quarter is read the right way up at once; one upside down after it was read as
// it lies.
TEST(ScanFrameModels, TurnedFramesReadValidTheRightWayUpFirst) {
    const auto counting = std::make_shared<CountingEngine>(get_ocr());
    const ScopedOcrFactory scope([counting] { return counting; });
    for (const Document& d : kDocuments) {
        for (const auto& [turn, reads] : {std::pair{90, 1}, {180, 2}, {270, 1}}) {
            SCOPED_TRACE(std::string(d.name) + " turned " + std::to_string(turn));
            counting->reads = 0;
            const ScanResultPtr res = scan_frame(photographed(d, turn).frame, {.live = false});
            ASSERT_TRUE(res->mrz);
            EXPECT_TRUE(res->mrz->valid()) << res->mrz->raw_lines.join(u'|').toStdString();
            EXPECT_EQ(counting->reads, reads);
        }
    }
}

// A live frame only tries the quarter turns when the document stands upright.
TEST(ScanFrameModels, UprightDocumentReadsLive) {
    for (const Document& d : kDocuments) {
        SCOPED_TRACE(d.name);
        const ScanResultPtr res = scan_frame(photographed(d, 90).frame);
        ASSERT_TRUE(res->mrz);
        EXPECT_TRUE(res->mrz->valid()) << res->mrz->raw_lines.join(u'|').toStdString();
    }
}

// Pictures where no outline surrounds the document, or one surrounds the wrong thing: the zone is read
// from the whole picture, levelled where its lines slope.
TEST(ScanFrameModels, DocumentsWithoutAnOutlineOfTheirOwnReadValid) {
    struct Case {
        const char* name;
        cv::Mat (*draw)();
        bool live;
    } cases[] = {
        // Its paragraph of text closes into a block of a document's proportions.
        {"passport page as a figure on a printed page", [] { return testing::figure_on_page(); }, false},
        {"open booklet at 15 degrees", [] { return testing::open_booklet_on_desk(15); }, false},
        // Along this slope the detector finds only part of the zone: the levelled image is read again.
        {"open booklet at 20 degrees", [] { return testing::open_booklet_on_desk(20); }, false},
        {"open booklet at -18 degrees, live", [] { return testing::open_booklet_on_desk(-18); }, true},
        {"scanned page 3 degrees short of a quarter turn",
         [] {
             return testing::scanned(testing::td3_page_close_zone(), 87, {1000, 1400});
         },
         false},
        {"scanned page 3 degrees past three quarter turns",
         [] {
             return testing::scanned(testing::td3_page_close_zone(), 273, {1000, 1400});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResultPtr res = scan_frame(c.draw(), {.live = c.live, .want_face = false});
        ASSERT_TRUE(res->mrz);
        EXPECT_TRUE(res->mrz->valid()) << res->mrz->raw_lines.join(u'|').toStdString();
        EXPECT_EQ(res->mrz->document_number, QStringLiteral("L898902C3"));
    }
}

// Pictures a few hundred pixels wide, their zone's characters 6 to 8 pixels high; in the last, the
// zone's third line runs along the bottom edge.
TEST(ScanFrameModels, SmallPicturesReadValid) {
    struct Case {
        const char* name;
        cv::Mat (*draw)();
        const char* number;
    } cases[] = {
        {"passport page 268 wide", [] { return testing::small_picture(testing::td3_page(), 268, 90); },
         "L898902C3"},
        {"passport page 376 wide",
         [] { return testing::small_picture(testing::td3_page_close_zone(), 376, 75); }, "L898902C3"},
        {"both sides of a card, 580 wide, cut through the zone",
         [] { return testing::card_sides_picture(580, 56); }, "D23145890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResultPtr res = scan_frame(c.draw(), {.live = false, .want_face = false});
        ASSERT_TRUE(res->mrz);
        EXPECT_TRUE(res->mrz->valid()) << res->mrz->raw_lines.join(u'|').toStdString();
        EXPECT_EQ(res->mrz->document_number, QString::fromLatin1(c.number));
    }
}

// A zone so small in a large photo that the downscaled working copy misreads it: re-reading it from
// the full-resolution image recovers it.
TEST(ScanImageModels, WeakZoneRecoveredByReReading) {
    cv::Mat img(2000, 3200, CV_8UC3, cv::Scalar::all(245));
    testing::draw_mrz(img, samples::td3_specimen(), {200, 1500, 540, 54});
    const ScanResultPtr shallow = scan_image(img, {.deep = false, .want_face = false});
    EXPECT_FALSE(shallow->mrz && shallow->mrz->valid());
    const ScanResultPtr deep = scan_image(img, {.want_face = false});
    ASSERT_TRUE(deep->mrz);
    EXPECT_TRUE(deep->mrz->valid()) << deep->mrz->raw_lines.join(u'|').toStdString();
    EXPECT_EQ(deep->mrz->surname, QStringLiteral("ERIKSSON"));
}

// The console's self-test reads its drawn specimen unrotated and without a face.
TEST(ScanImageModels, SelftestImageReadsValid) {
    const ScanResultPtr res = scan_image(fixtures::selftest_image(), {.want_face = false});
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(res->mrz->surname, QStringLiteral("ERIKSSON"));
    EXPECT_EQ(res->text_lines.size(), 2);
    EXPECT_FALSE(res->face);
}

} // namespace
} // namespace docuvio::scanner
