/*
 * Checks the self-test's verdict without running an OCR engine: a helper passes _selftest a scan
 * function that returns a prepared result, and collects the line it writes to a file. The verdict
 * test compares that line and the exit code, while the other tests check the generated picture and
 * the list notation used in failure lines.
 */
#include "docuvio/console/selftest.h"
#include "docuvio/console/selftest_detail.h"
#include "docuvio/readers/mrz.h"
#include "support/mrz_samples.h"
#include "support/streams.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace docuvio::cli {
namespace {

std::string run(const scanner::ScanResultPtr& canned, int* code) {
    const fakes::Streams io;
    cv::Mat seen;
    *code = _selftest(
        [&](const cv::Mat& img) {
            seen = img;
            return canned;
        },
        io.out);
    // Had the scan never been called, seen would still be empty, so this also proves that the
    // picture reached it.
    EXPECT_EQ(seen.size(), cv::Size(1500, 260));
    return fakes::on_file(io.out);
}

TEST(Selftest, ImageIsWhiteWithTwoBlackLines) {
    const cv::Mat img = selftest_image();
    ASSERT_EQ(img.type(), CV_8UC3);
    ASSERT_EQ(img.size(), cv::Size(1500, 260));
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    // Ink only in the two text bands (baselines at 110 and 190), nowhere near the edges.
    EXPECT_EQ(cv::countNonZero(grey.rowRange(0, 60) < 128), 0);
    // The comparison marks pixels darker than 128. Row ranges leave out their end, so this band
    // has 40 rows of 1500 pixels, and over 2000 of those 60000 must be ink.
    EXPECT_GT(cv::countNonZero(grey.rowRange(75, 115) < 128), 2000);
    EXPECT_GT(cv::countNonZero(grey.rowRange(155, 195) < 128), 2000);
    EXPECT_EQ(cv::countNonZero(grey.rowRange(200, 260) < 128), 0);
}

TEST(Selftest, VerdictLine) {
    auto valid = std::make_shared<scanner::ScanResult>();
    valid->mrz = mrz::parse_mrz(samples::td3_specimen());
    ASSERT_TRUE(valid->mrz && valid->mrz->valid());

    // The surname changes after parsing, so the printed lines still read ERIKSSON. The expected
    // failure shows that the verdict compares the name too.
    auto misread_name = std::make_shared<scanner::ScanResult>(*valid);
    misread_name->mrz->surname = "ERIKSS0N";

    auto invalid = std::make_shared<scanner::ScanResult>();
    QStringList lines = samples::td3_specimen();
    // Index 43 is the last of the line's 44 characters; the ending 10 becomes 19.
    lines[1][43] = u'9'; // the composite check digit
    invalid->mrz = mrz::parse_mrz(lines);
    invalid->text_lines = {"P<UTOERIKSSON", "O'NEIL"};
    ASSERT_FALSE(invalid->mrz->valid());

    // A failure line shows the MRZ lines, or None without an MRZ, and then the text lines.
    struct Case {
        scanner::ScanResultPtr result;
        int code;
        std::string line;
    } cases[] = {
        {valid, 0, "SELFTEST OK\n"},
        {std::make_shared<scanner::ScanResult>(), 1, "SELFTEST FALLO: None []\n"},
        {misread_name, 1,
         "SELFTEST FALLO: ['P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<', "
         "'L898902C36UTO7408122F1204159ZE184226B<<<<<10'] []\n"},
        {invalid, 1,
         "SELFTEST FALLO: ['P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<', "
         "'L898902C36UTO7408122F1204159ZE184226B<<<<<19'] ['P<UTOERIKSSON', \"O'NEIL\"]\n"},
    };
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(run(c.result, &code), c.line);
        EXPECT_EQ(code, c.code);
    }
}

// Items take single quotes, or double ones when they hold just an apostrophe, as O'NEIL does
// above. With both kinds inside, single quotes stay and the apostrophe is escaped. Control
// characters are escaped, but Ñ is kept.
TEST(Selftest, ListsAreWrittenAsLiterals) {
    EXPECT_EQ(_format_list({}), "[]");
    EXPECT_EQ(_format_list({"a", "b"}), "['a', 'b']");
    EXPECT_EQ(_format_list({"it's \"x\"", "back\\slash\n"}), "['it\\'s \"x\"', 'back\\\\slash\\n']");
    EXPECT_EQ(_format_list({QString::fromUtf8("Ñandú\x01")}), "['Ñandú\\x01']");
}

} // namespace
} // namespace docuvio::cli
