/*
 * Paints the parts of drawn identity documents onto OpenCV images and sets their texts. The free
 * functions draw straight into pixels and keep no state; the random ones seed a local generator
 * from their argument, so a seed repeats its drawing. The Printer methods lead to Printer::text,
 * which draws a string and appends its record to the document's texts. Label methods then mark the
 * last record, so marking must directly follow drawing.
 */
#include "support/print.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace docuvio::testing::print {

cv::Mat security_ground(cv::Size size, const Palette& p, unsigned seed) {
    cv::Mat img(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        auto* row = img.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
            // Mean of the relative column and row: 0 at the top left, 0.5 in the middle, where
            // both tints mix equally, and just under 1 at the bottom right.
            const double t = 0.5 * (double(x) / size.width + double(y) / size.height);
            for (int c = 0; c < 3; ++c)
                row[x][c] = cv::saturate_cast<uchar>(p.ground_a[c] * (1 - t) + p.ground_b[c] * t);
        }
    }
    cv::RNG rng(seed);
    // One wave per 9 rows, each centred in its own strip: a height of 630 gives 70 waves with y0
    // at 4.5, 13.5 and so on.
    const int waves = size.height / 9;
    for (int k = 0; k < waves; ++k) {
        const double y0 = (k + 0.5) * size.height / waves;
        const double a1 = rng.uniform(4.0, 10.0), l1 = rng.uniform(140.0, 260.0);
        const double a2 = rng.uniform(2.0, 6.0), l2 = rng.uniform(40.0, 90.0);
        const double phase = rng.uniform(0.0, 2 * CV_PI);
        std::vector<cv::Point> pts;
        for (int x = -8; x <= size.width + 8; x += 3)
            pts.emplace_back(x, int(y0 + a1 * std::sin(2 * CV_PI * x / l1 + phase) +
                                    a2 * std::sin(2 * CV_PI * x / l2 + 2 * phase)));
        cv::polylines(img, pts, false, p.guilloche, 1, cv::LINE_AA);
    }
    const cv::Point2d centre(size.width * rng.uniform(0.55, 0.8), size.height * rng.uniform(0.35, 0.65));
    const double radius = size.height * 0.32;
    for (int j = 0; j < 36; ++j) {
        std::vector<cv::Point> pts;
        for (int s = 0; s <= 360; ++s) {
            const double t = s * CV_PI / 180;
            // The radius swings between 0.4 and 1.0 of `radius` in nine lobes. Each curve shifts
            // the phase by 10 degrees, so 36 curves complete one cycle and fill the rosette
            // evenly.
            const double r = radius * (0.7 + 0.3 * std::sin(9 * t + j * CV_PI / 18));
            pts.emplace_back(int(centre.x + r * std::cos(t)), int(centre.y + r * std::sin(t)));
        }
        cv::polylines(img, pts, true, p.guilloche, 1, cv::LINE_AA);
    }
    return img;
}

void portrait(cv::Mat& img, cv::Rect where, bool grey) {
    cv::Mat photo;
    // Stretches to the exact size of `where` without keeping proportions. `where` must lie inside
    // the image, or taking the region below throws.
    cv::resize(face_photo(), photo, where.size(), 0, 0, cv::INTER_AREA);
    if (grey) {
        // Laser-engraved portraits are grey and a little faint.
        cv::cvtColor(photo, photo, cv::COLOR_BGR2GRAY);
        // Back to three channels, so that the copy below matches a colour image. The next step
        // lifts black to 30 and lowers white to about 247.
        cv::cvtColor(photo, photo, cv::COLOR_GRAY2BGR);
        photo.convertTo(photo, -1, 0.85, 30);
    }
    photo.copyTo(img(where));
}

void signature(cv::Mat& img, cv::Rect where, unsigned seed) {
    cv::RNG rng(seed);
    std::vector<cv::Point> pts;
    const int loops = rng.uniform(4, 7);
    const double f1 = rng.uniform(0.8, 1.4), f2 = rng.uniform(2.5, 4.0);
    for (int i = 0; i <= 200; ++i) {
        const double t = i / 200.0;
        // The sideways swing has a slope of up to 0.06 * 2 pi * loops, about 1.5 at the least
        // count of 4. That outruns the steady advance of 1, so the pen moves backwards at times
        // and the stroke closes into loops.
        const double x = where.x + where.width * (t + 0.06 * std::sin(2 * CV_PI * loops * t));
        const double y = where.y + where.height * (0.5 + 0.35 * std::sin(2 * CV_PI * loops * f1 * t) *
                                                             std::cos(CV_PI * f2 * t));
        pts.emplace_back(int(x), int(y));
    }
    cv::polylines(img, pts, false, Colour(90, 40, 30), 2, cv::LINE_AA);
}

