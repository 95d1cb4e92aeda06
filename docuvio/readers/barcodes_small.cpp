// PDF417 symbols printed too small for the decoder at the size a camera shows them. A photo of a whole
// licence or DNI gives the code a pixel or so per module: the decoder's binarizer merges the narrow bars
// and finds no start pattern. The region is found by how busy it is, cut out level and enlarged.
#include "docuvio/readers/barcodes_detail.h"

#include <ZXing/ReadBarcode.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace docuvio::barcodes {

namespace {

// The image is judged in cells of CELL x CELL pixels by their mean edge strength: |dx| + |dy| of a
// Sobel, scaled by a quarter and saturated at 255. A cell at least BUSY is part of some printing.
constexpr int CELL = 4;
constexpr int BUSY = 60;
// A code of modules of a pixel or two has an edge at nearly every pixel: its busy cells make one solid
// rectangle (FILL_MIN of its minimal rectangle) of mean strength DENSE or more. A line of small text
// can be as busy, but it is narrower than WIDTH_MIN and its strokes run every way (below).
constexpr double FILL_MIN = 0.7;
constexpr double DENSE = 80;
// The bars of a PDF417 keep to one direction (Grain) at least COHERENCE_MIN well, broken by its rows;
// lines of text do not. Beyond COHERENCE_MAX the bars run unbroken: a linear code, read already.
constexpr double COHERENCE_MIN = 0.4, COHERENCE_MAX = 0.9;
// The smallest region worth reading, in cells: narrower, it is a line of text or two; a code of a
// pixel per module is some 50 pixels high and more.
constexpr float WIDTH_MIN = 8, LENGTH_MIN = 16;
constexpr size_t MAX_REGIONS = 3;
// The region is enlarged four times, so that a module of three quarters of a pixel spans three, within
// ENLARGED_MAX pixels on its longer side. It is cut with a margin of MARGIN cells and MARGIN_SHARE of
// its width on every side: the cells blur its edges, the wide start and stop bars have edges only at
// their sides, and the decoder needs the quiet zone.
constexpr double ENLARGE = 4.0;
constexpr double ENLARGED_MAX = 2400;
constexpr float MARGIN = 3;
constexpr double MARGIN_SHARE = 0.05;
// Unsharp masking of the enlarged crop, over a radius of a module: the lens and the enlargement
// soften the bars by about as much.
constexpr double SHARPEN = 1.5;

// Which way the bars of a region run: the angle of its strongest gradients (across the bars) and how
// strongly the gradients keep to that line, from 0 for no preferred direction to 1 for parallel bars.
// The bars of a PDF417 keep to it well, rows and all; strokes of text run every way. Scharr's kernel,
// unlike Sobel's, does not pull the gradients of bars a pixel wide towards the axes.
struct Grain {
    double angle; // radians
    double coherence;
};

Grain grain_of(const cv::Mat& grey, const cv::Mat& mask) {
    cv::Mat gx, gy;
    cv::Scharr(grey, gx, CV_32F, 1, 0);
    cv::Scharr(grey, gy, CV_32F, 0, 1);
    gx = gx.mul(mask);
    gy = gy.mul(mask);
    const double xx = gx.dot(gx), yy = gy.dot(gy), xy = gx.dot(gy);
    return {0.5 * std::atan2(2 * xy, xx - yy), std::hypot(xx - yy, 2 * xy) / std::max(xx + yy, 1.0)};
}

// The rectangle in pixels around `contour` (in cells) whose width runs along `angle`.
cv::RotatedRect extent(const std::vector<cv::Point>& contour, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
    for (const cv::Point& p : contour) {
        const double x = (p.x + 0.5) * CELL, y = (p.y + 0.5) * CELL;
        const double u = x * c + y * s, v = -x * s + y * c;
        u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    const double u = (u0 + u1) / 2, v = (v0 + v1) / 2;
    return cv::RotatedRect(cv::Point2f(float(u * c - v * s), float(u * s + v * c)),
                           cv::Size2f(float(u1 - u0 + CELL), float(v1 - v0 + CELL)),
                           float(angle * 180 / CV_PI));
}

// The grey region `r` of `grey`, turned so its width lies level, enlarged and sharpened.
cv::Mat level_crop(const cv::Mat& grey, const cv::RotatedRect& r) {
    const double margin = MARGIN * CELL + MARGIN_SHARE * r.size.width;
    const double width = r.size.width + 2 * margin, height = r.size.height + 2 * margin;
    const double factor = std::min(ENLARGE, ENLARGED_MAX / std::max(width, height));
    const cv::Size out(static_cast<int>(std::lround(width * factor)),
                       static_cast<int>(std::lround(height * factor)));
    cv::Mat m = cv::getRotationMatrix2D(r.center, r.angle, factor);
    m.at<double>(0, 2) += out.width / 2.0 - r.center.x;
    m.at<double>(1, 2) += out.height / 2.0 - r.center.y;
    cv::Mat crop, soft;
    cv::warpAffine(grey, crop, m, out, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    cv::GaussianBlur(crop, soft, {0, 0}, factor);
    cv::addWeighted(crop, 1.0 + SHARPEN, soft, -SHARPEN, 0, crop);
    return crop;
}

// The PDF417-like regions of an 8-bit grey image (_pdf417_regions).
std::vector<cv::RotatedRect> regions_of(const cv::Mat& grey) {
    if (grey.rows < CELL * WIDTH_MIN || grey.cols < CELL * WIDTH_MIN)
        return {};
    cv::Mat dx, dy, ax, ay, edges, cells;
    cv::Sobel(grey, dx, CV_16S, 1, 0);
    cv::Sobel(grey, dy, CV_16S, 0, 1);
    cv::convertScaleAbs(dx, ax, 0.25);
    cv::convertScaleAbs(dy, ay, 0.25);
    cv::add(ax, ay, edges);
    cv::resize(edges, cells, cv::Size(grey.cols / CELL, grey.rows / CELL), 0, 0, cv::INTER_AREA);

    cv::Mat busy = cells >= BUSY;
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
    cv::morphologyEx(busy, busy, cv::MORPH_CLOSE, square);
    cv::morphologyEx(busy, busy, cv::MORPH_OPEN, square);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(busy, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

    std::vector<cv::RotatedRect> regions;
    cv::Mat inside(busy.size(), CV_8U), mask;
    for (size_t i = 0; i < contours.size(); ++i) {
        const cv::RotatedRect r = cv::minAreaRect(contours[i]);
        if (std::min(r.size.width, r.size.height) < WIDTH_MIN ||
            std::max(r.size.width, r.size.height) < LENGTH_MIN ||
            cv::contourArea(contours[i]) < FILL_MIN * r.size.area())
            continue;
        inside.setTo(0);
        cv::drawContours(inside, contours, static_cast<int>(i), cv::Scalar(255), cv::FILLED);
        if (cv::mean(cells, inside)[0] < DENSE)
            continue;
        // The region's pixels, and the cells they lie in as a mask.
        const cv::Rect box = cv::boundingRect(contours[i]);
        const cv::Rect pixels = cv::Rect(box.tl() * CELL, box.size() * CELL) & cv::Rect({}, grey.size());
        cv::resize(inside(box), mask, box.size() * CELL, 0, 0, cv::INTER_NEAREST);
        mask(cv::Rect({}, pixels.size())).convertTo(mask, CV_32F, 1.0 / 255);
        const Grain grain = grain_of(grey(pixels), mask);
        if (grain.coherence >= COHERENCE_MIN && grain.coherence <= COHERENCE_MAX)
            regions.push_back(extent(contours[i], grain.angle));
    }
    std::sort(regions.begin(), regions.end(), [](const cv::RotatedRect& a, const cv::RotatedRect& b) {
        return a.size.area() > b.size.area();
    });
    if (regions.size() > MAX_REGIONS)
        regions.resize(MAX_REGIONS);
    return regions;
}

bool is_bgr(const cv::Mat& img) { return !img.empty() && img.dims == 2 && img.type() == CV_8UC3; }

} // namespace

std::vector<cv::RotatedRect> _pdf417_regions(const cv::Mat& bgr) {
    if (!is_bgr(bgr))
        return {};
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return regions_of(grey);
}

std::vector<BarcodeRecord> read_small_pdf417(const cv::Mat& bgr) {
    if (!is_bgr(bgr))
        return {};
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const std::vector<cv::RotatedRect> regions = regions_of(grey);
    // The crop is level and holds one code: no turned or reduced copies are needed.
    const auto hints = ZXing::DecodeHints()
                           .setFormats(ZXing::BarcodeFormat::PDF417)
                           .setTryRotate(false)
                           .setTryDownscale(false)
                           .setTryHarder(false);
    std::vector<BarcodeRecord> records;
    for (const cv::RotatedRect& region : regions) {
        const cv::Mat crop = level_crop(grey, region);
        ZXing::Results results;
        try {
            results =
                ZXing::ReadBarcodes(ZXing::ImageView(crop.data, crop.cols, crop.rows, ZXing::ImageFormat::Lum,
                                                     static_cast<int>(crop.step[0])),
                                    hints);
        } catch (...) {
            continue;
        }
        for (const ZXing::Result& r : results) {
            BarcodeRecord record =
                _record(QString::fromLatin1(ZXing::ToString(r.format())), QString::fromStdWString(r.text()));
            if (std::none_of(records.begin(), records.end(),
                             [&](const BarcodeRecord& other) { return other.text == record.text; }))
                records.push_back(std::move(record));
        }
        // One identity payload is what a card carries.
        if (std::any_of(records.begin(), records.end(), [](const BarcodeRecord& r) { return r.parsed; }))
            break;
    }
    return records;
}

} // namespace docuvio::barcodes