void emblem(cv::Mat& img, cv::Point centre, int radius, Colour colour) {
    cv::circle(img, centre, radius, colour, 2, cv::LINE_AA);
    cv::circle(img, centre, radius * 3 / 4, colour, 1, cv::LINE_AA);
    for (int k = 0; k < 16; ++k) {
        const double a = k * CV_PI / 8;
        cv::line(img, centre + cv::Point(int(radius * 0.3 * std::cos(a)), int(radius * 0.3 * std::sin(a))),
                 centre + cv::Point(int(radius * 0.7 * std::cos(a)), int(radius * 0.7 * std::sin(a))), colour,
                 2, cv::LINE_AA);
    }
}

void chip(cv::Mat& img, cv::Rect where) {
    cv::rectangle(img, where, Colour(60, 170, 205), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, where, Colour(40, 120, 150), 2, cv::LINE_AA);
    const cv::Point c = (where.tl() + where.br()) / 2;
    cv::line(img, {where.x, c.y}, {where.br().x, c.y}, Colour(40, 120, 150), 2);
    cv::line(img, {c.x, where.y}, {c.x, where.br().y}, Colour(40, 120, 150), 2);
}

cv::Rect paste_code(cv::Mat& img, const cv::Mat& code, cv::Rect box, bool wide) {
    // For a 150 x 40 code in a 500 x 60 box, f is 1.5. With `wide`, fx is the whole number 3 and
    // fy is 1.5, giving 450 x 60 pasted 25 pixels in. A code wider than the box keeps fx at 1 and
    // overhangs on both sides.
    const double f = std::min(double(box.width) / code.cols, double(box.height) / code.rows);
    const double fx = wide ? std::max(1, box.width / code.cols) : f;
    const double fy = wide ? double(box.height) / code.rows : f;
    cv::Mat scaled;
    // Nearest neighbour keeps module edges hard when enlarging; averaging keeps thin modules from
    // being dropped when shrinking.
    cv::resize(code, scaled, cv::Size(), fx, fy, f >= 1 ? cv::INTER_NEAREST : cv::INTER_AREA);
    const cv::Rect at({box.x + (box.width - scaled.cols) / 2, box.y + (box.height - scaled.rows) / 2},
                      scaled.size());
    scaled.copyTo(img(at));
    return at;
}

cv::Rect Printer::text(const QString& s, cv::Point origin, int size, Font font, Colour ink) {
    if (s.isEmpty())
        return {origin, cv::Size()};
    const std::string utf8 = s.toStdString();
    draw_text(doc_.image, utf8, origin, size, font, ink);
    const cv::Rect r = text_extent(utf8, origin, size, font);
    doc_.texts.push_back({s, r, false, {}});
    return r;
}

cv::Rect Printer::value(const QString& s, cv::Point origin) {
    return text(s, origin, type_.value, type_.value_font, pal_.value);
}

cv::Rect Printer::label(const QString& s, const char* key, cv::Point origin) {
    const cv::Rect r = text(s, origin, type_.label, type_.label_font, pal_.label);
    // An empty label appended no record, so back() would belong to an earlier text or to an empty
    // list.
    if (!s.isEmpty()) {
        doc_.texts.back().label = true;
        doc_.texts.back().key = QString::fromLatin1(key);
    }
    return r;
}

int Printer::field(int x, int y, const QString& lbl, const char* key, const QStringList& values) {
    label(lbl, key, {x, y});
    // With a value size of 26 and y at 100, the first value sits at 130 and the next at 161.
    // Without values the first baseline is still returned.
    int base = y + int(type_.value * 1.1) + 2;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            base += int(type_.value * 1.22);
        value(values[i], {x, base});
    }
    return base;
}

void Printer::inline_field(int x, int y, const QString& lbl, const char* key, const QString& val) {
    // The joined string holds at least the space, so text() appends a record and back() is this
    // line, value included.
    text(lbl + " " + val, {x, y}, type_.value, type_.value_font, pal_.value);
    doc_.texts.back().label = true;
    doc_.texts.back().key = QString::fromLatin1(key);
}

} // namespace docuvio::testing::print
